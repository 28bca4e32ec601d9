#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>

#include "cli/CliMain.h"

int main(int argc, char** argv) {
    regmidi::TTerminal terminal;
    terminal.ErrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    if (winsize size{}; terminal.ErrIsTerminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        terminal.Columns = size.ws_col;
    }
    terminal.Input = &std::cin;
    std::ios::sync_with_stdio(false);  // the streams' own buffers: MIDI bytes to a pipe in large writes
    return regmidi::RunCli(argc, argv, std::cout, std::cerr, terminal);
}
