// What the decoders of the simple tone chips (the NES APU, the Game Boy) share: a tone's
// pitch from a clock and a divider, by the period rule and exact, and the level of a 4-bit
// channel volume.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"

namespace regmidi {

// The pitch (1/10000 Hz) of a tone of clock / divider Hz, rounded to the nearest unit;
// 0 for a divider of 0. A 32-bit clock times 10000 stays far below 2^64.
constexpr std::int64_t TonePitch(std::uint32_t clock, std::uint64_t divider) {
    if (divider == 0) return 0;
    const std::uint64_t num = std::uint64_t{clock} * 10000u;
    return static_cast<std::int64_t>((num + divider / 2) / divider);
}

// The exact pitch of a tone of clock / divider Hz; kNoPitch for a clock or divider of 0.
inline std::int32_t ToneExactPitch(std::uint32_t clock, std::uint64_t divider) {
    return clock == 0 || divider == 0 ? kNoPitch : ExactPitchOf(clock, divider);
}

// The exact pitch of the tone last asked for, kept: a channel's divider seldom changes.
class TToneExactPitch {
public:
    std::int32_t operator()(std::uint32_t clock, std::uint64_t divider) {
        if (clock != clock_ || divider != divider_) {
            clock_ = clock;
            divider_ = divider;
            pitch_ = ToneExactPitch(clock, divider);
        }
        return pitch_;
    }

private:
    std::uint32_t clock_ = 0;
    std::uint64_t divider_ = 0;
    std::int32_t pitch_ = kNoPitch;
};

// A tone channel's pitch, both ways, into its record: the period rule's note
// (ToneNoteOf) and the exact pitch; such a channel plays at the notes 15..110.
inline void TonePitches(TChannelState& r, std::uint8_t toneNote, std::int32_t exact) {
    r.ToneNote = toneNote;
    r.Pitch = exact;
    r.NoteRange = TNoteRange::Tone;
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
