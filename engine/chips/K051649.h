// Konami's SCC (K051649) and SCC+ (K052539), the wavetable chips of MSX game cartridges:
// five channels of 32-sample waveforms. See K051649.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>

#include "engine/chips/Chip.h"
#include "engine/chips/ToneChannel.h"

namespace regmidi {

class TK051649Decoder final : public TChipDecoderOf<TK051649Decoder> {
public:
    static constexpr int kChannels = 5;
    static constexpr std::array<TSlot, kChannels> kSlots{
        {{TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone}}};
    static constexpr std::uint8_t kProgram = 80;  // Square Lead, counted from 0

    // setup.Variant: the K052539 (SCC+), whose waveform layout differs; its notes do not.
    TK051649Decoder(TChannelRecords records, const TChipSetup& setup);

    // port 0..5 (bit 7 of the VGM port byte, the second chip, already masked off).
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[slot]; }

private:
    void Render(int ch);

    TChannelRecords records_;
    std::uint32_t clock_;  // Hz
    std::array<std::int8_t, kChannels> midi_{};  // MIDI channel per channel, -1 = not played
    TDroppedWrites<kChannels> dropped_;
    std::array<bool, kChannels> audible_{};      // what each channel played after the last write
    std::array<TToneExactPitch, kChannels> exactPitch_{};

    std::array<std::uint16_t, kChannels> period_{};  // 12 bits
    std::array<std::uint8_t, kChannels> volume_{};   // 0..15
    std::uint8_t key_ = 0;                           // bit n: channel n keyed
};

}  // namespace regmidi
