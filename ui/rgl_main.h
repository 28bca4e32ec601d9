// The main dialog: the three conversion settings, the button that picks a register log
// and converts it at once, and the status line.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/rglUnit.h"
#include "ui/Application.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TUpDown;

// The file-open dialog: one filter entry "RGL" for names ending in rgl, a single file
// that need not exist, the file chosen last preselected.
class TOpenDialog {
public:
    // Shows the chooser; the answer is the chosen path, nothing when cancelled.
    using Chooser = std::function<std::optional<std::string>(const std::string& lastFile)>;

    explicit TOpenDialog(QWidget* owner);
    // Shows the dialog modally; true when a file was chosen (then FileName holds it).
    bool Execute();
    // Replaces the modal dialog, for tests.
    void SetChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    std::string FileName;  // the file chosen last, empty at first
    // Register logs first, then VGM rips, plain and compressed.
    static constexpr const char* kFilter = "RGL (*rgl);;VGM (*.vgm *.vgz)";

private:
    std::optional<std::string> ShowModal(const std::string& lastFile);
    QWidget* owner_;
    Chooser chooser_;
};

class TForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* Button1;
    QLineEdit* Edit1;
    TOpenDialog OpenDialog1;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    TUpDown* UpDown1;
    QLineEdit* Edit2;
    QLabel* Label1;
    QPushButton* Button2;
    std::unique_ptr<regmidi::TrglFormat> Format;

    void FormCreate();
    void FormDestroy();
    void Button1Click();
    void UpDown1Click();
    void Button2Click();

    // Where exceptions that leave an event handler are shown (the error box by default).
    void SetErrorPresenter(regmidi::ui::ErrorPresenter present) { present_ = std::move(present); }
    // The caption of error boxes.
    std::string Title;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Guarded(void (TForm1::*handler)());
    regmidi::ui::ErrorPresenter present_;
    bool centred_ = false;
};

// The dialog of the running program.
extern TForm1* Form1;
