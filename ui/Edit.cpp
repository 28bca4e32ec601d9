#include "ui/Edit.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// QLineEdit keeps 2 pixels free on either side of its text, and scrolls a text whose
// width, with one pixel for the cursor, does not fit.
constexpr int kTextMargin = 2;
constexpr int kCursor = 1;

// The pixels by which the font's glyphs may overhang their advance, left and right: they
// need room too.
int Overhang(const QFontMetrics& metrics) {
    return std::max(0, -metrics.minLeftBearing()) + std::max(0, -metrics.minRightBearing());
}

}  // namespace

TEdit::TEdit(const QString& sample, QWidget* parent) : QLineEdit(parent), sample_(sample) { setReadOnly(true); }

int TEdit::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &option, this).marginsRemoved(textMargins());
    return contents.width() - 2 * kTextMargin - kCursor - Overhang(fontMetrics());
}

QSize TEdit::sizeHint() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = textMargins();
    const int text = metrics.horizontalAdvance(sample_) + 2 * kTextMargin + kCursor + Overhang(metrics) +
                     margins.left() + margins.right();
    const QSize qt = QLineEdit::sizeHint();  // its height is Qt's
    return {style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, qt.height()), this).width(),
            qt.height()};
}

QSize TEdit::minimumSizeHint() const { return sizeHint(); }

void TEdit::SetWholeText(const QString& text) {
    whole_ = text;
    setToolTip(text);
    ShowElided();
}

void TEdit::ShowElided() {
    shown_ = fontMetrics().elidedText(whole_, Qt::ElideMiddle, TextRoom());
    setText(shown_);
    setCursorPosition(0);
}

void TEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    if (!shown_.isNull() && text() == shown_) ShowElided();
}
