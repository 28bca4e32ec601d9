// The SN76489 decoder (the PSG of the Master System, the Game Gear and the Mega Drive):
// three tone channels and a noise channel, each on a MIDI channel of its own.
#pragma once

#include <array>
#include <cstdint>

#include "engine/chips/Chip.h"
#include "engine/chips/PsgChannel.h"

namespace regmidi {

class TSn76489Decoder final : public TChipDecoderOf<TSn76489Decoder> {
public:
    static constexpr int kChannels = 4;  // tone 0..2, noise 3

    // setup.Channels: the MIDI channels of tone channels 0..2 and of the noise channel;
    // setup.Clock: the chip's clock (Hz), at which tone period N sounds at clock / (32 N).
    TSn76489Decoder(TChannelRecords records, const TChipSetup& setup);

    // Port 0: a latch or data byte (VGM command 0x50); port 1: the Game Gear's stereo byte
    // (0x4F). reg is not used.
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[static_cast<std::size_t>(slot)]; }

private:
    // Before the first write: every channel silent, as the chip starts.
    void Start();
    void Data(std::uint8_t data);
    void Stereo(std::uint8_t data);
    void TonePeriod(int ch);
    void NoisePeriod();
    // Amplitude and mixer mode of a channel after its attenuation was written.
    void ChannelLevel(int ch);
    // The period of channel ch (noise: its shift rate's), as the channel's coarse and
    // fine parts.
    void GivePeriod(int ch, std::uint16_t period);
    // The period the chip counts for a written one (0 counts as zeroPeriod_).
    std::uint16_t Sounding(std::uint16_t period) const;
    // The mixer modes of the tone channels (bit ch: tone off; noise is always off on them).
    void GiveToneMixer(std::uint8_t toneOff);
    TChannelState& Channel(int ch) {
        const int midi = midi_[static_cast<std::size_t>(ch)];
        if (midi >= 0) return records_.Written(midi);
        if (midi == kNoFreeChannel) ++dropped_[static_cast<std::size_t>(ch)];
        return unplayed_;
    }

    TChannelRecords records_;
    std::array<std::int8_t, kChannels> midi_{};
    TChannelState unplayed_;
    std::array<std::uint64_t, kChannels> dropped_{};  // writes to channels with no free MIDI channel
    TPsgPitch pitch_;
    bool started_ = false;
    std::uint16_t zeroPeriod_ = 1;                     // what a period of 0 counts as
    std::uint8_t latched_ = 0;                         // register: 2 x channel + type
    std::array<std::uint16_t, 3> period_{};            // 10-bit tone periods
    std::uint8_t noise_ = 0;                           // noise control, 3 bits
    std::array<std::uint8_t, 4> attenuation_{15, 15, 15, 15};  // 0 loudest, 15 off
    // What the channel records were last given.
    std::array<std::uint16_t, 4> givenPeriod_{};       // tone 0..2, noise
    std::array<std::uint8_t, 4> givenAmplitude_{};     // tone 0..2, noise
    std::uint8_t givenToneOff_ = 0;                    // bit ch: tone channel ch keyed off
    std::uint8_t givenNoiseMode_ = 0;                  // mixer mode of the noise channel
    std::uint8_t givenStereo_ = 0xFF;                  // every output on at the start
};

}  // namespace regmidi
