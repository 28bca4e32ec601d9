// The frame clock's arithmetic: the MIDI tick (48 per quarter note) at which a frame
// (1/60 s at the written tempo) begins, for one bar length.
#pragma once

#include <cstdint>

#include "engine/ExtendedFloat.h"

namespace regmidi {

class TFrameTicks {
public:
    // barDelta: one bar in 1/96 s, at least 1 (the conversion checks it).
    explicit TFrameTicks(std::int32_t barDelta = 192);

    std::int32_t BarDelta() const { return barDelta_; }

    // The tick at which frame `frames` begins: (192 / BarDelta) x (frames x 192 / 120) in
    // 80-bit extended arithmetic, truncated, saturated at 0xFFFFFFFF.
    std::uint32_t TickOf(std::uint64_t frames) const;

private:
    std::int32_t barDelta_;
    Extended scale_;   // 192 / BarDelta
    bool scaleExact_;  // scale_ holds that value exactly (a binary fraction)
};

}  // namespace regmidi
