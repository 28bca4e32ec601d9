// The command line: rgl2mid [options] PATH...
#pragma once

#include <ostream>

namespace regmidi {

// What standard error is: on a terminal a progress line is redrawn there while more
// than one input converts.
struct TTerminal {
    bool ErrIsTerminal = false;
    int Columns = 80;  // the terminal's width; the progress line stays narrower
};

// Converts each PATH (a file, a folder's files, a zip pack's members). Prints one line
// "IN -> OUT.mid" (" + OUT.vm3" in extra mode) on out per converted input, in the
// order of the inputs, and "IN: message" on err per failure or notice; after more
// than one input a summary on err. Exit status 0 when every input converted, 1 when
// any was refused or failed, 2 for a usage error.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const TTerminal& terminal);

}  // namespace regmidi
