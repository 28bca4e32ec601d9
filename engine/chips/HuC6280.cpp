#include "engine/chips/HuC6280.h"

#include <algorithm>

#include "engine/Fields.h"
#include "engine/Notices.h"
#include "engine/PitchTables.h"
#include "engine/chips/TonePitch.h"

namespace regmidi {

// HuC6280 PSG registers (VGM 0xB9 aa dd), channels 0..5:
//
//   0  -----xxx  Channel select: the channel that registers 2..7 write (6 and 7 reach none)
//   1  xxxx----  Main balance, left: 15 loudest, 0 silent
//      ----xxxx  Main balance, right
//   2  xxxxxxxx  Period bits 7-0
//   3  ----xxxx  Period bits 11-8; the tone is clock / (32 x period), period 0 counting as 4096
//   4  x-------  On: the channel sounds
//      -x------  DDA: the channel plays register 6's value directly (a sample, no pitch)
//      ---xxxxx  Volume: 1.5 dB steps, 31 loudest, 0 silent
//   5  xxxx----  Channel balance, left: about 3 dB steps, 15 loudest, 0 silent
//      ----xxxx  Channel balance, right
//   6  ---xxxxx  The next waveform sample; with DDA on, the sample value played
//   7  x-------  Noise on (channels 4 and 5 only): noise replaces the waveform
//      ---xxxxx  Noise frequency: the noise steps at clock / (64 x (32 - NF))
//   8  xxxxxxxx  LFO frequency multiplier
//   9  x-------  LFO halt
//      ------xx  LFO mode: 1..3 make channel 1 the modulator of channel 0's period, unheard
//
// A side is silent when the volume, the main balance or the channel balance of that side
// is 0; otherwise their attenuations add, a balance step counting as two volume steps.
// What a channel plays: its waveform when on, not DDA, volume above 0, a side heard, not
// in noise mode and not the LFO's modulator; its noise, on the noise slot, when on, not
// DDA, volume above 0, a side heard and in noise mode.
namespace {

constexpr std::uint8_t kSelect = 0;
constexpr std::uint8_t kMainBalance = 1;
constexpr std::uint8_t kPeriodLow = 2;
constexpr std::uint8_t kPeriodHigh = 3;
constexpr std::uint8_t kControl = 4;
constexpr std::uint8_t kBalance = 5;
constexpr std::uint8_t kWaveData = 6;
constexpr std::uint8_t kNoiseControl = 7;
constexpr std::uint8_t kLfoFrequency = 8;
constexpr std::uint8_t kLfoControl = 9;

constexpr std::uint8_t Selected(std::uint8_t data) { return bitfield(data, 0, 3); }
constexpr std::uint8_t LeftBalance(std::uint8_t data) { return bitfield(data, 4, 4); }
constexpr std::uint8_t RightBalance(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t PeriodHigh(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr bool On(std::uint8_t control) { return bitfield(control, 7, 1) != 0; }
constexpr bool Dda(std::uint8_t control) { return bitfield(control, 6, 1) != 0; }
constexpr std::uint8_t Volume(std::uint8_t control) { return bitfield(control, 0, 5); }
constexpr bool NoiseOn(std::uint8_t noise) { return bitfield(noise, 7, 1) != 0; }
constexpr std::uint8_t NoiseFrequency(std::uint8_t noise) { return bitfield(noise, 0, 5); }
constexpr std::uint8_t LfoMode(std::uint8_t control) { return bitfield(control, 0, 2); }

constexpr bool LfoOn(std::uint8_t control) { return LfoMode(control) != 0; }
constexpr bool HasNoise(int ch) { return ch >= 4; }
// With DDA and on, the channel plays samples written to register 6.
constexpr bool SamplePlaying(std::uint8_t control) { return On(control) && Dda(control); }

constexpr int kLfoModulator = 1;         // the channel the LFO takes
constexpr std::uint16_t kPeriodZero = 4096;  // what a period of 0 counts as
constexpr int kBalanceStep = 2;          // volume steps (1.5 dB) in a balance step (3 dB)
// The louder side takes the pan when the other is this many volume steps (1.5 dB) quieter
// or more: the pan position right / (left + right) of the two amplitudes is then nearer 0
// or 1 than 1/2 (the boundary, one side 3 times the other, is 9.5 dB, 6.4 steps).
constexpr int kPanSideSteps = 7;
constexpr std::uint8_t kToneOnly = 2;   // PSG mixer mode of a tone channel
constexpr std::uint8_t kNoiseOnly = 1;  // PSG mixer mode of a noise channel: a volume jump is a new hit

}  // namespace

THuC6280Decoder::THuC6280Decoder(TChannelRecords records, const TChipSetup& setup)
    : records_(records), clock_(setup.Clock), dropped_(setup.Channels) {
    for (std::size_t i = 0; i < midi_.size(); ++i) {
        const int ch = i < setup.Channels.size() ? setup.Channels[i] : -1;
        midi_[i] = static_cast<std::int8_t>(ch >= 0 && ch < kMidiChannels ? ch : -1);
    }
}

void THuC6280Decoder::Write(std::uint8_t /*port*/, std::uint8_t reg, std::uint8_t data) {
    switch (reg) {
    case kSelect:
        select_ = Selected(data);
        return;
    case kMainBalance:
        mainBalance_ = data;
        RenderAll();
        return;
    case kLfoFrequency:
        if (LfoOn(lfoControl_)) ++lfoWrites_;
        return;
    case kLfoControl: {
        const bool was = LfoOn(lfoControl_);
        lfoControl_ = data;
        if (LfoOn(lfoControl_)) ++lfoWrites_;
        if (LfoOn(lfoControl_) != was) RenderWave(kLfoModulator);
        return;
    }
    default:
        break;
    }
    if (reg > kNoiseControl || select_ >= kWaveChannels) return;
    const int ch = select_;
    TChannel& c = channels_[static_cast<std::size_t>(ch)];
    dropped_.Count(reg == kNoiseControl ? kNoiseSlot : ch);
    if (ch == kLfoModulator && LfoOn(lfoControl_)) ++lfoWrites_;
    switch (reg) {
    case kPeriodLow:
        c.Period = static_cast<std::uint16_t>((c.Period & 0xF00) | data);
        break;
    case kPeriodHigh:
        c.Period = static_cast<std::uint16_t>(PeriodHigh(data) << 8 | (c.Period & 0x0FF));
        break;
    case kControl:
        c.Control = data;
        if (SamplePlaying(data)) ++ddaWrites_;
        break;
    case kBalance:
        c.Balance = data;
        break;
    case kWaveData:
        if (SamplePlaying(c.Control)) ++ddaWrites_;
        return;
    case kNoiseControl:
        if (!HasNoise(ch)) return;
        c.Noise = data;
        break;
    default:
        return;
    }
    RenderWave(ch);
    if (HasNoise(ch)) {
        RenderNoise();
        if (ch != noiseSource_ && NoiseAudible(ch)) ++hiddenNoiseWrites_;
    }
}

void THuC6280Decoder::LeftOut(std::vector<TLeftOut>& out) const {
    if (ddaWrites_ > 0) out.push_back({DdaText(), ddaWrites_});
    if (lfoWrites_ > 0) out.push_back({LfoVibratoText(), lfoWrites_});
    if (hiddenNoiseWrites_ > 0) out.push_back({SecondNoiseText(), hiddenNoiseWrites_});
}

bool THuC6280Decoder::Heard(int ch) const {
    const std::uint8_t control = channels_[static_cast<std::size_t>(ch)].Control;
    return On(control) && !Dda(control) && Volume(control) > 0 && SideHeard(ch);
}

bool THuC6280Decoder::WaveAudible(int ch) const {
    return Heard(ch) && !NoiseMode(ch) && !(ch == kLfoModulator && LfoOn(lfoControl_));
}

bool THuC6280Decoder::NoiseAudible(int ch) const { return Heard(ch) && NoiseMode(ch); }

bool THuC6280Decoder::NoiseMode(int ch) const {
    return HasNoise(ch) && NoiseOn(channels_[static_cast<std::size_t>(ch)].Noise);
}

bool THuC6280Decoder::SideHeard(int ch) const {
    const std::uint8_t balance = channels_[static_cast<std::size_t>(ch)].Balance;
    return (LeftBalance(mainBalance_) > 0 && LeftBalance(balance) > 0) ||
           (RightBalance(mainBalance_) > 0 && RightBalance(balance) > 0);
}

void THuC6280Decoder::Loudness(int ch, TSound& sound) const {
    const TChannel& c = channels_[static_cast<std::size_t>(ch)];
    const int mainLeft = LeftBalance(mainBalance_), mainRight = RightBalance(mainBalance_);
    const int left = LeftBalance(c.Balance), right = RightBalance(c.Balance);
    const bool leftHeard = mainLeft > 0 && left > 0;
    const bool rightHeard = mainRight > 0 && right > 0;
    // Attenuation of each side in volume steps.
    const int leftCut = kBalanceStep * ((15 - mainLeft) + (15 - left));
    const int rightCut = kBalanceStep * ((15 - mainRight) + (15 - right));
    const int cut = !leftHeard ? rightCut : !rightHeard ? leftCut : std::min(leftCut, rightCut);
    // The volume of the louder side, 0..31, on the PSG's level scale: a PSG amplitude step
    // of 3 dB is 8 levels, so a step of 1.5 dB is 4.
    const int heard = std::max(0, Volume(c.Control) - cut);
    sound.Level = LevelTable[static_cast<std::size_t>(std::max(0, 104 - 4 * heard))];
    sound.Amplitude = static_cast<std::uint8_t>(heard >> 1);
    if (leftHeard && rightHeard) {
        sound.Pan = rightCut - leftCut >= kPanSideSteps ? 0 : leftCut - rightCut >= kPanSideSteps ? 127 : 64;
    } else {
        sound.Pan = PanOf(leftHeard, rightHeard);
    }
}

std::uint64_t THuC6280Decoder::WaveDivider(int ch) const {
    const std::uint16_t period = channels_[static_cast<std::size_t>(ch)].Period;
    return 32 * std::uint64_t{period == 0 ? kPeriodZero : period};
}

std::uint64_t THuC6280Decoder::NoiseDivider(int ch) const {
    const std::uint8_t nf = NoiseFrequency(channels_[static_cast<std::size_t>(ch)].Noise);
    return 64 * std::uint64_t{32u - nf};
}

void THuC6280Decoder::RenderWave(int ch) {
    TSound sound;
    sound.Audible = WaveAudible(ch);
    if (sound.Audible) Loudness(ch, sound);
    sound.Divider = WaveDivider(ch);
    Apply(ch, sound, kWaveProgram, kToneOnly, false);
}

void THuC6280Decoder::RenderNoise() {
    // The noise slot plays channel 4's noise, or channel 5's while channel 4 plays none.
    const int source = NoiseAudible(4) || !NoiseAudible(5) ? 4 : 5;
    const bool newSource = source != noiseSource_;
    noiseSource_ = source;
    TSound sound;
    sound.Audible = NoiseAudible(source);
    if (sound.Audible) Loudness(source, sound);
    sound.Divider = NoiseDivider(source);
    Apply(kNoiseSlot, sound, kNoiseProgram, kNoiseOnly, newSource);
}

void THuC6280Decoder::RenderAll() {
    for (int ch = 0; ch < kWaveChannels; ++ch) RenderWave(ch);
    RenderNoise();
}

void THuC6280Decoder::Apply(int slot, const TSound& sound, std::uint8_t program, std::uint8_t mode, bool newSource) {
    const auto s = static_cast<std::size_t>(slot);
    const bool started = sound.Audible && (!audible_[s] || newSource);
    audible_[s] = sound.Audible;
    if (midi_[s] < 0) return;
    TChannelState& r = records_.Written(midi_[s]);
    // A start within the frame restarts a note that the last flush saw sounding.
    if (started) r.Retrigger = true;
    TonePitches(r, ToneNoteOf(SoundingTonePitch(clock_, sound.Divider)), exactPitch_[s](clock_, sound.Divider));
    r.KeyOff = !sound.Audible;
    r.Algorithm = mode;
    // A silent channel keeps its last level and pan; they change with its next sound.
    if (sound.Audible) {
        r.Level = sound.Level;
        r.PsgVolume = sound.Amplitude;
        r.Pan = sound.Pan;
    }
    if (r.Program != program) {
        r.Program = program;
        r.ProgramPending = true;
    }
}

}  // namespace regmidi
