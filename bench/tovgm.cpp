// Writes the VGM form of a register log: rgl_tovgm IN.rgl OUT.vgm
#include <cstdio>
#include <exception>
#include <iostream>
#include <vector>

#include "bench/VgmForm.h"
#include "platform/Platform.h"
#include "tests/FileSupport.h"

// Loads and converts the log wholly in memory before writing, so an exception from either step
// ends with status 1 before OUT.vgm is touched; a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: rgl_tovgm IN.rgl OUT.vgm\n";
        return 2;
    }
    try {
        const std::vector<std::uint8_t> vgm = regmidi::bench::VgmFormOf(regmidi::test::LoadFile(argv[1]));
        regmidi::test::WriteFileSafely(argv[2], vgm);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
