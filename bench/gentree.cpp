// Writes the batch benchmark's input: a soundtrack collection of register logs, VGM and
// VGZ files in folders, and one zip pack of VGZ files.
//   rgl_gentree DIR [FILES [MEMBERS [SIZES]]]   (default 1000 files, 200 members, spread)
// Files go into DIR/tree/gameNN/discN/, the pack is DIR/pack.zip. SIZES "spread": evenly
// on a log scale from 50 KB to 2 MB; "real": as a real collection's, 48 KB to 775 KB
// with most files small (median about 60 KB). A VGZ's size is that before compression.
// Every file is a log of its own seed, so no two are alike.
#include <zip.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/LogGenerator.h"
#include "bench/VgmForm.h"
#include "examples/VgmWriter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Sizes { Spread, Real };

// The size of file i of count, the order shuffled by a multiplicative step so that big
// and small files mix in every folder. Spread: 50 KB x 40^u for u = slot / count.
// Real: 48 KB x (775 / 48)^(u^3.64), u = slot / (count - 1): the median file (u = 0.5)
// is 60 KB, a tenth of them are above 240 KB, the largest 775 KB.
std::size_t SizeOf(std::size_t i, std::size_t count, Sizes sizes) {
    const std::size_t slot = (i * 389) % count;
    if (sizes == Sizes::Spread) {
        return static_cast<std::size_t>(50.0 * 1024 * std::pow(40.0, static_cast<double>(slot) / static_cast<double>(count)));
    }
    constexpr double kSmallest = 48.0 * 1024, kLargest = 775.0 * 1024, kSkew = 3.64;
    const double u = count > 1 ? static_cast<double>(slot) / static_cast<double>(count - 1) : 0.0;
    return static_cast<std::size_t>(kSmallest * std::pow(kLargest / kSmallest, std::pow(u, kSkew)));
}

// A log of the profile: dense for the spread sizes, music (shaped like real music) for
// the real ones.
Bytes Log(std::size_t seed, std::size_t size, Sizes sizes) {
    Bytes log;
    const auto profile = sizes == Sizes::Real ? regmidi::bench::Profile::Music : regmidi::bench::Profile::Dense;
    regmidi::bench::LogGenerator(profile, 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull)).Generate(log, size);
    return log;
}

// Input i in its kind: a log, a VGM of about the size, or a VGZ of such a VGM.
Bytes Input(std::size_t i, std::size_t size, int kind, Sizes sizes) {
    if (kind == 0) return Log(i, size, sizes);
    // The VGM form of a log is longer: half again for the dense profile, a quarter for music.
    const double logPart = sizes == Sizes::Real ? 0.79 : 2.0 / 3.0;
    const Bytes vgm = regmidi::bench::VgmFormOf(Log(i, static_cast<std::size_t>(static_cast<double>(size) * logPart), sizes));
    if (kind == 1) return vgm;
    const Bytes vgz = regmidi::Gzip(vgm, Z_DEFAULT_COMPRESSION);  // the level rippers' tools write
    if (sizes == Sizes::Spread) return vgz;
    // Real sizes are the files' own: the VGM made larger by what compression takes away.
    const double ratio = static_cast<double>(vgz.size()) / static_cast<double>(vgm.size());
    const auto inflated = static_cast<std::size_t>(static_cast<double>(size) * logPart / ratio);
    return regmidi::Gzip(regmidi::bench::VgmFormOf(Log(i, inflated, sizes)), Z_DEFAULT_COMPRESSION);
}

void Write(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 5) {
        std::cerr << "usage: rgl_gentree DIR [FILES [MEMBERS [spread|real]]]\n";
        return 2;
    }
    const std::string sizeName = argc > 4 ? argv[4] : "spread";
    if (sizeName != "spread" && sizeName != "real") {
        std::cerr << "rgl_gentree: SIZES is spread or real\n";
        return 2;
    }
    const Sizes sizes = sizeName == "real" ? Sizes::Real : Sizes::Spread;
    const std::filesystem::path dir = argv[1];
    const std::size_t files = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1000;
    const std::size_t members = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 200;
    if (files == 0) {
        std::cerr << "rgl_gentree: FILES must be at least 1\n";
        return 2;
    }
    try {
        static constexpr const char* kExtensions[] = {".rgl", ".vgm", ".vgz"};
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < files; ++i) {
            const int kind = static_cast<int>(i % 3);
            char name[64];
            std::snprintf(name, sizeof name, "game%02zu/disc%zu/track%03zu%s", i / 40, (i / 20) % 2 + 1, i,
                          kExtensions[kind]);
            const Bytes bytes = Input(i, SizeOf(i, files, sizes), kind, sizes);
            total += bytes.size();
            Write(dir / "tree" / name, bytes);
        }

        if (members > 0) {
            // The members' bytes stay alive until the archive is closed.
            std::vector<Bytes> held;
            held.reserve(members);
            int code = 0;
            const std::string pack = (dir / "pack.zip").string();
            struct Discard {
                void operator()(zip_t* z) const { zip_discard(z); }
            };
            std::unique_ptr<zip_t, Discard> owned(zip_open(pack.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code));
            if (!owned) throw std::runtime_error("cannot create " + pack);
            zip_t* archive = owned.get();
            for (std::size_t m = 0; m < members; ++m) {
                held.push_back(Input(files + m, SizeOf(m, members, sizes), 2, sizes));
                total += held.back().size();
                char name[64];
                std::snprintf(name, sizeof name, "Game/%s/%03zu Track.vgz", m % 2 == 0 ? "Stage" : "Boss", m);
                zip_source_t* source = zip_source_buffer(archive, held.back().data(), held.back().size(), 0);
                const zip_int64_t index = source == nullptr ? -1 : zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
                if (index < 0 || zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
                    throw std::runtime_error(std::string("cannot add to the pack: ") + zip_strerror(archive));
                }
            }
            if (zip_close(archive) != 0) throw std::runtime_error(std::string("cannot write the pack: ") + zip_strerror(archive));
            owned.release();  // closed
        }
        std::printf("%zu files and %zu pack members, %.1f MB\n", files, members, static_cast<double>(total) / 1e6);
    } catch (const std::exception& e) {
        std::cerr << "rgl_gentree: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
