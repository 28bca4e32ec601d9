/*
 * Computes tone pitches in 1/10000 Hz with integers alone and fills per-clock tables of pitches
 * and their notes. PitchOf and PsgPitchOf hold the arithmetic; the table constructors run them
 * over each index, so a lookup and a direct computation agree. The Shared functions hand out
 * tables that stay in a static map.
 */
#include "engine/PitchTables.h"

#include <map>
#include <mutex>

#include "engine/Fields.h"

namespace regmidi {

namespace {

using u128 = unsigned __int128;

// x / d rounded to the nearest integer (no exact half arises for the decoders' pitches).
std::int64_t RoundedQuotient(u128 x, u128 d) { return static_cast<std::int64_t>((x + d / 2) / d); }

// The table of clock, built at its first use while fewer than kKeptTables are kept.
template <class Table, class Clock>
std::shared_ptr<const Table> SharedPitchTable(Clock clock) {
    // Each table type has its own map, lock and limit of eight. The lock is held while a table is
    // built, so two threads asking for the same new clock build it once.
    constexpr std::size_t kKeptTables = 8;
    static std::mutex guard;
    static std::map<Clock, std::shared_ptr<const Table>> tables;
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto found = tables.find(clock); found != tables.end()) return found->second;
    // Tested after the lookup, so clocks already kept are still found when the map is full.
    if (tables.size() >= kKeptTables) return nullptr;
    auto table = std::make_shared<const Table>(clock);
    tables.emplace(clock, table);
    return table;
}

}  // namespace

// Each of the three factors is scaled by 10000, hence the division by 10^12; the product can pass
// 64 bits. At octave index 1, code 0 and kf 0 the result is base itself. base must not be
// negative, as it is cast to unsigned.
std::int64_t TFmPitchTable::PitchOf(std::int64_t base, int octaveIndex, int code, int kf) {
    const u128 product = u128(static_cast<std::uint64_t>(base)) *
                         static_cast<std::uint64_t>(FactorTable[static_cast<std::size_t>(octaveIndex)]) *
                         static_cast<std::uint64_t>(FactorTable[kNoteCodeFactors + static_cast<std::size_t>(code)]) *
                         static_cast<std::uint64_t>(FactorTable[kKeyFractionFactors + static_cast<std::size_t>(kf)]);
    return RoundedQuotient(product, u128(1000000000000ull));
}

TFmPitchTable::TFmPitchTable(std::int64_t basePitch) : base(basePitch) {
    for (int o = 0; o < kOctaveIndices; ++o) {
        for (int code = 0; code < 16; ++code) {
            for (int kf = 0; kf < 64; ++kf) {
                const std::size_t i = Index(o, code, kf);
                pitch[i] = PitchOf(base, o, code, kf);
                note[i] = NoteOf(pitch[i]);
            }
        }
    }
}

// psgClock / P / 32 x 10^8 with P the period x 10000; psgClock x 10^8 stays below 2^63
// for any 32-bit clock, so 64 bits are exact.
std::int64_t PsgPitchOf(std::int32_t psgClock, std::int64_t period) {
    if (period == 0) return 0;
    // Clock 3579545 and period 254 give 4403968, that is 440.3968 Hz, which is note 69. Adding
    // half of den rounds to nearest.
    const std::uint64_t num = static_cast<std::uint64_t>(psgClock) * 100000000u;
    const std::uint64_t den = static_cast<std::uint64_t>(period * 10000) * 32;
    return static_cast<std::int64_t>((num + den / 2) / den);
}

TPsgPitchTable::TPsgPitchTable(std::int32_t psgClock) {
    for (std::size_t p = 0; p < pitch.size(); ++p) {
        pitch[p] = PsgPitchOf(psgClock, static_cast<std::int64_t>(p));
        note[p] = NoteOf(pitch[p]);
    }
}

std::shared_ptr<const TFmPitchTable> SharedFmPitchTable(std::int64_t base) {
    return SharedPitchTable<TFmPitchTable>(base);
}

std::shared_ptr<const TPsgPitchTable> SharedPsgPitchTable(std::int32_t psgClock) {
    return SharedPitchTable<TPsgPitchTable>(psgClock);
}

std::uint8_t FmKeyCodeNote(std::int64_t base, std::uint8_t kc) {
    // The octave index is one more than the octave because factor entry 0 is 0 and entry 1 is
    // 10000, a factor of one.
    return NoteOf(TFmPitchTable::PitchOf(base, 1 + bitfield(kc, 4, 3), bitfield(kc, 0, 4), 0));
}

}  // namespace regmidi
