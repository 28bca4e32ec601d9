// The command line: rgl2mid [options] FILE...
#pragma once

#include <ostream>

namespace regmidi {

// Converts each FILE beside itself. Exit status 0 when every file converted, 1 when
// any was refused or failed, 2 for a usage error.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace regmidi
