#include "engine/Sn76489Translator.h"

namespace regmidi {

namespace {

// Bits start..start+length-1 of data, shifted down to bit 0.
constexpr std::uint8_t bitfield(std::uint8_t data, int start, int length) {
    return static_cast<std::uint8_t>((data >> start) & ((1u << length) - 1));
}

constexpr int kNoiseChannel = 3;
constexpr std::uint8_t kSilent = 15;            // the attenuation that turns a channel off
constexpr std::uint8_t kAllOff = 0x3F;          // mixer: tone and noise off on A, B and C
constexpr std::uint8_t kNoiseOnly = 0x01;       // kPsgMixerD: tone off, noise on
constexpr std::uint8_t kNeitherToneNorNoise = 0x03;

// Periods of the noise shift rates 0 to 2 (rate 3 follows tone channel 2): the noise
// steps at clock / 512, / 1024, / 2048, as a tone of these periods.
constexpr std::array<std::uint16_t, 3> kNoisePeriods{0x10, 0x20, 0x40};

}  // namespace

// SN76489 writes as this translator reads them (channels 0-2 tone, 3 noise):
//
//      Latch byte   1------- Latch: selects the register the byte and the data bytes after it write
//                   -xx----- Channel
//                   ---x---- Register type: 0 tone period (noise control on channel 3), 1 attenuation
//                   ----xxxx Low 4 bits of the tone period; the attenuation; the noise control
//      Data byte    0------- Data for the latched register
//                   --xxxxxx Bits 9-4 of a tone period; for an attenuation or the noise control,
//                            its bits again from bit 0
//      Noise control -----x-- White or periodic noise: both play as noise
//                    ------xx Shift rate: clock / 512, / 1024, / 2048, or tone channel 2's period
//      Attenuation  ----xxxx 2 dB steps; 15 is off
//      Stereo byte (Game Gear)
//                   xxxx---- Left output of channels 3, 2, 1, 0
//                   ----xxxx Right output of channels 3, 2, 1, 0
//
// What the PSG decoder gets: tone period N as the period of channel A, B, C (the same
// tone at the SN76489's clock), attenuation a below 15 as amplitude 15 - a; attenuation 15
// turns the channel's tone off in the mixer (amplitude 0 is not silence there). The noise
// channel is channel D in noise only, its period the shift rate's.
namespace {

constexpr bool IsLatch(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr std::uint8_t LatchedRegister(std::uint8_t data) { return bitfield(data, 4, 3); }
constexpr std::uint8_t LowBits(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t HighBits(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr std::uint8_t Attenuation(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t NoiseControl(std::uint8_t data) { return bitfield(data, 0, 3); }
constexpr std::uint8_t ShiftRate(std::uint8_t noise) { return bitfield(noise, 0, 2); }

}  // namespace

void TSn76489Translator::Start() {
    started_ = true;
    writtenMixer_ = kAllOff;
    writtenMixerD_ = kNeitherToneNorNoise;
    out_.PsgWrite(7, writtenMixer_);
    out_.PsgWrite(kPsgMixerD, writtenMixerD_);
}

void TSn76489Translator::Write(std::uint8_t data) {
    if (!started_) Start();
    if (IsLatch(data)) latched_ = LatchedRegister(data);
    const int ch = latched_ >> 1;
    const bool attenuation = (latched_ & 1) != 0;
    if (attenuation) {
        attenuation_[static_cast<std::size_t>(ch)] = Attenuation(data);
        ChannelLevel(ch);
    } else if (ch == kNoiseChannel) {
        noise_ = NoiseControl(data);
        NoisePeriod();
    } else {
        std::uint16_t& period = period_[static_cast<std::size_t>(ch)];
        period = IsLatch(data) ? static_cast<std::uint16_t>((period & 0x3F0) | LowBits(data))
                               : static_cast<std::uint16_t>(HighBits(data) << 4 | (period & 0x00F));
        TonePeriod(ch);
    }
}

void TSn76489Translator::WriteStereo(std::uint8_t data) {
    if (!started_) Start();
    if (data == writtenOutputs_) return;
    writtenOutputs_ = data;
    out_.PsgWrite(kPsgOutputs, data);
}

void TSn76489Translator::TonePeriod(int ch) {
    const auto c = static_cast<std::size_t>(ch);
    WritePsgPeriod(out_, static_cast<std::uint8_t>(2 * ch), writtenPeriod_[c], period_[c], false, false);
    if (ch == 2 && ShiftRate(noise_) == 3) NoisePeriod();
}

void TSn76489Translator::NoisePeriod() {
    const std::uint8_t rate = ShiftRate(noise_);
    const std::uint16_t period = rate == 3 ? period_[2] : kNoisePeriods[rate];
    WritePsgPeriod(out_, kPsgFineD, writtenPeriod_[kNoiseChannel], period, false, false);
}

void TSn76489Translator::ChannelLevel(int ch) {
    const auto c = static_cast<std::size_t>(ch);
    const std::uint8_t a = attenuation_[c];
    if (a != kSilent) {
        const auto amplitude = static_cast<std::uint8_t>(15 - a);
        if (amplitude != writtenAmplitude_[c]) {
            writtenAmplitude_[c] = amplitude;
            out_.PsgWrite(ch == kNoiseChannel ? kPsgAmplitudeD : static_cast<std::uint8_t>(8 + ch), amplitude);
        }
    }
    if (ch == kNoiseChannel) {
        const std::uint8_t mode = a == kSilent ? kNeitherToneNorNoise : kNoiseOnly;
        if (mode != writtenMixerD_) {
            writtenMixerD_ = mode;
            out_.PsgWrite(kPsgMixerD, mode);
        }
        return;
    }
    const std::uint8_t toneOff = static_cast<std::uint8_t>(1u << ch);
    const auto mixer = static_cast<std::uint8_t>(a == kSilent ? writtenMixer_ | toneOff : writtenMixer_ & ~toneOff);
    if (mixer != writtenMixer_) {
        writtenMixer_ = mixer;
        out_.PsgWrite(7, mixer);
    }
}

}  // namespace regmidi
