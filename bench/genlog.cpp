// Writes a benchmark register log: rgl_genlog MEGABYTES OUT.rgl
#include <cstdlib>
#include <exception>
#include <iostream>

#include "bench/LogGenerator.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::atoi(argv[1]) <= 0) {
        std::cerr << "usage: rgl_genlog MEGABYTES OUT.rgl\n";
        return 2;
    }
    try {
        regmidi::bench::WriteLog(argv[2], static_cast<std::size_t>(std::atoi(argv[1])) << 20);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
