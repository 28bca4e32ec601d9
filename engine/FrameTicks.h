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

    // TickOf for a clock that runs forward: from the frame asked last, a few frames on
    // are counted up rather than divided out.
    std::uint32_t TickAt(std::uint64_t frames) {
        const std::uint64_t ahead = frames - frame_;
        if (frames < frame_ || ahead > kCountedFrames || !counted_) return Seek(frames);
        for (std::uint64_t f = 0; f < ahead; ++f) {
            quotient_ += perFrame_;
            remainder_ += perFrameRest_;
            if (remainder_ >= divisor_) {
                remainder_ -= divisor_;
                ++quotient_;
            }
        }
        frame_ = frames;
        return Counted(frames);
    }

private:
    static constexpr std::uint64_t kCountedFrames = 8;
    // The tick of frame_ from the quotient and remainder counted for it.
    std::uint32_t Counted(std::uint64_t frames) const;
    // frame_ set to frames, its quotient and remainder divided out.
    std::uint32_t Seek(std::uint64_t frames);

    std::int32_t barDelta_;
    Extended scale_;   // 192 / BarDelta
    bool scaleExact_;  // scale_ holds that value exactly (a binary fraction)
    // frames x 1536 = quotient_ x divisor_ + remainder_ for frame_, kept while counted_
    // (frames x 1536 fits 64 bits, the divisor is below 2^28).
    std::uint64_t divisor_;
    std::uint64_t perFrame_, perFrameRest_;  // 1536 = perFrame_ x divisor_ + perFrameRest_
    std::uint64_t frame_ = 0, quotient_ = 0, remainder_ = 0;
    bool counted_ = true;
};

}  // namespace regmidi
