// The note of a wavetable or pulse channel whose tone is the chip's clock divided by a
// whole number: the nearest tempered note, notes outside the playable range at its ends.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/chips/ToneChannel.h"

namespace regmidi {

// The note of a tone of clock / divider Hz (divider >= 1), held inside
// kLowestToneNote..kHighestToneNote, a pitch that rounds to 0 included.
inline std::uint8_t ToneNoteOf(std::uint32_t clock, std::uint64_t divider) {
    return std::clamp(NoteOf(TonePitch(clock, divider)), kLowestToneNote, kHighestToneNote);
}

}  // namespace regmidi
