// The pitch of a wavetable or pulse channel whose tone is the chip's clock divided by a
// whole number, which always plays: its note is the nearest tempered one, notes outside
// the playable range at its ends.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/chips/ToneChannel.h"

namespace regmidi {

// The pitch (1/10000 Hz) of a tone of clock / divider Hz (divider >= 1), a pitch that
// rounds to 0 taken as the lowest, which plays at the lowest note.
inline std::int64_t SoundingTonePitch(std::uint32_t clock, std::uint64_t divider) {
    return std::max<std::int64_t>(1, TonePitch(clock, divider));
}

}  // namespace regmidi
