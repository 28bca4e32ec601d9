// What the decoders of the simple tone chips (the NES APU, the Game Boy) share: a tone's
// pitch from a clock and a divider, the MIDI note it plays at, and the level of a 4-bit
// channel volume.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/PitchTables.h"

namespace regmidi {

// The notes such a channel plays at; a pitch beyond them plays at the nearer end.
inline constexpr std::uint8_t kLowestToneNote = 15;
inline constexpr std::uint8_t kHighestToneNote = 110;

// The pitch (1/10000 Hz) of a tone of clock / divider Hz, rounded to the nearest unit;
// 0 for a divider of 0. A 32-bit clock times 10000 stays far below 2^64.
constexpr std::int64_t TonePitch(std::uint32_t clock, std::uint64_t divider) {
    if (divider == 0) return 0;
    const std::uint64_t num = std::uint64_t{clock} * 10000u;
    return static_cast<std::int64_t>((num + divider / 2) / divider);
}

// The MIDI note of a pitch (1/10000 Hz), held inside kLowestToneNote..kHighestToneNote;
// 0 (no pitch) for a pitch of 0.
inline std::uint8_t ToneNote(std::int64_t pitch) {
    if (pitch <= 0) return 0;
    return std::clamp(NoteOf(pitch), kLowestToneNote, kHighestToneNote);
}

// The channel level of a volume 0..15, the scale of the PSG's amplitude (23 + 8 x volume,
// at most 127), but volume 0 is silence here: level 0, which ends the note.
constexpr std::uint8_t VolumeLevel(std::uint8_t volume) {
    if (volume == 0) return 0;
    return LevelTable[static_cast<std::size_t>(std::max(0, 104 - 8 * (volume & 15)))];
}

// The PSG mixer modes that the frame flush knows a channel by: a tone channel, and a noise
// channel, whose volume jumping up by 3 or more starts a new hit.
inline constexpr std::uint8_t kToneOnlyMode = 2;
inline constexpr std::uint8_t kNoiseOnlyMode = 1;

}  // namespace regmidi
