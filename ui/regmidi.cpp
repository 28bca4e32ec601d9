// The program start: the command line, the application, the dialog as its main window,
// the files given converted once it shows, the message loop.
#include <QApplication>
#include <QTimer>

#include <iostream>
#include <string>
#include <vector>

#include "ui/rgl_main.h"

namespace {

using regmidi::ui::TCommandLine;

TCommandLine Arguments(int argc, char** argv) {
    return regmidi::ui::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
}

// Prints what --help or --version asks for; false for any other command line.
bool Answered(const TCommandLine& line) {
    if (line.Action == TCommandLine::TAction::Help) {
        std::cout << regmidi::ui::kHelpText;
        return true;
    }
    if (line.Action == TCommandLine::TAction::Version) {
        std::cout << regmidi::ui::kVersionText;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // --help and --version answer before the application starts, so they need no display.
    if (Answered(Arguments(argc, argv))) return 0;
    QApplication application(argc, argv);
    // The application has taken its own options out of argv; the rest are ours, the file
    // names byte for byte as given.
    const TCommandLine line = Arguments(argc, argv);
    if (Answered(line)) return 0;
    if (line.Action == TCommandLine::TAction::Error) {
        std::cerr << "regmidi: " << line.Message << "\nTry 'regmidi --help'.\n";
        return 2;
    }

    TForm1 form;
    Form1 = &form;
    form.show();
    if (!line.Files.empty()) QTimer::singleShot(0, &form, [&form, &line] { form.OpenFiles(line.Files); });
    const int status = application.exec();
    Form1 = nullptr;
    return status;
}
