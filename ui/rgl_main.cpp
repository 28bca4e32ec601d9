#include "ui/rgl_main.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "ui/UpDown.h"

TForm1* Form1 = nullptr;

namespace {

constexpr int kDefaultBarDelta = 192;
const char* const kChooseText = "RGLファイルを選択して下さい";
const char* const kSucceededText = "変換に成功しました";
const char* const kFailedText = "変換に失敗しました";

template <typename W>
W* Place(W* w, int left, int top, int width, int height) {
    w->setGeometry(left, top, width, height);
    return w;
}

}  // namespace

TOpenDialog::TOpenDialog(QWidget* owner) : owner_(owner) {}

bool TOpenDialog::Execute() {
    std::optional<std::string> chosen = chooser_ ? chooser_(FileName) : ShowModal(FileName);
    if (!chosen) return false;
    FileName = *chosen;
    return true;
}

std::optional<std::string> TOpenDialog::ShowModal(const std::string& lastFile) {
    QFileDialog dialog(owner_);
    dialog.setNameFilter(kFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);  // one file; a typed name need not exist
    if (!lastFile.empty()) dialog.selectFile(QString::fromStdString(lastFile));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

TForm1::TForm1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      OpenDialog1(this),
      present_(regmidi::ui::ShowErrorBox) {
    Title = regmidi::ui::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString());
    setWindowTitle("REGMIDI ver1.0a");
    QFont font("ＭＳ Ｐゴシック");
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(288, 84);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    setAutoFillBackground(true);

    Label1 = Place(new QLabel("1小節のΔタイム", this), 192, 8, 85, 12);
    CheckBox1 = Place(new QCheckBox("パンを出力する", this), 8, 8, 161, 17);
    CheckBox1->setChecked(true);
    CheckBox2 = Place(new QCheckBox("ソフトエンベロープを無視する", this), 8, 24, 177, 17);
    Edit2 = Place(new QLineEdit("192", this), 189, 24, 65, 20);
    Edit2->setReadOnly(true);
    UpDown1 = Place(new TUpDown(this), 256, 24, 17, 17);
    UpDown1->SetRange(1, 32767);
    UpDown1->SetPosition(kDefaultBarDelta);
    Button2 = Place(new QPushButton(this), 272, 24, 9, 17);
    Edit1 = Place(new QLineEdit(kChooseText, this), 8, 56, 193, 20);
    Edit1->setReadOnly(true);
    Button1 = Place(new QPushButton("ファイル指定", this), 208, 56, 75, 25);
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    // Keyboard order: Button1, Edit1, CheckBox1, CheckBox2, (spinner), Edit2, Button2.
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, Edit2);
    setTabOrder(Edit2, Button2);
    Button1->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button1Click); });
    connect(UpDown1, &TUpDown::Click, this, [this] { Guarded(&TForm1::UpDown1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button2Click); });
    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::Guarded(void (TForm1::*handler)()) {
    regmidi::ui::RunHandler([this, handler] { (this->*handler)(); }, Title, present_);
}

void TForm1::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QDialog::showEvent(event);
}

void TForm1::FormCreate() { Format = std::make_unique<regmidi::TrglFormat>(); }

void TForm1::FormDestroy() { Format.reset(); }

void TForm1::Button1Click() {
    Edit1->setText(kChooseText);
    if (!OpenDialog1.Execute()) return;
    Format->PanOutput = CheckBox1->isChecked();
    Format->IgnoreSoftEnvelope = CheckBox2->isChecked();
    Format->BarDelta = UpDown1->Position();
    const bool converted = Format->Convert(OpenDialog1.FileName);
    Edit1->setText(converted ? kSucceededText : kFailedText);
}

void TForm1::UpDown1Click() { Edit2->setText(QString::number(UpDown1->Position())); }

void TForm1::Button2Click() {
    UpDown1->SetPosition(kDefaultBarDelta);
    Edit2->setText(QString::number(UpDown1->Position()));
}
