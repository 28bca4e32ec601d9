// Writes a benchmark VGM of a YM2612 and an SN76489 and prints its shape:
// rgl_genmd dac|fm MEGABYTES OUT.vgm (dac: with the DAC's drums; fm: FM, PSG and waits only)
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "bench/LogGenerator.h"
#include "bench/MegaDriveGenerator.h"

int main(int argc, char** argv) {
    const bool known = argc == 4 && (std::strcmp(argv[1], "dac") == 0 || std::strcmp(argv[1], "fm") == 0);
    const double megabytes = known ? std::atof(argv[2]) : 0;  // MiB; fractions allowed
    if (!known || megabytes <= 0) {
        std::cerr << "usage: rgl_genmd dac|fm MEGABYTES OUT.vgm\n";
        return 2;
    }
    try {
        regmidi::bench::MegaDriveShape shape;
        const auto vgm = regmidi::bench::MegaDriveGenerator(std::strcmp(argv[1], "dac") == 0)
                             .Generate(static_cast<std::size_t>(megabytes * 1048576), shape);
        regmidi::bench::WriteLog(argv[3], vgm);
        const double frames = static_cast<double>(shape.frames);
        std::cout << argv[3] << " (YM2612 + SN76489, " << argv[1] << "): " << shape.frames << " frames, "
                  << static_cast<double>(shape.bytes) / frames << " bytes, "
                  << static_cast<double>(shape.fmWrites) / frames << " FM writes, "
                  << static_cast<double>(shape.psgWrites) / frames << " PSG bytes, "
                  << static_cast<double>(shape.dacWrites) / frames << " DAC bytes and "
                  << static_cast<double>(shape.waits) / frames << " other waits a frame; the DAC plays in "
                  << 100 * static_cast<double>(shape.dacFrames) / frames << "% of the frames\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
