// What the dialog needs of an application object: its title, and the one handler
// that shows every exception leaving an event handler in an error box.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace regmidi::ui {

// The title of the program: the executable's name without its folder and without
// anything from its first ".", every letter after the first in lower case.
std::string ApplicationTitle(const std::string& executablePath);

// The text of the error box: the message with "." added when its last byte sorts
// after ".".
std::string ErrorBoxText(const std::string& message);

// Shows an error box: caption, text.
using ErrorPresenter = std::function<void(const std::string& caption, const std::string& text)>;

// The modal error box with the stop icon and one OK button.
void ShowErrorBox(const std::string& caption, const std::string& text);

// Runs an event handler; an exception that leaves it is shown through present with
// the application title as caption, and the program goes on.
void RunHandler(const std::function<void()>& handler, const std::string& title, const ErrorPresenter& present);

}  // namespace regmidi::ui
