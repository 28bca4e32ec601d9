// The SN76489 (the PSG of the Master System, the Game Gear and the Mega Drive) as writes
// to the PSG decoder: its three tone channels become PSG channels A to C, its noise
// channel the fourth channel D. See Sn76489Translator.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>

#include "engine/TranslatedWrites.h"

namespace regmidi {

class TSn76489Translator {
public:
    // The writes go to out, whose PSG clock constant is the SN76489's clock: a tone period
    // N sounds at clock / (32 x N) Hz on both.
    explicit TSn76489Translator(TRegisterWrites& out) : out_(out) {}

    // A latch or data byte (VGM command 0x50).
    void Write(std::uint8_t data);
    // The Game Gear's stereo byte (VGM command 0x4F).
    void WriteStereo(std::uint8_t data);

private:
    // Before the first write: every channel silent, as the chip starts.
    void Start();
    void TonePeriod(int ch);
    void NoisePeriod();
    // Amplitude and mixer of a channel after its attenuation was written.
    void ChannelLevel(int ch);

    TRegisterWrites& out_;
    bool started_ = false;
    std::uint8_t latched_ = 0;                         // register: 2 x channel + type
    std::array<std::uint16_t, 3> period_{};            // 10-bit tone periods
    std::uint8_t noise_ = 0;                           // noise control, 3 bits
    std::array<std::uint8_t, 4> attenuation_{15, 15, 15, 15};  // 0 loudest, 15 off
    // What the PSG decoder was last given.
    std::array<std::uint16_t, 4> writtenPeriod_{};     // A, B, C, D
    std::array<std::uint8_t, 4> writtenAmplitude_{};   // A, B, C, D
    std::uint8_t writtenMixer_ = 0;                    // register 7
    std::uint8_t writtenMixerD_ = 0;                   // kPsgMixerD
    std::uint8_t writtenOutputs_ = 0xFF;               // kPsgOutputs; every output on at the start
};

}  // namespace regmidi
