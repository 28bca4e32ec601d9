// The fuzz mutator over the fuzz seeds: the same seed makes the same output, its changes
// keep a VGM's commands whole and its offsets right, it stays in bounds on damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>

#include "engine/ChipTable.h"
#include "examples/VgmWriter.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/Seeds.h"
#include "tests/fuzz/VgmMutator.h"

namespace regmidi::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxSize = 16384;

// A stand-in for libFuzzer's byte mutation: one byte changed, in bounds.
std::size_t FlipByte(std::uint8_t* data, std::size_t size, std::size_t maxSize) {
    if (size == 0) return 0;
    const std::size_t n = std::min(size, maxSize);
    data[n / 2] ^= 0x5A;
    return n;
}

Bytes File(const Bytes& input) { return Bytes(input.begin() + kSettingBytes, input.end()); }

std::uint32_t Le32(const Bytes& f, std::size_t at) {
    return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t{f[at + 3]} << 24;
}

// A command's length in bytes as the format lists them; 0: none known.
std::size_t FormatLength(std::uint8_t c, std::uint32_t version) {
    if (c >= 0x40 && c <= 0x4E) return version < 0x160 ? 2 : 3;
    if ((c >= 0x30 && c <= 0x3F) || c == 0x4F || c == 0x50 || c == 0x94) return 2;
    if ((c >= 0x51 && c <= 0x5F) || c == 0x61 || (c >= 0xA0 && c <= 0xBF)) return 3;
    if (c == 0x62 || c == 0x63 || c == 0x66 || (c >= 0x70 && c <= 0x8F)) return 1;
    if (c == 0x90 || c == 0x91 || c == 0x95 || c >= 0xE0) return 5;
    if (c >= 0xC0 && c <= 0xDF) return 4;
    switch (c) {
        case 0x67: return 7;
        case 0x68: return 12;
        case 0x92: return 6;
        case 0x93: return 11;
        default: return 0;
    }
}

// The offsets of the commands a reader walks by the format's lengths, and whether they
// end at a 0x66, at the tag or at the end of the file.
std::pair<std::vector<std::size_t>, bool> ReaderWalk(const Bytes& f, std::size_t limit) {
    const std::uint32_t version = Le32(f, 0x08);
    std::size_t p = version >= 0x150 && Le32(f, 0x34) != 0 ? 0x34 + Le32(f, 0x34) : 0x40;
    std::vector<std::size_t> commands;
    while (p < limit && f[p] != 0x66) {
        std::size_t length = FormatLength(f[p], version);
        if (length == 0 || limit - p < length) return {commands, false};
        if (f[p] == 0x67) length += Le32(f, p + 3) & 0x7FFFFFFF;
        if (length > limit - p) return {commands, false};
        commands.push_back(p);
        p += length;
    }
    return {commands, p <= limit};
}

// What a changed VGM must still be: commands followed to a 0x66 or the tag, the end of
// file offset right, the tag where the offset says, the loop on a command (or past the
// end of the commands, when a 0x66 went in before it).
void ExpectWhole(const Bytes& f, bool tagged, const std::string& what) {
    const std::optional<TVgmLayout> l = ParseVgm(f);
    ASSERT_TRUE(l.has_value()) << what;
    const auto [commands, whole] = ReaderWalk(f, l->Limit);
    EXPECT_TRUE(whole) << what << ": stopped at " << l->End;
    EXPECT_EQ(commands, l->Commands) << what;
    EXPECT_EQ(Le32(f, 0x04), f.size() - 0x04) << what;
    if (tagged) {
        const std::size_t tag = 0x14 + Le32(f, 0x14);
        ASSERT_LE(tag + 4, f.size()) << what;
        EXPECT_EQ(std::memcmp(&f[tag], "Gd3 ", 4), 0) << what;
    }
    if (const std::uint32_t loop = Le32(f, 0x1C); loop != 0) {
        const std::size_t at = 0x1C + std::size_t{loop};
        const bool boundary = at >= l->End || std::find(commands.begin(), commands.end(), at) != commands.end();
        EXPECT_TRUE(boundary) << what << ": loop at " << at;
    }
}

// The mutator's clock fields are those of the chip table, for the chips it has.
TEST(FuzzMutator, ClockFieldsAgreeWithTheChipTable) {
    for (const TChipRow& row : ChipTable()) {
        const auto chips = FuzzChips();
        const auto it = std::find_if(chips.begin(), chips.end(), [&](const TFuzzChip& c) { return c.Id == row.Id; });
        ASSERT_NE(it, chips.end()) << row.Name();
        EXPECT_EQ(it->ClockField, row.Vgm().ClockOffset) << row.Name();
        EXPECT_EQ(it->Version, row.Vgm().ClockVersion) << row.Name();
    }
}

TEST(FuzzMutator, SeedsParseToTheirEnd) {
    const std::vector<TSeed> seeds = FuzzSeeds();
    ASSERT_GE(seeds.size(), 20u);
    for (const TSeed& s : seeds) {
        ASSERT_LE(s.Bytes.size(), 8192u) << s.Name;
        const std::optional<TVgmLayout> l = ParseVgm(File(s.Bytes));
        ASSERT_TRUE(l.has_value()) << s.Name;
        EXPECT_TRUE(l->Clean) << s.Name;
        EXPECT_EQ(File(s.Bytes)[l->End], 0x66) << s.Name;
    }
}

TEST(FuzzMutator, TheSameSeedMakesTheSameOutput) {
    for (const TSeed& s : FuzzSeeds()) {
        for (std::uint32_t seed = 0; seed < 20; ++seed) {
            Bytes a = s.Bytes, b = s.Bytes;
            TMutator(seed, FlipByte).Mutate(a, kMaxSize);
            TMutator(seed, FlipByte).Mutate(b, kMaxSize);
            ASSERT_EQ(a, b) << s.Name << " seed " << seed;
        }
    }
}

// Every kind of change made over the seeds keeps the commands whole; the byte mutation
// and the settings are used now and then, the rest of the time the structure.
TEST(FuzzMutator, ChangesKeepCommandsWhole) {
    std::map<TMutation, int> kinds;
    for (const TSeed& s : FuzzSeeds()) {
        const bool tagged = Le32(File(s.Bytes), 0x14) != 0;
        Bytes input = s.Bytes;
        for (std::uint32_t seed = 0; seed < 300; ++seed) {
            Bytes out = input;
            const TMutation m = TMutator(seed, FlipByte).Mutate(out, kMaxSize);
            ++kinds[m];
            ASSERT_LE(out.size(), kMaxSize);
            const std::string what = s.Name + " seed " + std::to_string(seed);
            if (m == TMutation::Vgm) {
                ASSERT_NO_FATAL_FAILURE(ExpectWhole(File(out), tagged, what));
                ASSERT_TRUE(std::equal(input.begin(), input.begin() + kSettingBytes, out.begin())) << what;
                input = out;  // mutations pile up
            } else if (m == TMutation::VgmDamaged) {
                const std::optional<TVgmLayout> l = ParseVgm(File(out));
                ASSERT_TRUE(l.has_value()) << what;
                EXPECT_TRUE(!l->Clean || l->End == out.size() - kSettingBytes) << what;  // broken, or cut at its end
            } else if (m == TMutation::Gzip) {
                EXPECT_EQ(out[kSettingBytes], 0x1F) << what;
            } else {
                EXPECT_TRUE(m == TMutation::Bytes || m == TMutation::Settings) << what;
            }
        }
    }
    int total = 0;
    for (const auto& [kind, n] : kinds) total += n;
    EXPECT_GT(kinds[TMutation::Vgm], total * 3 / 4);
    EXPECT_GT(kinds[TMutation::VgmDamaged], 0);
    EXPECT_GT(kinds[TMutation::Bytes], 0);
    EXPECT_GT(kinds[TMutation::Settings], 0);
    EXPECT_GT(kinds[TMutation::Gzip], 0);
}

// Mutations reach writes of every chip of the table: a seed of one chip grows writes of
// others (with their clocks), a second chip's, and data blocks and streams.
TEST(FuzzMutator, ChangesAddWritesOfEveryChip) {
    const std::vector<TSeed> seeds = FuzzSeeds();
    Bytes input = seeds.front().Bytes;
    std::vector<bool> seen(256, false);
    for (std::uint32_t seed = 0; seed < 3000; ++seed) {
        Bytes out = input;
        if (TMutator(seed, FlipByte).Mutate(out, kMaxSize) != TMutation::Vgm) continue;
        const Bytes f = File(out);
        const std::optional<TVgmLayout> l = ParseVgm(f);
        for (std::size_t at : l->Commands) seen[f[at]] = true;
        if (seed % 16 == 0) input = seeds.front().Bytes;  // from the seed again now and then
        else input = out;
    }
    for (int c : {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5E, 0x5F, 0xA0, 0xA1,
                  0xB3, 0xB4, 0xB9, 0xD2, 0x67, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0xE0, 0x61, 0x62, 0x63}) {
        EXPECT_TRUE(seen[static_cast<std::size_t>(c)]) << std::hex << c;
    }
}

TEST(FuzzMutator, CrossOverSplicesAtCommandBoundaries) {
    const std::vector<TSeed> seeds = FuzzSeeds();
    int spliced = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const TSeed& a = seeds[i];
        const TSeed& b = seeds[(i + 7) % seeds.size()];
        const bool tagged = Le32(File(a.Bytes), 0x14) != 0;
        for (std::uint32_t seed = 0; seed < 40; ++seed) {
            Bytes out;
            const TMutation m = TMutator(seed, FlipByte).CrossOver(a.Bytes, b.Bytes, out, kMaxSize);
            if (m != TMutation::Vgm) continue;
            ++spliced;
            ASSERT_LE(out.size(), kMaxSize);
            ASSERT_NO_FATAL_FAILURE(ExpectWhole(File(out), tagged, a.Name + " + " + b.Name + " seed " + std::to_string(seed)));
        }
    }
    EXPECT_GT(spliced, static_cast<int>(seeds.size()) * 30);
    // A VGM and a register log are not spliced.
    Bytes log(3 + 256, 0);
    log[3] = 'R', log[4] = 'G', log[5] = 'L';
    Bytes out;
    EXPECT_EQ(TMutator(1, FlipByte).CrossOver(seeds.front().Bytes, log, out, kMaxSize), TMutation::None);
}

// A .vgz is changed in its plain form and mostly compressed again; a register log record
// by record, its records staying whole.
TEST(FuzzMutator, GzipAndRegisterLogs) {
    const TSeed s = FuzzSeeds().front();
    const Bytes plain = File(s.Bytes);
    Bytes packed(s.Bytes.begin(), s.Bytes.begin() + kSettingBytes);
    const Bytes z = Gzip(plain);
    packed.insert(packed.end(), z.begin(), z.end());
    int gzip = 0, vgm = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        Bytes out = packed;
        const TMutation m = TMutator(seed, FlipByte).Mutate(out, kMaxSize);
        if (m == TMutation::Gzip) ++gzip;
        if (m == TMutation::Vgm) {
            ++vgm;
            ASSERT_NO_FATAL_FAILURE(ExpectWhole(File(out), false, "seed " + std::to_string(seed)));
        }
    }
    EXPECT_GT(gzip, 100);
    EXPECT_GT(vgm, 10);

    Bytes log{0, 0, 0xBF, 'R', 'G', 'L'};
    log.resize(3 + 256, 0);
    for (int i = 0; i < 50; ++i) log.insert(log.end(), {0x7F, 0x60, 0x03, 0x02, 0x0F, 0x03, 0x01, 0x00});
    int rgl = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        Bytes out = log;
        if (TMutator(seed, FlipByte).Mutate(out, kMaxSize) != TMutation::Rgl) continue;
        ++rgl;
        // Whole records: 4 bytes when the second is 2, else 2; the mutator sees them so.
        const Bytes f = File(out);
        std::vector<std::size_t> records;
        std::size_t p = 256;
        for (; f.size() - p >= 2; p += f[p + 1] == 2 ? 4 : 2) records.push_back(p);
        EXPECT_EQ(p, f.size()) << "seed " << seed;
        EXPECT_EQ(ParseRgl(f)->Records, records) << "seed " << seed;
    }
    EXPECT_GT(rgl, 100);
}

// Damaged inputs: every cut of a seed, plain and compressed, and damaged lengths, go
// through the mutator and the cross-over without reading out of bounds (the sanitizer
// build checks) and within the size allowed.
TEST(FuzzMutator, DamagedInputsStayInBounds) {
    const std::vector<TSeed> seeds = FuzzSeeds();
    const Bytes& full = seeds[1].Bytes;
    Bytes zipped(full.begin(), full.begin() + kSettingBytes);  // the same file compressed
    const Bytes z = Gzip(File(full));
    zipped.insert(zipped.end(), z.begin(), z.end());
    for (const Bytes* whole : {&full, static_cast<const Bytes*>(&zipped)}) {
        for (std::size_t n = 0; n <= whole->size(); n += 1 + n / 64) {
            const Bytes cut(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(n));
            for (std::uint32_t seed = 0; seed < 8; ++seed) {
                Bytes out = cut;
                TMutator(seed, FlipByte).Mutate(out, std::max<std::size_t>(n, 300));
                ASSERT_LE(out.size(), std::max<std::size_t>(n, 300));
                Bytes spliced;
                TMutator(seed, FlipByte).CrossOver(cut, full, spliced, kMaxSize);
                TMutator(seed, FlipByte).CrossOver(full, cut, spliced, kMaxSize);
            }
        }
    }
    // A data offset past the end, a data block longer than the file, a data offset of
    // 0xFFFFFFFF.
    for (const auto& [offset, value] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {0x34, 0x1000}, {0x34, 0xFFFFFFFF}, {0x14, 0xFFFFFFF0}, {0x1C, 0xFFFFFFF0}}) {
        VgmWriter v;
        v.Ym2151(3579545).Field32(static_cast<std::uint32_t>(offset), value).Raw({0x54, 0x08, 0x78, 0x67, 0x66, 0x00, 0xFF, 0xFF, 0x00, 0x00});
        Bytes input{0, 0, 0xBF};
        const Bytes f = v.Bytes();
        input.insert(input.end(), f.begin(), f.end());
        for (std::uint32_t seed = 0; seed < 200; ++seed) {
            Bytes out = input;
            TMutator(seed, FlipByte).Mutate(out, kMaxSize);
            ASSERT_LE(out.size(), kMaxSize);
        }
    }
}

}  // namespace
}  // namespace regmidi::fuzz
