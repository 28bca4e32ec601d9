// The HuC6280's PSG (the PC Engine's sound): six wavetable channels, the last two of which
// can play noise instead. See HuC6280.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/chips/Chip.h"
#include "engine/chips/ToneChannel.h"

namespace regmidi {

class THuC6280Decoder final : public TChipDecoderOf<THuC6280Decoder> {
public:
    static constexpr int kWaveChannels = 6;
    static constexpr int kNoiseSlot = 6;  // the slot that plays channel 4's or 5's noise
    // Slots 0..5: the wave channels 0..5; slot 6: the noise of channel 4 or 5.
    static constexpr std::array<TSlot, 7> kSlots{{{TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone},
                                                  {TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone},
                                                  {TSlotKind::Noise}}};
    static constexpr std::uint8_t kWaveProgram = 80;   // Square Lead, counted from 0
    static constexpr std::uint8_t kNoiseProgram = 122;  // Seashore

    THuC6280Decoder(TChannelRecords records, const TChipSetup& setup);

    // reg 0..9 (bit 7 of the VGM register byte, the second chip, already masked off);
    // port is unused, the chip has one.
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    void LeftOut(std::vector<TLeftOut>& out) const override;
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[slot]; }

private:
    // The registers of one channel as last written.
    struct TChannel {
        std::uint16_t Period = 0;    // 12 bits; 0 counts as 4096
        std::uint8_t Control = 0;    // register 4: on, DDA, volume
        std::uint8_t Balance = 0;    // register 5: left and right
        std::uint8_t Noise = 0;      // register 7: noise on and frequency (channels 4, 5)
    };
    // What one slot plays now.
    struct TSound {
        bool Audible = false;
        std::uint64_t Divider = 1;   // the tone is the clock / Divider Hz
        std::uint8_t Level = 0;      // MIDI level 23..127
        std::uint8_t Amplitude = 0;  // 0..15, 3 dB steps, as a PSG amplitude
        std::uint8_t Pan = 64;
    };

    // On, not DDA, volume above 0 and a side heard.
    bool Heard(int ch) const;
    bool WaveAudible(int ch) const;
    bool NoiseAudible(int ch) const;
    bool NoiseMode(int ch) const;
    // Whether the main and the channel balance of either side are both above 0.
    bool SideHeard(int ch) const;
    // Level, amplitude and pan of a channel heard on a side, from its volume and balances.
    void Loudness(int ch, TSound& sound) const;
    std::uint64_t WaveDivider(int ch) const;
    std::uint64_t NoiseDivider(int ch) const;

    void RenderWave(int ch);
    void RenderNoise();
    void RenderAll();
    void Apply(int slot, const TSound& sound, std::uint8_t program, std::uint8_t mode, bool newSource);

    TChannelRecords records_;
    std::uint32_t clock_;  // Hz
    std::array<std::int8_t, kSlots.size()> midi_{};  // MIDI channel per slot, -1 = not played
    TDroppedWrites<kSlots.size()> dropped_;
    std::array<bool, kSlots.size()> audible_{};      // what each slot played after the last write
    std::array<TToneExactPitch, kSlots.size()> exactPitch_{};
    int noiseSource_ = 4;                            // the channel whose noise slot 6 plays

    std::array<TChannel, kWaveChannels> channels_{};
    std::uint8_t select_ = 0;       // register 0
    std::uint8_t mainBalance_ = 0;  // register 1
    std::uint8_t lfoControl_ = 0;   // register 9

    // Writes that asked for what plays no note.
    std::uint64_t ddaWrites_ = 0;
    std::uint64_t lfoWrites_ = 0;
    std::uint64_t hiddenNoiseWrites_ = 0;
};

}  // namespace regmidi
