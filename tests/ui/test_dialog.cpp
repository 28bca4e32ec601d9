// The dialog driven as a user would, with the file chooser and the error box replaced.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "examples/RglWriter.h"
#include "examples/VgmWriter.h"
#include "tests/Language.h"
#include "tests/ScratchDir.h"
#include "engine/rglUnit.h"
#include "ui/Edit.h"
#include "ui/UpDown.h"
#include "ui/rgl_main.h"

namespace {

using Scratch = regmidi::test::ScratchDir;

std::vector<std::uint8_t> Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The scratch folder as a path of the files in it names it (no "/" at the end).
std::string Without(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

const std::string kNoSuchFile = ": No such file or directory";

// The failure of a file of none of the kinds the converter reads.
std::string UnknownKind(const std::string& file) {
    return "ファイル " + file + " はレジスタログでも VGM でも gzip でも zip でもありません";
}

// Mime data as a file manager drags it: file URLs.
std::unique_ptr<QMimeData> Dragged(const std::vector<std::string>& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const auto& p : paths) {
        const QString path = QString::fromStdString(p);
        urls.push_back(p.rfind("http", 0) == 0 ? QUrl(path) : QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    return data;
}

// The room a check box's or a push button's style leaves its text and icon: beside the
// indicator, inside the bevel and its margins.
QRect ContentsOf(const QAbstractButton* button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return button->style()->subElementRect(element, &option, button);
}

// The pixels of an image that are not wholly transparent.
int Inked(const QImage& image) {
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    return inked;
}

// The lines of an error box's text.
QStringList BoxLines(const std::string& text) { return QString::fromStdString(text).split('\n'); }

}  // namespace

class DialogTest : public QObject {
    Q_OBJECT

    struct Shown {
        std::string caption;
        std::string text;
    };

    std::unique_ptr<TForm1> form;
    std::vector<Shown> errors;
    std::vector<std::string> offered;  // what the chooser was given as the last file
    std::vector<std::string> answer;  // what the chooser gives: none when cancelled
    Scratch dir;

    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

private slots:
    void init() {
        // The dialog's texts are compared in Japanese, unless a test chooses otherwise.
        regmidi::SetLanguage(regmidi::TLanguage::Japanese);
        for (const auto& e : std::filesystem::directory_iterator(dir.Folder())) std::filesystem::remove_all(e.path());
        form = std::make_unique<TForm1>();
        form->Format->Settings.MarkerFolder = dir.Folder();
        errors.clear();
        offered.clear();
        answer.clear();
        form->SetErrorPresenter([this](const std::string& c, const std::string& t) { errors.push_back({c, t}); });
        form->OpenDialog1.SetChooser([this](const std::string& last) {
            offered.push_back(last);
            return answer;
        });
        regmidi::RglWriter().Wait(1).Save(dir.File("good.rgl"));
        // The settings file is looked for in the scratch folder, not the user's.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.File("config")));
    }

    void cleanup() { form.reset(); }

    void controlsMatchTheDesign() {
        QCOMPARE(form->windowTitle(), Q("REGMIDI ver1.0a"));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QCOMPARE(form->size(), form->minimumSize());
        QVERIFY(!(form->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(form->font().family(), Q("ＭＳ Ｐゴシック"));
        QCOMPARE(form->font().pixelSize(), 12);
        struct Control {
            QWidget* w;
            QString text;
        };
        const Control controls[] = {
            {form->Label1, Q("1小節のΔタイム")},
            {form->CheckBox1, Q("パンを出力する")},
            {form->CheckBox2, Q("ソフトエンベロープを無視する")},
            {form->Edit2, Q("192")},
            {form->UpDown1, QString()},
            {form->Button2, QString()},
            {form->Edit1, Q("対応するファイルを選択して下さい")},
            {form->Button1, Q("ファイル指定")},
        };
        for (const auto& c : controls) {
            QString text;
            if (auto* l = qobject_cast<QLabel*>(c.w)) text = l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(c.w)) text = b->text();
            if (auto* e = qobject_cast<QLineEdit*>(c.w)) text = e->text();
            QCOMPARE(text, c.text);
        }
        QVERIFY(form->CheckBox1->isChecked());
        QVERIFY(!form->CheckBox2->isChecked());
        QVERIFY(form->Edit1->isReadOnly());
        QVERIFY(form->Edit2->isReadOnly());
        QCOMPARE(form->UpDown1->Position(), 192);
        QCOMPARE(form->UpDown1->Min(), 1);
        QCOMPARE(form->UpDown1->Max(), 32767);
        // Keyboard order: Button1, Edit1, CheckBox1, CheckBox2, Edit2, Button2.
        QWidget* order[] = {form->Button1, form->Edit1, form->CheckBox1, form->CheckBox2, form->Edit2, form->Button2};
        std::vector<QWidget*> stops;
        QWidget* w = form->Button1;
        do {
            if ((w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == form.get()) stops.push_back(w);
            w = w->nextInFocusChain();
        } while (w != form->Button1);
        QCOMPARE(stops, std::vector<QWidget*>(std::begin(order), std::end(order)));
        // Every kind at once first, so that a folder of VGM files or packs shows them.
        QCOMPARE(TOpenDialog::Filter(),
                 std::string("対応するファイル (*.rgl *.vgm *.vgz *.zip);;RGL (*rgl);;VGM (*.vgm *.vgz);;zip パック (*.zip)"));
    }

    // In either language the dialog keeps its arrangement (the check boxes on the left, the
    // bar length on the right under its caption, the status line and the file button
    // below) and every caption shows whole: the room that the style leaves a label's, a
    // check box's or a button's text holds the text's advance and height.
    void textsShowWholeInEitherLanguage() {
        for (const auto language : {regmidi::TLanguage::Japanese, regmidi::TLanguage::English}) {
            regmidi::SetLanguage(language);
            form = std::make_unique<TForm1>();
            form->show();
            QVERIFY(QTest::qWaitForWindowExposed(form.get()));
            QCOMPARE(form->minimumSize(), form->maximumSize());

            const QString caption = form->Label1->text();
            const QFontMetrics labelFont(form->Label1->font());
            QVERIFY2(labelFont.horizontalAdvance(caption) <= form->Label1->contentsRect().width(), qPrintable(caption));
            QVERIFY2(labelFont.height() <= form->Label1->contentsRect().height(), qPrintable(caption));
            for (QCheckBox* box : {form->CheckBox1, form->CheckBox2}) {
                const QRect room = ContentsOf(box, QStyle::SE_CheckBoxContents);
                const QFontMetrics font(box->font());
                QVERIFY2(font.horizontalAdvance(box->text()) <= room.width(), qPrintable(box->text()));
                QVERIFY2(font.height() <= room.height(), qPrintable(box->text()));
            }
            const QRect buttonRoom = ContentsOf(form->Button1, QStyle::SE_PushButtonContents);
            const QFontMetrics buttonFont(form->Button1->font());
            QVERIFY2(buttonFont.horizontalAdvance(form->Button1->text()) <= buttonRoom.width(),
                     qPrintable(form->Button1->text()));
            QVERIFY(buttonFont.height() <= buttonRoom.height());
            const QRect iconRoom = ContentsOf(form->Button2, QStyle::SE_PushButtonContents);
            QVERIFY(form->Button2->iconSize().width() <= iconRoom.width());
            QVERIFY(form->Button2->iconSize().height() <= iconRoom.height());
            // The largest bar length fits its edit; the status line's prompt is not elided.
            QVERIFY(form->Edit2->fontMetrics().horizontalAdvance("32767") <= form->Edit2->TextRoom());
            QCOMPARE(form->Edit1->text(), form->Edit1->WholeText());

            QWidget* all[] = {form->CheckBox1, form->CheckBox2, form->Label1, form->Edit2,
                              form->UpDown1,   form->Button2,   form->Edit1,  form->Button1};
            for (QWidget* w : all) {
                QVERIFY2(form->rect().contains(w->geometry()), w->metaObject()->className());
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), w->metaObject()->className());
                QVERIFY2(w->height() >= w->minimumSizeHint().height(), w->metaObject()->className());
                for (QWidget* other : all) QVERIFY(w == other || !w->geometry().intersects(other->geometry()));
            }
            const auto above = [](QWidget* a, QWidget* b) { return a->geometry().bottom() < b->geometry().top(); };
            const auto leftOf = [](QWidget* a, QWidget* b) { return a->geometry().right() < b->geometry().left(); };
            const auto sameRow = [](QWidget* a, QWidget* b) {
                return a->geometry().top() <= b->geometry().bottom() && b->geometry().top() <= a->geometry().bottom();
            };
            QVERIFY(above(form->CheckBox1, form->CheckBox2));
            QCOMPARE(form->CheckBox1->x(), form->CheckBox2->x());
            QVERIFY(above(form->Label1, form->Edit2));
            QCOMPARE(form->Label1->x(), form->Edit2->x());
            QVERIFY(leftOf(form->CheckBox2, form->Edit2) && leftOf(form->CheckBox1, form->Label1));
            QVERIFY(leftOf(form->Edit2, form->UpDown1) && leftOf(form->UpDown1, form->Button2));
            QVERIFY(sameRow(form->CheckBox2, form->Edit2) && sameRow(form->Edit2, form->UpDown1) &&
                    sameRow(form->UpDown1, form->Button2));
            for (QWidget* upper : std::initializer_list<QWidget*>{form->CheckBox2, form->Edit2, form->Button2}) {
                QVERIFY(above(upper, form->Edit1) && above(upper, form->Button1));
            }
            QCOMPARE(form->Edit1->x(), form->CheckBox1->x());
            QVERIFY(leftOf(form->Edit1, form->Button1) && sameRow(form->Edit1, form->Button1));
        }
    }

    // A status longer than the line shows its beginning and its end with "…" between them,
    // fitted again when the line is resized, and the whole of it in the tip; the dialog
    // keeps its size.
    void longStatusIsElidedInTheMiddle() {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QSize size = form->size();
        const std::string folder = dir.File("a folder with a rather long name/and another folder inside it/");
        std::filesystem::create_directories(folder);
        regmidi::RglWriter().Wait(1).Save(folder + "the last song of the album.rgl");
        answer = {folder + "the last song of the album.rgl"};
        Click(form->Button1);
        const QString whole = Q("変換に成功しました: " + folder + "the last song of the album.mid");
        QCOMPARE(form->Edit1->WholeText(), whole);
        QCOMPARE(form->Edit1->toolTip(), whole);
        const QString shown = form->Edit1->text();
        const qsizetype cut = shown.indexOf(QChar(0x2026));
        QVERIFY2(cut > 0 && cut < shown.size() - 1, qPrintable(shown));
        QVERIFY(whole.startsWith(shown.left(cut)));
        QVERIFY(whole.endsWith(shown.mid(cut + 1)));
        QVERIFY2(shown.endsWith("album.mid"), qPrintable(shown));
        QVERIFY(form->Edit1->fontMetrics().horizontalAdvance(shown) <= form->Edit1->TextRoom());
        QCOMPARE(form->size(), size);
        // Wide enough, the line shows it whole; back at its width, elided as before.
        const int width = form->Edit1->width();
        form->Edit1->resize(2000, form->Edit1->height());
        QCOMPARE(form->Edit1->text(), whole);
        form->Edit1->resize(width, form->Edit1->height());
        QCOMPARE(form->Edit1->text(), shown);
    }

    // The reset button shows an icon, the theme's or the circular arrow drawn when the
    // theme has none, and says in its tip what it does.
    void resetButtonShowsAnIcon() {
        QVERIFY(!form->Button2->icon().isNull());
        QVERIFY(Inked(form->Button2->icon().pixmap(form->Button2->iconSize()).toImage()) > 0);
        QCOMPARE(form->Button2->toolTip(), Q("1小節のΔタイムを 192 に戻す"));
        // The drawn arrow: a ring of ink round a clear middle, the corners clear.
        const QImage arrow = DrawnResetArrow(16, Qt::black).toImage();
        QCOMPARE(arrow.size(), QSize(16, 16));
        QCOMPARE(qAlpha(arrow.pixel(8, 8)), 0);
        QCOMPARE(qAlpha(arrow.pixel(0, 15)), 0);
        QVERIFY(qAlpha(arrow.pixel(8, 12)) > 0);  // below the middle
        QVERIFY(qAlpha(arrow.pixel(3, 8)) > 0);   // left of it
        QVERIFY(Inked(arrow) < 16 * 16 / 2);
    }

    // With the locale's language English, every text of the dialog is English.
    void englishTexts() {
        regmidi::SetLanguage(regmidi::TLanguage::English);
        form = std::make_unique<TForm1>();
        form->Format->Settings.MarkerFolder = dir.Folder();
        form->SetErrorPresenter([this](const std::string& c, const std::string& t) { errors.push_back({c, t}); });
        form->OpenDialog1.SetChooser([this](const std::string&) { return answer; });
        QCOMPARE(form->windowTitle(), Q("REGMIDI ver1.0a"));
        QCOMPARE(form->CheckBox1->text(), Q("Output pan"));
        QCOMPARE(form->CheckBox2->text(), Q("Ignore soft envelope"));
        QCOMPARE(form->Label1->text(), Q("Delta time of a bar"));
        QCOMPARE(form->Button1->text(), Q("Choose file"));
        QCOMPARE(form->Button2->toolTip(), Q("Reset the delta time of a bar to 192"));
        QCOMPARE(form->Edit1->WholeText(), Q("Choose a supported file"));
        QCOMPARE(TOpenDialog::Filter(),
                 std::string("Supported files (*.rgl *.vgm *.vgz *.zip);;RGL (*rgl);;VGM (*.vgm *.vgz);;zip packs (*.zip)"));
        answer = {dir.File("good.rgl")};
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("Converted: " + dir.File("good.mid")));
        answer = {dir.File("missing.rgl")};
        Click(form->Button1);
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(errors[0].text, "cannot open the file " + dir.File("missing.rgl") + kNoSuchFile + ".");
        std::ofstream(dir.File("empty.rgl")).close();
        answer = {dir.File("empty.rgl")};
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("Conversion failed: the file " + dir.File("empty.rgl") + " is empty"));
    }

    void cancellingChangesNothing() {
        form->Edit1->SetWholeText("x");
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("対応するファイルを選択して下さい"));
        QVERIFY(!std::filesystem::exists(dir.File("good.mid")));
        QVERIFY(errors.empty());
    }

    void goodFileConverts() {
        answer = {dir.File("good.rgl")};
        Click(form->Button1);
        // The status line names the output, whole in its tip.
        QCOMPARE(form->Edit1->WholeText(), Q("変換に成功しました: " + dir.File("good.mid")));
        QCOMPARE(form->Edit1->toolTip(), form->Edit1->WholeText());
        QVERIFY(std::filesystem::exists(dir.File("good.mid")));
        // The next choice starts from the file chosen last.
        answer.clear();
        Click(form->Button1);
        QCOMPARE(offered, (std::vector<std::string>{"", dir.File("good.rgl")}));
        QCOMPARE(form->Edit1->WholeText(), Q("対応するファイルを選択して下さい"));
    }

    void fileWithoutTheMagicFails() {
        std::ofstream(dir.File("bad.rgl")) << std::string(300, 'x');
        answer = {dir.File("bad.rgl")};
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("変換に失敗しました: " + UnknownKind(dir.File("bad.rgl"))));
        QVERIFY(errors.empty());
    }

    void errorsGoToTheErrorBox() {
        answer = {dir.File("missing.rgl")};
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("対応するファイルを選択して下さい"));
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(errors[0].text, "ファイル " + dir.File("missing.rgl") + " は開けません" + kNoSuchFile + ".");
        QCOMPARE(errors[0].caption, form->Title);

        std::filesystem::create_directory(dir.File("good.mid"));  // the output cannot be written
        answer = {dir.File("good.rgl")};
        Click(form->Button1);
        QCOMPARE(errors.size(), std::size_t{2});
        // A write failure says so, naming the output.
        QCOMPARE(errors[1].text, "同じ名前のフォルダーがあるためファイル " + dir.File("good.mid") + " を書き込めません.");
        QCOMPARE(form->Edit1->WholeText(), Q("対応するファイルを選択して下さい"));
        std::filesystem::remove(dir.File("good.mid"));
        // The dialog stays usable.
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("変換に成功しました: " + dir.File("good.mid")));
    }

    void spinnerStopsAtItsLimits() {
        QSignalSpy clicks(form->UpDown1, &TUpDown::Click);
        form->UpDown1->SetPosition(32766);
        QTest::mouseClick(form->UpDown1->UpButton(), Qt::LeftButton);
        QCOMPARE(form->Edit2->text(), Q("32767"));
        QTest::mouseClick(form->UpDown1->UpButton(), Qt::LeftButton);
        QCOMPARE(form->UpDown1->Position(), 32767);
        QCOMPARE(clicks.count(), 1);
        form->Edit2->setText("unchanged");
        QTest::mouseClick(form->UpDown1->UpButton(), Qt::LeftButton);
        QCOMPARE(form->Edit2->text(), Q("unchanged"));

        form->UpDown1->SetPosition(2);
        QTest::mouseClick(form->UpDown1->DownButton(), Qt::LeftButton);
        QCOMPARE(form->Edit2->text(), Q("1"));
        form->Edit2->setText("unchanged");
        QTest::mouseClick(form->UpDown1->DownButton(), Qt::LeftButton);
        QCOMPARE(form->UpDown1->Position(), 1);
        QCOMPARE(form->Edit2->text(), Q("unchanged"));
        QCOMPARE(clicks.count(), 2);
    }

    void resetButtonAlwaysShows192() {
        form->Edit2->setText("x");
        Click(form->Button2);
        QCOMPARE(form->Edit2->text(), Q("192"));
        QCOMPARE(form->UpDown1->Position(), 192);
        form->UpDown1->SetPosition(500);
        Click(form->Button2);
        QCOMPARE(form->UpDown1->Position(), 192);
    }

    void settingsAtTheMomentOfChoosingCount() {
        form->CheckBox1->setChecked(false);
        form->CheckBox2->setChecked(true);
        form->UpDown1->SetPosition(96);
        bool defaultsWhileChoosing = false;
        form->OpenDialog1.SetChooser([this, &defaultsWhileChoosing](const std::string&) {
            // The driver still holds its defaults while the chooser is open.
            defaultsWhileChoosing = form->Format->Settings.PanOutput && form->Format->Settings.BarDelta == 192;
            return std::vector<std::string>{dir.File("good.rgl")};
        });
        Click(form->Button1);
        QVERIFY(defaultsWhileChoosing);
        QVERIFY(!form->Format->Settings.PanOutput);
        QVERIFY(form->Format->Settings.IgnoreSoftEnvelope);
        QCOMPARE(form->Format->Settings.BarDelta, 96);
        const auto midi = Read(dir.File("good.mid"));
        QVERIFY(midi.size() > 40);
        // Tempo 240: 250000 microseconds per quarter.
        QCOMPARE(int(midi[22 + 10 + 4]), 0x03);
        QCOMPARE(int(midi[22 + 10 + 5]), 0xD0);
        QCOMPARE(int(midi[22 + 10 + 6]), 0x90);
    }

    // A drop converts files, folders (whole) and packs as a batch with the dialog's
    // settings; the status line counts, and one error box lists every failure.
    void dropConvertsAsABatch() {
        std::filesystem::create_directories(dir.File("album/disc2"));
        regmidi::RglWriter().Wait(2).Save(dir.File("album/one.rgl"));
        regmidi::RglWriter().Wait(3).Save(dir.File("album/disc2/two.rgl"));
        std::ofstream(dir.File("album/broken.rgl")) << std::string(300, 'x');
        std::ofstream(dir.File("album/notes.txt")) << "not converted";
        form->CheckBox1->setChecked(false);
        form->UpDown1->SetPosition(96);

        QVERIFY(form->acceptDrops());
        const auto data = Dragged({dir.File("good.rgl"), dir.File("album"), dir.File("missing.rgl")});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &drop);

        // The outputs' folder: the one that holds them all.
        QCOMPARE(form->Edit1->WholeText(), Q("変換 3 件、失敗 2 件: " + Without(dir.Folder())));
        QVERIFY(std::filesystem::exists(dir.File("album/one.mid")));
        QVERIFY(std::filesystem::exists(dir.File("album/disc2/two.mid")));
        QVERIFY(!std::filesystem::exists(dir.File("album/notes.mid")));
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(errors[0].caption, form->Title);
        QCOMPARE(BoxLines(errors[0].text),
                 QStringList({Q(dir.File("album/broken.rgl") + ": " + UnknownKind(dir.File("album/broken.rgl")) + "."),
                              Q(dir.File("missing.rgl") + ": ファイル " + dir.File("missing.rgl") + " は開けません" +
                                kNoSuchFile + ".")}));
        // The dialog's settings reached the conversions: tempo 240, bar of 96.
        const auto midi = Read(dir.File("good.mid"));
        QVERIFY(midi.size() > 40);
        QCOMPARE(int(midi[22 + 10 + 4]), 0x03);
        QCOMPARE(int(midi[22 + 10 + 5]), 0xD0);
        QCOMPARE(int(midi[22 + 10 + 6]), 0x90);
        QVERIFY(!form->Format->Settings.PanOutput);
        QVERIFY(!form->Busy());
        QVERIFY(form->Button1->isEnabled());

        // Only local files are taken.
        const auto web = Dragged({"https://example.org/song.vgz"});
        QDragEnterEvent away(QPoint(10, 10), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &away);
        QVERIFY(!away.isAccepted());
    }

    // Several files chosen convert as a batch; the box lists at most 20 failures and
    // counts the rest.
    void severalChosenFilesConvertAsABatch() {
        answer = {dir.File("good.rgl")};
        for (int i = 0; i < 23; ++i) {
            const std::string name = dir.File("bad" + std::to_string(10 + i) + ".rgl");
            std::ofstream(name) << std::string(300, 'x');
            answer.push_back(name);
        }
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("変換 1 件、失敗 23 件: " + dir.File("good.mid")));
        QVERIFY(std::filesystem::exists(dir.File("good.mid")));
        QCOMPARE(errors.size(), std::size_t{1});
        const QStringList lines = BoxLines(errors[0].text);
        QCOMPARE(lines.size(), 21);
        QCOMPARE(lines[0], Q(dir.File("bad10.rgl") + ": " + UnknownKind(dir.File("bad10.rgl")) + "."));
        QCOMPARE(lines[19], Q(dir.File("bad29.rgl") + ": " + UnknownKind(dir.File("bad29.rgl")) + "."));
        QCOMPARE(lines[20], Q("ほか 3 件"));
        // The next choice starts from the first file chosen.
        answer.clear();
        Click(form->Button1);
        QCOMPARE(offered.back(), dir.File("good.rgl"));
    }

    // The settings file's [conversion] as-heard switches the mode for the button and for a
    // drop, read at each conversion; a value that is not a boolean goes to the error box.
    void settingsFileSwitchesAsHeard() {
        regmidi::RglWriter log;  // a key fraction moving under a held note: a bend as heard
        log.FmVoice(0, 7, 0).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1).Fm(0x30, 0x80).Wait(1);
        log.Save(dir.File("slide.rgl"));
        const auto converted = [&](bool asHeard) {
            regmidi::TrglFormat f;
            f.Settings.MarkerFolder = dir.Folder();
            f.Settings.AsHeard = asHeard;
            std::filesystem::copy_file(dir.File("slide.rgl"), dir.File("direct.rgl"), std::filesystem::copy_options::overwrite_existing);
            f.Convert(dir.File("direct.rgl"));
            return Read(dir.File("direct.mid"));
        };
        const auto settingsFile = [&](const std::string& value) {
            std::filesystem::create_directories(dir.File("config/regmidi"));
            std::ofstream(dir.File("config/regmidi/regmidi.ini")) << "[conversion]\nas-heard=" << value << "\n";
        };
        QCOMPARE(regmidi::ui::SettingsFileName(), dir.File("config/regmidi/regmidi.ini"));
        answer = {dir.File("slide.rgl")};
        Click(form->Button1);
        QVERIFY(Read(dir.File("slide.mid")) == converted(false));
        settingsFile("true");
        Click(form->Button1);
        QCOMPARE(form->Edit1->WholeText(), Q("変換に成功しました: " + dir.File("slide.mid")));
        QVERIFY(Read(dir.File("slide.mid")) == converted(true));
        QVERIFY(converted(true) != converted(false));
        std::filesystem::remove(dir.File("slide.mid"));
        form->OpenFiles({dir.File("slide.rgl"), dir.File("good.rgl")});  // a batch
        QVERIFY(Read(dir.File("slide.mid")) == converted(true));
        settingsFile("false");
        Click(form->Button1);
        QVERIFY(Read(dir.File("slide.mid")) == converted(false));
        settingsFile("perhaps");  // a length of its own: Qt keeps a settings file it has read while its size and time stay
        Click(form->Button1);
        QCOMPARE(errors.size(), std::size_t{1});
        QVERIFY(errors[0].text.find(dir.File("config/regmidi/regmidi.ini")) != std::string::npos);
        QVERIFY(errors[0].text.find("perhaps") != std::string::npos);
    }

    // A file given on the command line converts as one chosen with the button, without
    // the chooser; its failures go where the button's go.
    void fileGivenOnTheCommandLineConverts() {
        form->OpenFiles({dir.File("good.rgl")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換に成功しました: " + dir.File("good.mid")));
        QVERIFY(std::filesystem::exists(dir.File("good.mid")));
        std::ofstream(dir.File("bad.rgl")) << std::string(300, 'x');
        form->OpenFiles({dir.File("bad.rgl")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換に失敗しました: " + UnknownKind(dir.File("bad.rgl"))));
        QVERIFY(errors.empty());
        form->OpenFiles({dir.File("missing.rgl")});
        QCOMPARE(errors.size(), std::size_t{1});
        QCOMPARE(errors[0].text, "ファイル " + dir.File("missing.rgl") + " は開けません" + kNoSuchFile + ".");
        QCOMPARE(errors[0].caption, form->Title);
        QVERIFY(offered.empty());
        // The dialog's settings count, as for the button.
        form->UpDown1->SetPosition(96);
        form->OpenFiles({dir.File("good.rgl")});
        const auto midi = Read(dir.File("good.mid"));
        QVERIFY(midi.size() > 40);
        QCOMPARE(int(midi[22 + 10 + 4]), 0x03);
        QCOMPARE(int(midi[22 + 10 + 5]), 0xD0);
        QCOMPARE(int(midi[22 + 10 + 6]), 0x90);
    }

    // Chips that a VGM holds but that do not convert are counted in the status line, for
    // one file and for a batch.
    void chipsNotConvertedShowInTheStatusLine() {
        // A YM2151 with an OKIM6295 beside it, and a YM2612 that the YM2151 keeps from playing.
        regmidi::VgmWriter().Ym2151(4000000).Ym2612(7670453).Raw({0xB8, 0x00, 0x10}).WaitNtsc().End().Save(dir.File("two.vgm"));
        regmidi::VgmWriter().Ym2151(4000000).Raw({0xB8, 0x00, 0x10}).WaitNtsc().End().Save(dir.File("one.vgm"));
        form->OpenFiles({dir.File("two.vgm")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換に成功しました: " + dir.File("two.mid") + "、変換しない音源 2 個"));
        form->OpenFiles({dir.File("one.vgm")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換に成功しました: " + dir.File("one.mid") + "、変換しない音源 1 個"));
        form->OpenFiles({dir.File("two.vgm"), dir.File("one.vgm"), dir.File("good.rgl")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換 3 件、失敗 0 件: " + Without(dir.Folder()) + "、変換しない音源 3 個"));
        QVERIFY(errors.empty());
    }

    // A folder, or several files, given on the command line convert as a drop.
    void foldersGivenOnTheCommandLineConvertAsABatch() {
        std::filesystem::create_directories(dir.File("album/disc2"));
        regmidi::RglWriter().Wait(2).Save(dir.File("album/one.rgl"));
        regmidi::RglWriter().Wait(3).Save(dir.File("album/disc2/two.rgl"));
        form->OpenFiles({dir.File("album")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換 2 件、失敗 0 件: " + dir.File("album")));
        QVERIFY(std::filesystem::exists(dir.File("album/one.mid")));
        QVERIFY(std::filesystem::exists(dir.File("album/disc2/two.mid")));
        form->OpenFiles({dir.File("good.rgl"), dir.File("missing.rgl")});
        QCOMPARE(form->Edit1->WholeText(), Q("変換 1 件、失敗 1 件: " + dir.File("good.mid")));
        QCOMPARE(errors.size(), std::size_t{1});
        QVERIFY(std::filesystem::exists(dir.File("good.mid")));
        QVERIFY(offered.empty());
    }

    void commandLineIsParsed() {
        using regmidi::ui::ParseCommandLine;
        using Action = regmidi::ui::TCommandLine::TAction;
        const auto files = ParseCommandLine({"a.rgl", "b.vgz"});
        QCOMPARE(files.Action, Action::Open);
        QCOMPARE(files.Files, (std::vector<std::string>{"a.rgl", "b.vgz"}));
        QVERIFY(ParseCommandLine({}).Files.empty());
        QCOMPARE(ParseCommandLine({}).Action, Action::Open);
        QCOMPARE(ParseCommandLine({"--help"}).Action, Action::Help);
        QCOMPARE(ParseCommandLine({"a.rgl", "-h"}).Action, Action::Help);
        QCOMPARE(ParseCommandLine({"--version"}).Action, Action::Version);
        // After "--" everything is a file; "-" alone is one too.
        const auto ended = ParseCommandLine({"--", "--help", "-x"});
        QCOMPARE(ended.Action, Action::Open);
        QCOMPARE(ended.Files, (std::vector<std::string>{"--help", "-x"}));
        QCOMPARE(ParseCommandLine({"-"}).Files, std::vector<std::string>{"-"});
        const auto unknown = ParseCommandLine({"a.rgl", "--frobnicate"});
        QCOMPARE(unknown.Action, Action::Error);
        QVERIFY(unknown.Files.empty());
        QVERIFY(unknown.Message.find("--frobnicate") != std::string::npos);
        const std::string help = regmidi::ui::kHelpText;
        QCOMPARE(help.rfind("Usage: regmidi", 0), std::size_t{0});
        QVERIFY(help.find("--help") != std::string::npos);
        QVERIFY(help.find("--version") != std::string::npos);
    }

    void titleAndErrorText() {
        using regmidi::ui::ApplicationTitle;
        using regmidi::ui::ErrorBoxText;
        QCOMPARE(ApplicationTitle("/usr/bin/regmidi"), std::string("regmidi"));
        QCOMPARE(ApplicationTitle("C/REGMIDI.EXE"), std::string("Regmidi"));
        QCOMPARE(ApplicationTitle("x/my.tool.bin"), std::string("my"));
        QCOMPARE(ErrorBoxText("ファイルの読み込みに失敗しました"), std::string("ファイルの読み込みに失敗しました."));
        QCOMPARE(ErrorBoxText("done."), std::string("done."));
        QCOMPARE(ErrorBoxText("size 5-"), std::string("size 5-"));  // '-' sorts before '.'
        QCOMPARE(ErrorBoxText("a/"), std::string("a/."));
        QCOMPARE(ErrorBoxText(""), std::string(""));
    }
};

QTEST_MAIN(DialogTest)
#include "test_dialog.moc"
