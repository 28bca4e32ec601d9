// The two calls a format reader makes: a write to a register of a chip, and the end of a
// frame. The conversion is one such sink; tests record the calls with another.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "engine/VgmCommands.h"

namespace regmidi {

// A fact of the sample data that a chip plays from a data bank, as a format reader tells
// it (readers that know of data banks; a sink that wants them has Sample(chip, instance,
// event)). Offsets and sizes are bytes of the bank, whose blocks lie one after another.
struct TSampleEvent {
    enum class TKind : std::uint8_t {
        Seek,     // the bank's read pointer set to Offset (Bytes: to the end of its block)
        Read,     // the byte at the read pointer written to (Port, Reg), the pointer advanced
        Start,    // a stream started writing the bank from Offset to (Port, Reg): a sample of Bytes
    };
    TKind Kind = TKind::Seek;
    std::uint8_t Bank = 0;   // the bank: the type of its data blocks (0x00 YM2612 PCM)
    std::uint8_t Port = 0;
    std::uint8_t Reg = 0;
    std::uint64_t Offset = 0;
    std::uint64_t Bytes = 0;
};

// A run of writes to one port of one chip as they lie in a reader's buffer: Count
// writes, each Stride bytes after the one before, with its register at byte RegAt and its
// data at byte DataAt.
struct TWriteRun {
    const std::uint8_t* Bytes = nullptr;
    std::size_t Count = 0;
    std::uint8_t Stride = 0;
    std::uint8_t RegAt = 0;
    std::uint8_t DataAt = 0;
    std::uint8_t Port = 0;

    std::uint8_t Reg(std::size_t i) const { return Bytes[i * Stride + RegAt]; }
    std::uint8_t Data(std::size_t i) const { return Bytes[i * Stride + DataAt]; }
};

template <class S>
concept RegisterSink = requires(S& sink, TChipId chip, std::uint8_t instance, std::uint8_t port, std::uint8_t reg,
                                std::uint8_t data, std::uint8_t frames) {
    // Register reg of port `port` of chip `chip` (instance 0 the first of its kind, 1 the
    // second) <- data.
    sink.Write(chip, instance, port, reg, data);
    sink.EndFrame(frames);  // flush the frame, then advance the clock by frames (0..255)
};

// A sink that takes a run of writes at once, as if each were written in turn.
template <class S>
concept RunSink = requires(S& sink, TChipId chip, std::uint8_t instance, const TWriteRun& run) {
    sink.WriteRun(chip, instance, run);
};

// A sink that takes the facts of sample data too.
template <class S>
concept SampleSink = requires(S& sink, TChipId chip, std::uint8_t instance, const TSampleEvent& event) {
    sink.Sample(chip, instance, event);
};

}  // namespace regmidi
