// The command line: rgl2mid [options] PATH...
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace regmidi {

// What the standard streams are: on a terminal a progress line is redrawn on standard
// error while more than one input converts; the path "-" reads Input.
struct TTerminal {
    bool ErrIsTerminal = false;
    int Columns = 80;  // the terminal's width; the progress line stays narrower
    std::istream* Input = nullptr;  // standard input; null: "-" is a file of that name
};

// Converts each PATH (a file, a folder's files, a zip pack's members, "-" standard
// input). Prints one line "IN -> OUT.mid" (" + OUT.vm3" in extra mode) on out per
// converted input, in the order of the inputs, and "IN: message" on err per failure or
// notice; after more than one input a summary on err. With --stdout the MIDI file of
// the one input goes to out instead, and nothing else. Exit status 0 when every input
// converted, 1 when any was refused or failed, 2 for a usage error.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const TTerminal& terminal);

// One option as --help lists it.
struct TOptionHelp {
    std::vector<std::string> Names;  // "-o", "--output-dir"
    std::string Value;               // the name of its value ("DIR"); empty for a flag
    std::string Text;
};

// The command line as --help shows it, read from the definition that parsing uses: the
// manual page and the shell completion are made from it.
struct TCliHelp {
    std::string Summary;   // the first line of --help
    std::string Version;   // the line --version prints
    std::string PathName;  // the name of the operands ("PATH")
    std::string PathText;
    std::vector<TOptionHelp> Options;  // in the order of --help
};
// In the language of the messages, or in the one given (the manual page's English).
TCliHelp CliHelp();
TCliHelp CliHelp(TLanguage language);

}  // namespace regmidi
