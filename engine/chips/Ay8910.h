// The AY-3-8910 decoder: three tone channels, each on a MIDI channel of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/chips/Chip.h"
#include "engine/chips/PsgChannel.h"

namespace regmidi {

// The clock constant of an AY-3-8910 of the given clock (Hz), VGM chip type and flags:
// twice its clock, halved again on the YM2149 family (types 0x10-0x13) with the
// clock-divider flag (bit 4 of the flags).
constexpr std::uint32_t AyClockConstant(std::uint32_t clock, std::uint8_t type, std::uint8_t flags) {
    const bool ym2149Family = type >= 0x10 && type <= 0x13;
    const bool divided = ym2149Family && (flags & 0x10) != 0;
    return divided ? clock : 2 * clock;
}

class TAy8910Decoder final : public TChipDecoderOf<TAy8910Decoder> {
public:
    static constexpr int kChannels = 3;

    // Channels A..C on MIDI channels 10..12 at the register log's clock until Open.
    explicit TAy8910Decoder(TChannelRecords records);
    // Opened for the chip of the setup, whose clock is the clock constant.
    TAy8910Decoder(TChannelRecords records, const TChipSetup& setup) : TAy8910Decoder(records) {
        Open(setup, static_cast<std::int32_t>(setup.Clock));
    }

    // A new conversion: the MIDI channels of A..C (setup.Channels) and the clock constant
    // (Hz: period P sounds at psgClock / (32 P)).
    void Open(const TChipSetup& setup, std::int32_t psgClock);
    void SetClock(std::int32_t psgClock) { pitch_.SetClock(psgClock); }
    std::int32_t Clock() const { return pitch_.Clock(); }

    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[static_cast<std::size_t>(slot)]; }

    // Working values of the last tone period write: the pitch (1/10000 Hz) and the
    // period x 10000.
    std::int64_t Frequency = 0;
    std::int64_t ScaledPeriod = 0;

private:
    // The record of channel ch (0..2), marked as written; a channel without a MIDI channel
    // writes a record of its own that nothing reads.
    TChannelState& Channel(int ch) {
        records_.MarkWritten(midiBit_[static_cast<std::size_t>(ch)]);
        return *record_[static_cast<std::size_t>(ch)];
    }
    void Assign(std::span<const std::int8_t> channels);
    // Counts a write to the channels that found no free MIDI channel.
    void CountDropped(std::uint8_t reg);

    TChannelRecords records_;
    TChannelState unplayed_;
    std::uint8_t droppedMask_ = 0;                    // bit ch: channel ch found no free MIDI channel
    std::array<std::uint64_t, kChannels> dropped_{};  // writes to those channels
    std::array<TChannelState*, kChannels> record_{};  // by channel
    std::array<std::uint16_t, kChannels> midiBit_{};  // by channel; 0 when not played
    TPsgPitch pitch_;
};

}  // namespace regmidi
