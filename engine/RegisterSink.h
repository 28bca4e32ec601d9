// The three calls a format reader makes: a write to the FM chip, a write to the PSG and
// the end of a frame. The converter's decode-and-flush is one such sink; tests record
// the calls with another.
#pragma once

#include <concepts>
#include <cstdint>

namespace regmidi {

template <class S>
concept RegisterSink = requires(S& sink, std::uint8_t reg, std::uint8_t data, std::uint8_t frames) {
    sink.FmWrite(reg, data);   // YM2151 register reg <- data
    sink.PsgWrite(reg, data);  // AY-3-8910 register reg <- data
    sink.EndFrame(frames);     // flush the frame, then advance the clock by frames (0..255)
};

}  // namespace regmidi
