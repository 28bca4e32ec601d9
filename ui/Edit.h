// A single-line edit that the program writes and the user only reads. It asks for the
// room of a sample of what it shows, not for Qt's seventeen x's, and a text longer than
// the room there is can be shown with its middle left out, whole in the tip.
#pragma once

#include <QLineEdit>
#include <QString>

class TEdit : public QLineEdit {
public:
    // sample: the text the edit is sized to show whole.
    explicit TEdit(const QString& sample, QWidget* parent = nullptr);

    // Shows text with its middle elided to the room there is, again whenever the edit is
    // resized, and the whole of it as the tip.
    void SetWholeText(const QString& text);
    const QString& WholeText() const { return whole_; }
    // The pixels a text may take without the edit scrolling it.
    int TextRoom() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowElided();

    QString sample_;
    QString whole_;
    QString shown_;  // what SetWholeText put in the edit; a text set otherwise is left alone
};
