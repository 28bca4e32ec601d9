/*
 * Reports exceptions from event handlers: RunHandler catches one, ErrorBoxText finishes its
 * message, and the caller's presenter displays it.
 */
#include "ui/Application.h"

#include <QMessageBox>
#include <QString>

#include <cctype>

namespace regmidi::ui {

std::string ApplicationTitle(const std::string& executablePath) {
    // Without a slash, npos + 1 wraps to 0 and the whole string is kept.
    std::string name = executablePath.substr(executablePath.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (std::size_t i = 1; i < name.size(); ++i) {
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    return name;
}

std::string ErrorBoxText(const std::string& message) {
    // Unsigned, so bytes above 127, as in a final UTF-8 "é", also sort after ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

void ShowErrorBox(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok);
    // Blocks until the user closes the box.
    box.exec();
}

void RunHandler(const std::function<void()>& handler, const std::string& title, const ErrorPresenter& present) {
    try {
        handler();
    } catch (const std::exception& e) {
        present(title, ErrorBoxText(e.what()));
    }
}

}  // namespace regmidi::ui
