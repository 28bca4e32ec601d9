// Writes a benchmark register log and prints its shape: rgl_genlog dense|music MEGABYTES OUT.rgl
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "bench/LogGenerator.h"

// Builds the whole log in memory, saves it, and then measures that same buffer, so the printed
// averages describe the bytes handed to WriteLog. Bad arguments end with status 2, an exception
// with 1.
int main(int argc, char** argv) {
    using regmidi::bench::Profile;
    const bool known = argc == 4 && (std::strcmp(argv[1], "dense") == 0 || std::strcmp(argv[1], "music") == 0);
    // The argument count is settled first, so argv[2] is read only when it exists. atoi gives 0
    // for text without a leading number, so "abc" is refused like "0", while "3x" passes as 3.
    if (!known || std::atoi(argv[2]) <= 0) {
        std::cerr << "usage: rgl_genlog dense|music MEGABYTES OUT.rgl\n";
        return 2;
    }
    const Profile profile = std::strcmp(argv[1], "dense") == 0 ? Profile::Dense : Profile::Music;
    try {
        // The shift turns MiB into bytes: 3 becomes 3145728.
        const auto log = regmidi::bench::MakeLog(profile, static_cast<std::size_t>(std::atoi(argv[2])) << 20);
        regmidi::bench::WriteLog(argv[3], log);
        const auto shape = regmidi::bench::LogShape::Of(log);
        const double frames = static_cast<double>(shape.frames);
        std::cout << argv[3] << " (" << argv[1] << "): " << shape.frames << " frames, "
                  << static_cast<double>(shape.bytes) / frames << " bytes, "
                  << static_cast<double>(shape.fmRecords) / frames << " FM records and "
                  << static_cast<double>(shape.psgRecords) / frames << " PSG records a frame\n"
                  << "  channels written in a frame:";
        // The index k is itself the channel count; counts that no frame has are left out.
        for (std::size_t k = 0; k < shape.framesByChannelsWritten.size(); ++k) {
            const double share = static_cast<double>(shape.framesByChannelsWritten[k]) / frames;
            if (share > 0) std::cout << ' ' << k << ": " << 100 * share << '%';
        }
        std::cout << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
