// The note of a wavetable or pulse channel whose tone is the chip's clock divided by a
// whole number: the nearest tempered note, notes outside the playable range at its ends.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/PitchTables.h"

namespace regmidi {

// Notes below or above these play at the nearest end.
inline constexpr int kLowestToneNote = 15;
inline constexpr int kHighestToneNote = 110;

// The pitch of a tone of clock / divider Hz (divider >= 1), in 1/10000 Hz, rounded to the
// nearest, halves up. clock x 10000 stays far below 2^64 for any 32-bit clock.
constexpr std::int64_t TonePitchOf(std::uint32_t clock, std::uint64_t divider) {
    return static_cast<std::int64_t>((std::uint64_t{clock} * 10000 + divider / 2) / divider);
}

inline std::uint8_t ToneNoteOf(std::uint32_t clock, std::uint64_t divider) {
    return static_cast<std::uint8_t>(std::clamp<int>(NoteOf(TonePitchOf(clock, divider)), kLowestToneNote, kHighestToneNote));
}

}  // namespace regmidi
