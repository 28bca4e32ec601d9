// The two calls a format reader makes: a write to a register of a chip, and the end of a
// frame. The conversion is one such sink; tests record the calls with another.
#pragma once

#include <concepts>
#include <cstdint>

#include "engine/VgmCommands.h"

namespace regmidi {

template <class S>
concept RegisterSink = requires(S& sink, TChipId chip, std::uint8_t instance, std::uint8_t port, std::uint8_t reg,
                                std::uint8_t data, std::uint8_t frames) {
    // Register reg of port `port` of chip `chip` (instance 0 the first of its kind, 1 the
    // second) <- data.
    sink.Write(chip, instance, port, reg, data);
    sink.EndFrame(frames);  // flush the frame, then advance the clock by frames (0..255)
};

}  // namespace regmidi
