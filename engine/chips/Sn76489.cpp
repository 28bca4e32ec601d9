#include "engine/chips/Sn76489.h"

namespace regmidi {

// SN76489 writes as this decoder reads them (channels 0-2 tone, 3 noise):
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
//      Tone period 0 counts as 0x400 when bit 0 of the header's SN76489 flags (0x2B, version
//      1.51 on) is set (TI's parts), else as 1 (Sega's); a tone of period 1 is above hearing.
//      Stereo byte (Game Gear, port 1)
//                   xxxx---- Left output of channels 3, 2, 1, 0
//                   ----xxxx Right output of channels 3, 2, 1, 0
//
// The channel records: tone period N as a PSG tone period (the same tone at the chip's
// clock), attenuation a below 15 as amplitude 15 - a; attenuation 15 keys the channel off
// by its mixer mode (amplitude 0 is not silence). The noise channel plays in mixer mode
// noise only, its period the shift rate's.
namespace {

constexpr bool IsLatch(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr std::uint8_t LatchedRegister(std::uint8_t data) { return bitfield(data, 4, 3); }
constexpr std::uint8_t LowBits(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t HighBits(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr std::uint8_t Attenuation(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t NoiseControl(std::uint8_t data) { return bitfield(data, 0, 3); }
constexpr std::uint8_t ShiftRate(std::uint8_t noise) { return bitfield(noise, 0, 2); }
constexpr bool LeftOutput(std::uint8_t stereo, int ch) { return bitfield(stereo, 4 + ch, 1) != 0; }
constexpr bool RightOutput(std::uint8_t stereo, int ch) { return bitfield(stereo, ch, 1) != 0; }
constexpr bool ZeroIsLongest(std::uint8_t flags) { return bitfield(flags, 0, 1) != 0; }

constexpr std::size_t kFlagsField = 0x2B;       // VGM header: SN76489 flags
constexpr std::size_t kVersionField = 0x08;
constexpr std::uint32_t kFlagsVersion = 0x151;  // the first version whose header has them
constexpr std::uint16_t kLongestPeriod = 0x400;

constexpr int kNoiseChannel = 3;
constexpr std::uint8_t kSilent = 15;         // the attenuation that turns a channel off
constexpr std::uint8_t kAllToneOff = 0x07;   // tone channels 0..2 keyed off
constexpr std::uint8_t kNoiseOnly = 1;       // mixer mode: tone off, noise on
constexpr std::uint8_t kNeitherToneNorNoise = 3;

// Periods of the noise shift rates 0 to 2 (rate 3 follows tone channel 2): the noise
// steps at clock / 512, / 1024, / 2048, as a tone of these periods.
constexpr std::array<std::uint16_t, 3> kNoisePeriods{0x10, 0x20, 0x40};

}  // namespace

TSn76489Decoder::TSn76489Decoder(TChannelRecords records, const TChipSetup& setup) : records_(records) {
    for (std::size_t ch = 0; ch < midi_.size(); ++ch) {
        midi_[ch] = ch < setup.Channels.size() ? setup.Channels[ch] : std::int8_t{-1};
    }
    pitch_.SetClock(static_cast<std::int32_t>(setup.Clock));
    const std::span<const std::uint8_t> h = setup.Header;
    if (h.size() > kFlagsField && ReadLe32(h.data() + kVersionField) >= kFlagsVersion) {
        zeroPeriod_ = ZeroIsLongest(h[kFlagsField]) ? kLongestPeriod : 1;
    }
}

std::uint16_t TSn76489Decoder::Sounding(std::uint16_t period) const { return period == 0 ? zeroPeriod_ : period; }

void TSn76489Decoder::Write(std::uint8_t port, std::uint8_t, std::uint8_t data) {
    if (!started_) Start();
    if (port == 0) {
        Data(data);
    } else {
        Stereo(data);
    }
}

void TSn76489Decoder::Start() {
    started_ = true;
    GiveToneMixer(kAllToneOff);
    givenNoiseMode_ = kNeitherToneNorNoise;
    PsgMode(Channel(kNoiseChannel), givenNoiseMode_);
}

void TSn76489Decoder::Data(std::uint8_t data) {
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

void TSn76489Decoder::Stereo(std::uint8_t data) {
    if (data == givenStereo_) return;
    givenStereo_ = data;
    for (int ch = 0; ch < kChannels; ++ch) Channel(ch).Pan = PanOf(LeftOutput(data, ch), RightOutput(data, ch));
}

void TSn76489Decoder::GivePeriod(int ch, std::uint16_t period) {
    PsgPeriodChange(givenPeriod_[static_cast<std::size_t>(ch)], period, false, false, [&](bool coarse, std::uint8_t part) {
        TChannelState& c = Channel(ch);
        PsgPeriodPart(c, coarse, part);
        return pitch_.Apply(c);
    });
}

void TSn76489Decoder::TonePeriod(int ch) {
    // Period 1 is no note: the channel is given no period, as a tone of period 0 of the PSG.
    const std::uint16_t period = Sounding(period_[static_cast<std::size_t>(ch)]);
    GivePeriod(ch, period == 1 ? 0 : period);
    if (ch == 2 && ShiftRate(noise_) == 3) NoisePeriod();
}

void TSn76489Decoder::NoisePeriod() {
    const std::uint8_t rate = ShiftRate(noise_);
    GivePeriod(kNoiseChannel, rate == 3 ? Sounding(period_[2]) : kNoisePeriods[rate]);
}

void TSn76489Decoder::GiveToneMixer(std::uint8_t toneOff) {
    // A mixer write sets the mode of all three tone channels, noise off on each.
    givenToneOff_ = toneOff;
    for (int ch = 0; ch < kNoiseChannel; ++ch) PsgMode(Channel(ch), static_cast<std::uint8_t>(bitfield(toneOff, ch, 1) + 2));
}

void TSn76489Decoder::ChannelLevel(int ch) {
    const auto c = static_cast<std::size_t>(ch);
    const std::uint8_t a = attenuation_[c];
    if (a != kSilent) {
        const auto amplitude = static_cast<std::uint8_t>(15 - a);
        if (amplitude != givenAmplitude_[c]) {
            givenAmplitude_[c] = amplitude;
            PsgAmplitude(Channel(ch), amplitude);
        }
    }
    if (ch == kNoiseChannel) {
        const std::uint8_t mode = a == kSilent ? kNeitherToneNorNoise : kNoiseOnly;
        if (mode != givenNoiseMode_) {
            givenNoiseMode_ = mode;
            PsgMode(Channel(kNoiseChannel), mode);
        }
        return;
    }
    const auto bit = static_cast<std::uint8_t>(1u << ch);
    const auto toneOff = static_cast<std::uint8_t>(a == kSilent ? givenToneOff_ | bit : givenToneOff_ & ~bit);
    if (toneOff != givenToneOff_) GiveToneMixer(toneOff);
}

}  // namespace regmidi
