// The pitch of the Yamaha two-operator FM chips (OPLL, OPL and its successors): an
// F-number and a block against the sample rate clock / divider, by the period rule and exact.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"

namespace regmidi {

// The frequency multiple of each MULT value 0..15, in halves: 0 is x1/2, 11 plays as 10,
// 12 and 13 as 12, 14 and 15 as 15.
inline constexpr std::array<std::uint8_t, 16> kMultipleHalves{1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// The fundamental of a voice whose operators run at the given multiples (halves): their
// greatest common divisor, in halves (2 = the pitch of MULT 1).
template <std::size_t N>
constexpr std::uint32_t FundamentalHalves(const std::array<std::uint8_t, N>& halves) {
    std::uint32_t g = 0;
    for (std::uint8_t h : halves) g = std::gcd(g, std::uint32_t{h});
    return g;
}

// The pitch (1/10000 Hz) of F-number fnum at block on a chip of the given clock (Hz):
// fnum x 2^block x (clock / divider) / 2^fnumShift, times the fundamental's multiple
// (halves / 2), rounded to the nearest 1/10000 Hz (halves up). divider is 72 (288 on
// the YMF262), fnumShift 19 for a 9-bit F-number (OPLL) and 20 for a 10-bit one (OPL).
constexpr std::int64_t FnumberPitch(std::uint32_t fnum, std::uint32_t block, std::uint32_t clock, std::uint32_t divider,
                                    int fnumShift, std::uint32_t halves) {
    using u128 = unsigned __int128;
    const u128 num = (u128{fnum} << block) * clock * 10000u * halves;
    const u128 den = u128{divider} << (fnumShift + 1);
    return static_cast<std::int64_t>((num + den / 2) / den);
}

// The exact pitch of the same tone; kNoPitch for F-number 0 or no clock.
inline std::int32_t FnumberExactPitch(std::uint32_t fnum, std::uint32_t block, std::uint32_t clock, std::uint32_t divider,
                                      int fnumShift, std::uint32_t halves) {
    const std::uint64_t num = (std::uint64_t{fnum} << block) * clock * halves;
    if (num == 0) return kNoPitch;
    return ExactPitchOf(num, std::uint64_t{divider} << (fnumShift + 1));
}

// A channel's pitch, both ways, into its record: such a channel plays at the notes 15..110.
inline void FnumberPitches(TChannelState& r, std::uint32_t fnum, std::uint32_t block, std::uint32_t clock,
                           std::uint32_t divider, int fnumShift, std::uint32_t halves) {
    r.ToneNote = ToneNoteOf(FnumberPitch(fnum, block, clock, divider, fnumShift, halves));
    r.Pitch = FnumberExactPitch(fnum, block, clock, divider, fnumShift, halves);
    r.NoteRange = TNoteRange::Tone;
}

}  // namespace regmidi
