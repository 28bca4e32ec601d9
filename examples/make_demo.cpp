// Writes the example piece as a register log: make_demo OUT.rgl
#include <exception>
#include <iostream>

#include "examples/DemoSong.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_demo OUT.rgl\n";
        return 2;
    }
    try {
        regmidi::DemoSong().Save(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
