// Writes the fuzz seeds of tests/fuzz/Seeds.h into a folder: make_fuzz_seeds FOLDER
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "tests/fuzz/Seeds.h"

// Turns each seed into one file named after it, stopping at the first failure with status 1 and
// leaving earlier files in place; a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    try {
        for (const regmidi::fuzz::TSeed& seed : regmidi::fuzz::FuzzSeeds()) {
            const std::string path = std::string(argv[1]) + "/" + seed.Name;
            // The stream creates no folders, so FOLDER must already exist; a file of the same name
            // is replaced.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(seed.Bytes.data()), static_cast<std::streamsize>(seed.Bytes.size()));
            // Closing flushes the buffer, so the one test below catches a failed open, write or
            // flush.
            out.close();
            if (!out) {
                std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
