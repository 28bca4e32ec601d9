/*
 * Runs the conversion dialog and reads the program's command line and settings file. Paths from
 * the file button or the command line go through ConvertChosen, which converts a lone file
 * directly and hands the rest to ConvertBatch; a drop goes to ConvertBatch at once. Both routes
 * first copy the controls into Format->Settings and end by writing the result to the status line.
 * Exceptions are caught by Guarded and shown through present_. While a batch runs, busy_ turns
 * away new work and closing, because the batch lets the event loop run in between.
 */
#include "ui/rgl_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "cli/Batch.h"
#include "cli/ZipSource.h"
#include "engine/Notices.h"
#include "platform/Platform.h"
#include "ui/Edit.h"
#include "ui/UpDown.h"

// main points this at its form and sets it back to null once the message loop has ended.
TForm1* Form1 = nullptr;

namespace {

using regmidi::TMsg;

constexpr int kDefaultBarDelta = 192;
// The top of the spinner's range and, as its longest number, the sample that sizes Edit2.
constexpr int kMaxBarDelta = 32767;
constexpr std::size_t kListedFailures = 20;  // lines of the error box; the rest are counted

QString Q(TMsg id, std::initializer_list<std::string_view> args = {}) {
    return QString::fromStdString(regmidi::Text(id, args));
}

// The folder that holds every one of files (at least one): their longest common
// leading folder.
std::string CommonFolder(const std::vector<std::string>& files) {
    std::filesystem::path common = std::filesystem::path(files.front()).parent_path();
    for (const std::string& file : files) {
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        std::filesystem::path shared;
        // Compares whole path components, not characters: /a/b and /a/bc share /a. The result can
        // only shrink from file to file, and it becomes empty when nothing leading is shared.
        for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b) {
            shared /= *a;
        }
        common = shared;
    }
    return common.string();
}

// The local files among what is dragged.
std::vector<std::string> LocalPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    }
    return paths;
}

}  // namespace

TOpenDialog::TOpenDialog(QWidget* owner) : owner_(owner) {}

bool TOpenDialog::Execute() {
    // A chooser that has been set replaces the real dialog; either one is given the last first
    // file and answers with an empty list for a cancel.
    std::vector<std::string> chosen = chooser_ ? chooser_(FileName) : ShowModal(FileName);
    // A cancel leaves FileName and FileNames as the last successful choice set them.
    if (chosen.empty()) return false;
    FileNames = std::move(chosen);
    FileName = FileNames.front();
    return true;
}

std::string TOpenDialog::Filter() {
    using regmidi::Text;
    // Qt splits a name filter at each ";;" and offers the parts as separate entries.
    return Text(TMsg::AllSupportedFilter) + ";;" + Text(TMsg::RglFilter) + ";;" + Text(TMsg::VgmFilter) + ";;" +
           Text(TMsg::PackFilter);
}

std::vector<std::string> TOpenDialog::ShowModal(const std::string& lastFile) {
    QFileDialog dialog(owner_);
    dialog.setNameFilter(QString::fromStdString(Filter()));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    if (!lastFile.empty()) dialog.selectFile(QString::fromStdString(lastFile));
    std::vector<std::string> chosen;
    if (dialog.exec() != QDialog::Accepted) return chosen;
    for (const QString& file : dialog.selectedFiles()) chosen.push_back(file.toStdString());
    return chosen;
}

// Builds the controls, lays them out, and connects them only after their start values are set. The
// controls are children of the form, so Qt deletes them with it and the raw pointers own nothing.
TForm1::TForm1(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      OpenDialog1(this),
      present_(regmidi::ui::ShowErrorBox) {
    Title = regmidi::ui::ApplicationTitle(QCoreApplication::applicationFilePath().toStdString());
    setWindowTitle("REGMIDI ver1.0a");
    // The dialog asks for a Japanese proportional gothic; Debian packages IPAPGothic.
    QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
    QFont font("ＭＳ Ｐゴシック");
    font.setPixelSize(12);
    setFont(font);
    QPalette p = palette();
    // Paints the dialog's background in the button colour; it works together with the autofill
    // switched on below.
    p.setColor(QPalette::Window, p.color(QPalette::Button));
    setPalette(p);
    setAutoFillBackground(true);

    Label1 = new QLabel(Q(TMsg::BarDeltaCaption), this);
    CheckBox1 = new QCheckBox(Q(TMsg::PanCaption), this);
    CheckBox1->setChecked(true);
    CheckBox2 = new QCheckBox(Q(TMsg::SoftEnvelopeCaption), this);
    Edit2 = new TEdit(QString::number(kMaxBarDelta), this);
    Edit2->setText(QString::number(kDefaultBarDelta));
    UpDown1 = new TUpDown(this);
    UpDown1->SetRange(1, kMaxBarDelta);
    UpDown1->SetPosition(kDefaultBarDelta);
    Button2 = new QPushButton(this);
    Button2->setIcon(ResetIcon(palette().color(QPalette::ButtonText)));
    Button2->setIconSize(QSize(12, 12));
    Button2->setToolTip(Q(TMsg::ResetTip, {std::to_string(kDefaultBarDelta)}));
    // The status line is as wide as its prompt at least; longer texts are elided.
    Edit1 = new TEdit(Q(TMsg::ChooseFile), this);
    Button1 = new QPushButton(Q(TMsg::FileButtonCaption), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    // The check boxes on the left; on the right the bar length, its caption over the edit,
    // the arrows and the reset button; below, the status line and the file button. The
    // dialog takes the size its controls ask for and keeps it.
    auto* spinner = new QHBoxLayout;
    spinner->setSpacing(1);
    spinner->addWidget(Edit2);
    spinner->addWidget(UpDown1);
    spinner->addWidget(Button2);
    auto* settings = new QGridLayout;
    settings->setHorizontalSpacing(8);
    settings->setVerticalSpacing(0);
    settings->addWidget(CheckBox1, 0, 0);
    settings->addWidget(CheckBox2, 1, 0);
    settings->addWidget(Label1, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    settings->addLayout(spinner, 1, 1);
    auto* file = new QHBoxLayout;
    file->setSpacing(7);
    file->addWidget(Edit1, 1);
    file->addWidget(Button1);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(8, 6, 6, 4);
    form->setSpacing(10);
    form->addLayout(settings);
    form->addLayout(file);
    // Ties the window to the layout's size hint, so the user cannot resize it.
    form->setSizeConstraint(QLayout::SetFixedSize);
    // Lays the controls out now instead of at the first show: Status measures Edit1's current
    // width to elide its text, and before this that width is not the final one.
    form->activate();
    Status(Q(TMsg::ChooseFile));  // elided to the room the layout gave

    // Keyboard order: Button1, Edit1, CheckBox1, CheckBox2, (spinner), Edit2, Button2.
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, Edit2);
    setTabOrder(Edit2, Button2);
    Button1->setFocus();
    setAcceptDrops(true);

    // Every handler is connected through Guarded, because an exception must not travel out of a
    // slot into Qt's event loop.
    connect(Button1, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button1Click); });
    connect(UpDown1, &TUpDown::Click, this, [this] { Guarded(&TForm1::UpDown1Click); });
    connect(Button2, &QPushButton::clicked, this, [this] { Guarded(&TForm1::Button2Click); });
    FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

// Turns a member handler into a plain callable, so that both overloads end in the same RunHandler
// call with the same title and presenter.
void TForm1::Guarded(void (TForm1::*handler)()) {
    regmidi::ui::RunHandler([this, handler] { (this->*handler)(); }, Title, present_);
}

void TForm1::Guarded(const std::function<void()>& handler) { regmidi::ui::RunHandler(handler, Title, present_); }

void TForm1::showEvent(QShowEvent* event) {
    // Centres the form at its first show only; when it is hidden and shown again it stays where
    // the user moved it.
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

// The converter is made once and serves every conversion, so its Settings last from one to the
// next.
void TForm1::FormCreate() { Format = std::make_unique<regmidi::TrglFormat>(); }

void TForm1::FormDestroy() { Format.reset(); }

// Starts from a copy of the converter's settings and overwrites what the dialog decides.
// AsHeardSetting may throw; as callers assign the result only afterwards, Format->Settings then
// keeps its old values.
regmidi::TConversionSettings TForm1::ChosenSettings() const {
    // What the dialog has no control for (the marker folder) stays as it is.
    regmidi::TConversionSettings settings = Format->Settings;
    settings.PanOutput = CheckBox1->isChecked();
    settings.IgnoreSoftEnvelope = CheckBox2->isChecked();
    settings.BarDelta = UpDown1->Position();
    settings.AsHeard = regmidi::ui::AsHeardSetting();
    return settings;
}

void TForm1::Status(const QString& text) { Edit1->SetWholeText(text); }

void TForm1::Button1Click() {
    // Puts the prompt back first, so that a cancelled choice does not leave the last result on
    // show.
    Status(Q(TMsg::ChooseFile));
    if (!OpenDialog1.Execute()) return;
    ConvertChosen(OpenDialog1.FileNames);
}

void TForm1::ConvertChosen(const std::vector<std::string>& paths) {
    // Several files, a pack or a folder convert as a batch; one file as it always has.
    if (paths.size() != 1 || regmidi::DirectoryExists(paths.front()) || regmidi::FileIsZip(paths.front())) {
        ConvertBatch(paths);
        return;
    }
    Format->Settings = ChosenSettings();
    // The output has the input's path with its extension changed to .mid.
    const std::string midi = regmidi::ChangeFileExt(paths.front(), ".mid");
    // A false answer is a refusal whose reason stands in Format->Refusal and goes to the status
    // line; an exception passes through to the caller's Guarded and becomes an error box.
    const bool converted = Format->Convert(paths.front(), midi);
    QString done = converted ? Q(TMsg::SucceededInto, {midi})
                             : QString::fromStdString(regmidi::WithCause(regmidi::Text(TMsg::NotConverted), Format->Refusal));
    if (converted && Format->ChipsNotConverted != 0) {
        done += QString::fromStdString(regmidi::ChipsNotConvertedText(Format->ChipsNotConverted));
    }
    Status(done);
}

void TForm1::OpenFiles(const std::vector<std::string>& paths) {
    // Paths that arrive during a batch are dropped, not queued.
    if (paths.empty() || busy_) return;
    Guarded([this, &paths] { ConvertChosen(paths); });
}

void TForm1::UpDown1Click() { Edit2->setText(QString::number(UpDown1->Position())); }

void TForm1::Button2Click() {
    // SetPosition emits no Click, so UpDown1Click does not run and the edit has to be updated
    // here.
    UpDown1->SetPosition(kDefaultBarDelta);
    Edit2->setText(QString::number(UpDown1->Position()));
}

void TForm1::ConvertBatch(const std::vector<std::string>& paths) {
    // Progress, below, runs the event loop inside a batch, so another call can arrive before the
    // first has returned; it does nothing.
    if (busy_) return;
    // Done before busy_ is set: if the settings file is rejected here, the dialog is still idle
    // and needs no undoing.
    Format->Settings = ChosenSettings();
    const regmidi::batch::TSettings& settings = Format->Settings;
    regmidi::batch::TPlanOptions options;
    options.Recursive = true;  // a folder dropped is converted whole
    const std::vector<regmidi::batch::TJob> jobs = regmidi::batch::PlanBatch(paths, options);

    // The conversions run on the batch's workers; this thread only gathers their results
    // and keeps the window painted, taking no input until the batch is done.
    busy_ = true;
    Button1->setEnabled(false);
    // Ends the busy state however the function is left, by return or by exception; without it a
    // throw from RunBatch would leave a dialog that refuses to close. It lasts to the end of the
    // function, so busy_ is still true while the failures are presented.
    struct Idle {
        TForm1& form;
        ~Idle() {
            form.busy_ = false;
            form.Button1->setEnabled(true);
        }
    } idle{*this};
    std::vector<std::string> failures;
    std::size_t moreFailures = 0;
    std::vector<std::string> outputs;
    regmidi::batch::TReport report;
    unsigned chipsNotConverted = 0;
    // Changes the locals above without a lock, which relies on results being delivered on this
    // thread. With 25 failures, the first 20 are kept as lines and moreFailures ends at 5.
    report.Result = [&](const regmidi::batch::TJob& job, const regmidi::batch::TResult& result) {
        if (result.Outcome == regmidi::batch::TResult::TOutcome::Converted) outputs.push_back(job.MidiFileName);
        chipsNotConverted += result.ChipsNotConverted;
        if (result.Outcome != regmidi::batch::TResult::TOutcome::Failed) return;
        if (failures.size() < kListedFailures) {
            failures.push_back(job.InputName + ": " + regmidi::ui::ErrorBoxText(result.Message));
        } else {
            ++moreFailures;
        }
    };
    report.Progress = [this](const regmidi::batch::TProgress& progress) {
        Status(Q(TMsg::BatchRunning, {std::to_string(progress.Done), std::to_string(progress.Total)}));
        // Lets the window repaint between results. Clicks and keys are not discarded; Qt keeps
        // them until events are processed without this flag.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    const regmidi::batch::TSummary summary =
        regmidi::batch::RunBatch(jobs, settings, regmidi::batch::DefaultWorkers(), report);
    const std::string converted = std::to_string(summary.Converted), failed = std::to_string(summary.Failed);
    // Where the outputs went: the one file, or the folder that holds them all.
    QString done = outputs.empty() ? Q(TMsg::BatchDone, {converted, failed})
                                   : Q(TMsg::BatchDoneInto, {converted, failed,
                                                             outputs.size() == 1 ? outputs.front() : CommonFolder(outputs)});
    if (chipsNotConverted != 0) done += QString::fromStdString(regmidi::ChipsNotConvertedText(chipsNotConverted));
    Status(done);
    if (failures.empty()) return;
    std::string text;
    for (const std::string& line : failures) text += line + "\n";
    if (moreFailures > 0) text += regmidi::Text(TMsg::MoreFailures, {std::to_string(moreFailures)}) + "\n";
    // Each line was added with a newline; this takes off the last one. The text cannot be empty
    // here, as failures is not.
    text.pop_back();
    present_(Title, text);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // A drag without local files, or during a batch, is not accepted, so Qt shows it as refused.
    if (!busy_ && !LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (!busy_ && !LocalPaths(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::vector<std::string> paths = LocalPaths(event->mimeData());
    if (busy_ || paths.empty()) return;
    event->acceptProposedAction();
    // Calls ConvertBatch directly, not ConvertChosen, so even a single dropped file is reported
    // with the batch's counts.
    Guarded([this, &paths] { ConvertBatch(paths); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    // ConvertBatch may be further up the call stack, waiting in processEvents and still using the
    // form's members, so the window must stay until it has returned.
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

namespace regmidi::ui {

// Printed by main exactly as it stands, so the text brings its own final newline.
const char* const kHelpText =
    "Usage: regmidi [options] [FILE...]\n"
    "Opens the REGMIDI dialog, which converts register logs (.rgl) and VGM rips (.vgm, .vgz)\n"
    "into Standard MIDI Files. Each FILE given is converted at once with the dialog's settings,\n"
    "beside itself, and the status line shows the result: one file as one chosen with the\n"
    "file button, several files, folders (with their subfolders) and zip packs as a drop.\n"
    "\n"
    "Options:\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "  --             take every argument after it as a FILE\n"
    "Qt's own options (such as -platform NAME and -display DISPLAY) are taken as well.\n";

const char* const kVersionText = "regmidi 1.0a\n";

// An empty name means there is no configuration folder; AsHeardSetting takes it as no settings
// file.
std::string SettingsFileName() {
    const std::string folder = ConfigFolder();
    return folder.empty() ? std::string() : folder + "regmidi.ini";
}

// Opens the file afresh on each call, so an edit takes effect at the next conversion. A missing
// file or key means false.
bool AsHeardSetting() {
    const std::string file = SettingsFileName();
    if (file.empty() || !regmidi::FileExists(file)) return false;
    const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        throw regmidi::Exception("the settings file " + file + " cannot be read as an INI file");
    }
    // Spaces and case do not count: " True " reads as true. Any other word, such as yes, throws
    // below, so a mistyped value is reported and not taken for the default.
    const QString value = settings.value("conversion/as-heard", "false").toString().trimmed().toLower();
    if (value == "true" || value == "1") return true;
    if (value == "false" || value == "0") return false;
    throw regmidi::Exception("the settings file " + file + " gives as-heard \"" + value.toStdString() +
                             "\"; true or false is expected");
}

// Reads from left to right, and the first help, version or unknown option ends the reading:
// "--help --bad" is Help, "--bad --help" is Error.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    bool options = true;
    for (const std::string& argument : arguments) {
        // Only the first "--" is a switch. After it everything is a file, so "-- -x.rgl --" gives
        // the files "-x.rgl" and "--".
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            line.Action = TCommandLine::TAction::Help;
            return line;
        } else if (options && argument == "--version") {
            line.Action = TCommandLine::TAction::Version;
            return line;
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            line.Action = TCommandLine::TAction::Error;
            line.Message = "unknown option " + argument;
            // An error drops the files gathered so far, whereas Help and Version leave them in the
            // list.
            line.Files.clear();
            return line;
        } else {
            line.Files.push_back(argument);
        }
    }
    return line;
}

}  // namespace regmidi::ui
