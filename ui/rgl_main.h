// The main dialog: the three conversion settings, the button that picks register logs
// and converts them at once, the status line, and files, folders and packs dropped on
// the window or given on the command line converted as a batch.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/rglUnit.h"
#include "ui/Application.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TEdit;
class TUpDown;

// The file-open dialog: a first filter entry of every kind the converter reads, then
// each kind; one or more existing files, the file chosen first last time preselected.
class TOpenDialog {
public:
    // Shows the chooser; the answer is the chosen paths, none when cancelled.
    using Chooser = std::function<std::vector<std::string>(const std::string& lastFile)>;

    explicit TOpenDialog(QWidget* owner);
    // Shows the dialog modally; true when files were chosen (then FileNames holds them,
    // FileName the first).
    bool Execute();
    // Replaces the modal dialog, for tests.
    void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    std::string FileName;  // the first file chosen last time, empty at first
    std::vector<std::string> FileNames;  // the files chosen last time
    // All supported files first, then register logs, VGM rips (plain and compressed) and
    // zip packs, in the language of the texts.
    static std::string Filter();

private:
    std::vector<std::string> ShowModal(const std::string& lastFile);
    QWidget* owner_;
    Chooser chooser_;
};

class TForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* Button1;
    TEdit* Edit1;  // the status line: its whole text is WholeText(), shown elided to fit
    TOpenDialog OpenDialog1;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    TUpDown* UpDown1;
    TEdit* Edit2;
    QLabel* Label1;
    QPushButton* Button2;
    std::unique_ptr<regmidi::TrglFormat> Format;

    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void UpDown1Click();
    void Button2Click();
    // Converts files, folders (with their subfolders) and packs as the command line does,
    // outputs beside the inputs, on every core; the status line counts the converted and
    // the failed, and the failures are listed in one error box at the end. What is
    // dropped on the window comes here.
    void ConvertBatch(const std::vector<std::string>& paths);
    // What the program was given on its command line, converted when the dialog opens:
    // one file as one chosen with the file button, several, folders and packs as a drop.
    // Errors go where an event handler's go.
    void OpenFiles(const std::vector<std::string>& paths);
    // True while a batch converts: drops, the file button and closing wait.
    bool Busy() const { return busy_; }

    // Where exceptions that leave an event handler are shown (the error box by default).
    void SetErrorPresenter(regmidi::ui::ErrorPresenter present) { present_ = std::move(present); }
    // The caption of error boxes.
    std::string Title;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The chosen files converted: one file alone, the rest as a batch.
    void ConvertChosen(const std::vector<std::string>& paths);
    // The settings of a conversion as the dialog's controls give them.
    regmidi::TConversionSettings ChosenSettings() const;
    // The status line's text, elided in the middle where it does not fit, with the whole
    // of it as the tip (a path may be long).
    void Status(const QString& text);
    void Guarded(void (TForm1::*handler)());
    void Guarded(const std::function<void()>& handler);
    regmidi::ui::ErrorPresenter present_;
    bool centred_ = false;
    bool busy_ = false;
};

// The dialog of the running program.
extern TForm1* Form1;

namespace regmidi::ui {

// The program's command line: regmidi [--help | --version | [--] FILE...], after the
// application has taken its own options out.
struct TCommandLine {
    enum class TAction { Open, Help, Version, Error };
    TAction Action = TAction::Open;
    std::vector<std::string> Files;  // Open: converted when the dialog opens, in this order
    std::string Message;             // Error: what is wrong
};
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);  // without the program's name

// The dialog's settings file (Qt's INI format): regmidi.ini in ConfigFolder(), by default
// ~/.config/regmidi/regmidi.ini. The dialog reads it at each conversion and never writes
// it; its layout stays as it is. Keys: [conversion] as-heard=true converts --as-heard.
std::string SettingsFileName();
bool AsHeardSetting();

// What --help and --version print.
extern const char* const kHelpText;
extern const char* const kVersionText;

}  // namespace regmidi::ui
