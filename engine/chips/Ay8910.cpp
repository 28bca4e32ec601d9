#include "engine/chips/Ay8910.h"

namespace regmidi {

// AY-3-8910 registers as this decoder reads them (channels A, B, C):
//
//        00/02/04 xxxxxxxx Fine tone period of A/B/C
//        01/03/05 ----xxxx Coarse tone period of A/B/C
//           06    noise period: ignored
//           07    --xxx--- Noise disable C, B, A
//                 -----xxx Tone disable C, B, A
//        08/09/0A ----xxxx Amplitude of A/B/C; bit 4 (envelope mode) ignored
//        0B and above: envelope, I/O ports: ignored
namespace {

constexpr int PeriodChannel(std::uint8_t reg) { return bitfield(reg, 1, 2); }
constexpr bool CoarsePeriod(std::uint8_t reg) { return bitfield(reg, 0, 1) != 0; }
constexpr std::uint8_t ToneOff(std::uint8_t mixer, int ch) { return bitfield(mixer, ch, 1); }
constexpr std::uint8_t NoiseOff(std::uint8_t mixer, int ch) { return bitfield(mixer, 3 + ch, 1); }
constexpr std::uint8_t kMixer = 0x07;
constexpr std::uint8_t kAmplitudeA = 0x08;

}  // namespace

TAy8910Decoder::TAy8910Decoder(TChannelRecords records) : records_(records) {
    constexpr std::array<std::int8_t, kChannels> kFirstChannels{kFirstPsgChannel, kFirstPsgChannel + 1, kFirstPsgChannel + 2};
    Assign(kFirstChannels);
}

void TAy8910Decoder::Assign(std::span<const std::int8_t> channels) {
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const int midi = ch < channels.size() ? channels[ch] : -1;
        record_[ch] = midi < 0 ? &unplayed_ : records_.Record(midi);
        midiBit_[ch] = midi < 0 ? 0 : static_cast<std::uint16_t>(1u << midi);
    }
    droppedMask_ = 0;
    dropped_ = {};
    for (std::size_t ch = 0; ch < kChannels && ch < channels.size(); ++ch) {
        if (channels[ch] == kNoFreeChannel) droppedMask_ = static_cast<std::uint8_t>(droppedMask_ | 1u << ch);
    }
}

void TAy8910Decoder::CountDropped(std::uint8_t reg) {
    // The channel a write is for: the period's, the amplitude's, or (the mixer) every one.
    const int ch = reg <= 5 ? PeriodChannel(reg) : reg >= kAmplitudeA && reg < kAmplitudeA + kChannels ? reg - kAmplitudeA : -1;
    for (int c = 0; c < kChannels; ++c) {
        if ((droppedMask_ >> c & 1) != 0 && (c == ch || reg == kMixer)) ++dropped_[static_cast<std::size_t>(c)];
    }
}

void TAy8910Decoder::Open(const TChipSetup& setup, std::int32_t psgClock) {
    Assign(setup.Channels);
    pitch_.SetClock(psgClock);
    Frequency = 0;
    ScaledPeriod = 0;
}

void TAy8910Decoder::Write(std::uint8_t, std::uint8_t reg, std::uint8_t data) {
    if (droppedMask_ != 0) CountDropped(reg);
    if (reg <= 5) {
        TChannelState& c = Channel(PeriodChannel(reg));
        PsgPeriodPart(c, CoarsePeriod(reg), data);
        ScaledPeriod = (c.KeyCode * 256 + c.KeyFraction) * std::int64_t{10000};
        Frequency = pitch_.Apply(c);
    } else if (reg == kMixer) {
        for (int ch = 0; ch < kChannels; ++ch) {
            PsgMode(Channel(ch), static_cast<std::uint8_t>(ToneOff(data, ch) + 2 * NoiseOff(data, ch)));
        }
    } else if (reg >= kAmplitudeA && reg < kAmplitudeA + kChannels) {
        PsgAmplitude(Channel(reg - kAmplitudeA), data);
    }
}

}  // namespace regmidi
