#include "engine/chips/GameBoy.h"

#include "engine/Fields.h"
#include "engine/chips/ToneChannel.h"

namespace regmidi {

// Game Boy sound registers as this decoder reads them (register aa of command 0xB3 is
// 0xFF10 + aa; channels 1-4 of the register names are 0-3 here):
//
//   NR10  0x00  -xxx---- Sweep period: a step every period/128 s, 0 = no steps
//               ----x--- Sweep down
//               -----xxx Sweep shift: x moves by x >> shift
//   NR11  0x01  xx------ Duty (not heard in the note)
//   NR21  0x06  --xxxxxx L: length 64 - L ticks of 1/256 s
//   NR12  0x02  xxxx---- Envelope start volume
//   NR22  0x07  ----x--- Envelope up
//   NR42  0x11  -----xxx Envelope period: a step every period/64 s, 0 = held
//               xxxxx--- all 0: the DAC is off and so is the channel
//                        (the envelope takes the register at the trigger)
//   NR13  0x03  xxxxxxxx Frequency x, bits 7-0
//   NR23  0x08
//   NR33  0x0D
//   NR14  0x04  x------- Trigger
//   NR24  0x09  -x------ Length enable
//   NR34  0x0E  -----xxx Frequency x, bits 10-8
//   NR44  0x13  (trigger and length enable only)
//   NR30  0x0A  x------- Wave DAC on
//   NR31  0x0B  xxxxxxxx L: wave length 256 - L ticks
//   NR32  0x0C  -xx----- Wave level: mute, 100 %, 50 %, 25 %
//   NR41  0x10  --xxxxxx L: noise length 64 - L ticks
//   NR43  0x12  xxxx---- s: the noise LFSR clocks at clock / (d x 2^s); s = 14, 15 stop it
//               ----x--- Width: 1 = the 7-bit LFSR, a buzzy tone of 127 steps
//               -----xxx r: d = 8, 16, 32 ... 112 for r = 0..7
//   NR50  0x14  master volumes (not heard in the notes: 0 is not silent)
//   NR51  0x15  xxxx---- Channels 4-1 to the left
//               ----xxxx Channels 4-1 to the right
//   NR52  0x16  x------- Power: 0 silences everything, clears NR10-NR51 and ignores their writes
//   0x20-0x2F   wave RAM (not heard in the notes)
//
// Pitch: pulse clock / (32 (2048 - x)), wave clock / (64 (2048 - x)), noise the LFSR clock
// (over 127 with the 7-bit LFSR). A note starts at a trigger while the DAC is on, or when
// the pitch changes into another note while it sounds; it ends when the length runs out,
// the DAC goes off, the envelope reaches volume 0, the sweep overflows, the power goes
// off, the wave level is mute, or neither NR51 bit of the channel is set.
namespace {

constexpr std::uint8_t SweepPeriod(std::uint8_t nr10) { return bitfield(nr10, 4, 3); }
constexpr bool SweepDown(std::uint8_t nr10) { return bitfield(nr10, 3, 1) != 0; }
constexpr std::uint8_t SweepShift(std::uint8_t nr10) { return bitfield(nr10, 0, 3); }
constexpr std::uint8_t LengthLoad(std::uint8_t nrx1) { return bitfield(nrx1, 0, 6); }
constexpr std::uint8_t StartVolume(std::uint8_t nrx2) { return bitfield(nrx2, 4, 4); }
constexpr bool EnvelopeUp(std::uint8_t nrx2) { return bitfield(nrx2, 3, 1) != 0; }
constexpr std::uint8_t EnvelopePeriod(std::uint8_t nrx2) { return bitfield(nrx2, 0, 3); }
constexpr bool EnvelopeDac(std::uint8_t nrx2) { return bitfield(nrx2, 3, 5) != 0; }
constexpr bool TriggerBit(std::uint8_t nrx4) { return bitfield(nrx4, 7, 1) != 0; }
constexpr bool LengthEnable(std::uint8_t nrx4) { return bitfield(nrx4, 6, 1) != 0; }
constexpr std::uint8_t FrequencyHigh(std::uint8_t nrx4) { return bitfield(nrx4, 0, 3); }
constexpr bool WaveDac(std::uint8_t nr30) { return bitfield(nr30, 7, 1) != 0; }
constexpr std::uint8_t WaveLevel(std::uint8_t nr32) { return bitfield(nr32, 5, 2); }
constexpr std::uint8_t ClockShift(std::uint8_t nr43) { return bitfield(nr43, 4, 4); }
constexpr bool ShortLfsr(std::uint8_t nr43) { return bitfield(nr43, 3, 1) != 0; }
constexpr std::uint8_t DividerCode(std::uint8_t nr43) { return bitfield(nr43, 0, 3); }
constexpr bool LeftOutput(std::uint8_t nr51, int ch) { return bitfield(nr51, 4 + ch, 1) != 0; }
constexpr bool RightOutput(std::uint8_t nr51, int ch) { return bitfield(nr51, ch, 1) != 0; }
constexpr bool Power(std::uint8_t nr52) { return bitfield(nr52, 7, 1) != 0; }

constexpr std::uint8_t kNr50 = 0x14, kNr51 = 0x15, kNr52 = 0x16;
constexpr std::uint8_t kFirstWaveRam = 0x20;

// Length ticks of a full length: 64, the wave's 256.
constexpr std::array<std::uint16_t, 4> kFullLength{64, 64, 256, 64};
// The wave channel's volume by its level code: mute, 100 %, 50 %, 25 % of 15.
constexpr std::array<std::uint8_t, 4> kWaveVolumes{0, 15, 8, 4};
// The noise divider d by r: 8 for r = 0, else 16 r.
constexpr std::array<std::uint8_t, 8> kNoiseDividers{8, 16, 32, 48, 64, 80, 96, 112};
constexpr std::uint8_t kStoppedShift = 14;  // an LFSR shift of 14 or 15 stops the noise
constexpr std::uint16_t kShortLfsrSteps = 127;
constexpr std::uint16_t kMaxFrequency = 2047;
constexpr std::uint8_t kIdleSweepPeriod = 8;  // a sweep period of 0 counts 8 ticks
// The frame sequencer steps every 8192 clock cycles (512 Hz at 4194304 Hz).
constexpr std::uint64_t kStepCycles = 8192;

// Programs of the pulses, the wave and the noise.
constexpr std::array<std::uint8_t, 4> kPrograms{80, 80, 80, 122};

}  // namespace

TGameBoyDecoder::TGameBoyDecoder(TChannelRecords records, const TChipSetup& setup)
    : clock_(setup.Clock), records_(records), dropped_(setup.Channels) {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        channels_[i] = i < setup.Channels.size() ? setup.Channels[i] : -1;
    }
    // Powered, and every channel to both sides until a driver says otherwise.
    regs_[kNr52] = 0x80;
    regs_[kNr51] = 0xFF;
}

void TGameBoyDecoder::Write(std::uint8_t /*port*/, std::uint8_t reg, std::uint8_t data) {
    if (reg >= kFirstWaveRam || reg > kNr52) return;
    if (reg == kNr52) {
        const bool was = Power(regs_[kNr52]);
        regs_[kNr52] = static_cast<std::uint8_t>(data & 0x80);
        if (!Power(data)) {
            PowerOff();
        } else if (!was) {
            step_ = 0;
        }
        return;
    }
    if (!Power(regs_[kNr52])) return;
    regs_[reg] = data;
    if (reg == kNr50) return;
    if (reg == kNr51) {
        UpdateAll();
        return;
    }
    const int ch = reg / 5, field = reg % 5;
    dropped_.Count(ch);
    TCounters& c = counters_[static_cast<std::size_t>(ch)];
    switch (field) {
        case 0:
            if (ch == kWave && !DacOn(ch)) c.On = false;
            break;
        case 1:
            c.Length = static_cast<std::uint16_t>(ch == kWave ? 256 - data : 64 - LengthLoad(data));
            break;
        case 2:
            if (ch != kWave && !DacOn(ch)) c.On = false;
            break;
        case 4:
            if (TriggerBit(data)) {
                Trigger(ch);
                return;
            }
            break;
        default:
            break;
    }
    Update(ch);
}

std::uint16_t TGameBoyDecoder::Frequency(int ch) const {
    return static_cast<std::uint16_t>(FrequencyHigh(Reg(ch, 4)) << 8 | Reg(ch, 3));
}

void TGameBoyDecoder::SetFrequency(int ch, std::uint16_t x) {
    regs_[static_cast<std::size_t>(5 * ch + 3)] = static_cast<std::uint8_t>(x & 0xFF);
    std::uint8_t& high = regs_[static_cast<std::size_t>(5 * ch + 4)];
    high = static_cast<std::uint8_t>((high & 0xF8) | (x >> 8 & 7));
}

bool TGameBoyDecoder::DacOn(int ch) const { return ch == kWave ? WaveDac(Reg(ch, 0)) : EnvelopeDac(Reg(ch, 2)); }

void TGameBoyDecoder::Trigger(int ch) {
    TCounters& c = counters_[static_cast<std::size_t>(ch)];
    c.On = DacOn(ch);
    if (c.Length == 0) c.Length = kFullLength[static_cast<std::size_t>(ch)];
    if (ch != kWave) {
        c.Envelope = Reg(ch, 2);
        c.Volume = StartVolume(c.Envelope);
        c.EnvelopeTimer = EnvelopePeriod(c.Envelope);
    }
    if (ch == kPulse1) {
        const std::uint8_t nr10 = Reg(kPulse1, 0);
        sweepShadow_ = Frequency(kPulse1);
        sweepTimer_ = SweepPeriod(nr10) != 0 ? SweepPeriod(nr10) : kIdleSweepPeriod;
        sweepOn_ = SweepPeriod(nr10) != 0 || SweepShift(nr10) != 0;
        if (SweepShift(nr10) != 0 && SweepTarget() > kMaxFrequency) c.On = false;
    }
    Update(ch, c.On);
}

int TGameBoyDecoder::SweepTarget() const {
    const std::uint8_t nr10 = Reg(kPulse1, 0);
    const int delta = sweepShadow_ >> SweepShift(nr10);
    return SweepDown(nr10) ? sweepShadow_ - delta : sweepShadow_ + delta;
}

void TGameBoyDecoder::PowerOff() {
    for (std::size_t i = 0; i < kNr52; ++i) regs_[i] = 0;
    counters_ = {};
    sweepOn_ = false;
    UpdateAll();
}

void TGameBoyDecoder::FrameEnd() {
    if (Power(regs_[kNr52])) {
        sinceStep_ += clock_;
        // About eight steps a frame at the Game Boy's clock; a header clock hundreds of
        // times that steps at most kMaxStepsPerFrame times, the rest passed over.
        const std::uint64_t steps = std::min<std::uint64_t>(sinceStep_ / (kStepCycles * 60), kMaxStepsPerFrame);
        sinceStep_ %= kStepCycles * 60;
        for (std::uint64_t s = 0; s < steps; ++s) Step();
    }
    UpdateAll();
}

void TGameBoyDecoder::Step() {
    if (step_ % 2 == 0) ClockLengths();
    if (step_ == 2 || step_ == 6) ClockSweep();
    if (step_ == 7) ClockEnvelopes();
    step_ = static_cast<std::uint8_t>((step_ + 1) % 8);
}

void TGameBoyDecoder::ClockLengths() {
    for (int ch = 0; ch < 4; ++ch) {
        TCounters& c = counters_[static_cast<std::size_t>(ch)];
        if (!LengthEnable(Reg(ch, 4)) || c.Length == 0) continue;
        if (--c.Length == 0) c.On = false;
    }
}

void TGameBoyDecoder::ClockSweep() {
    if (sweepTimer_ > 0) --sweepTimer_;
    if (sweepTimer_ != 0) return;
    const std::uint8_t nr10 = Reg(kPulse1, 0);
    sweepTimer_ = SweepPeriod(nr10) != 0 ? SweepPeriod(nr10) : kIdleSweepPeriod;
    if (!sweepOn_ || SweepPeriod(nr10) == 0) return;
    const int next = SweepTarget();
    TCounters& c = counters_[kPulse1];
    if (next > kMaxFrequency) {
        c.On = false;
        return;
    }
    if (SweepShift(nr10) == 0) return;
    sweepShadow_ = static_cast<std::uint16_t>(next);
    SetFrequency(kPulse1, sweepShadow_);
    if (SweepTarget() > kMaxFrequency) c.On = false;
}

void TGameBoyDecoder::ClockEnvelopes() {
    for (int ch : {kPulse1, kPulse2, kNoise}) {
        TCounters& c = counters_[static_cast<std::size_t>(ch)];
        const std::uint8_t nrx2 = c.Envelope;
        const std::uint8_t period = EnvelopePeriod(nrx2);
        if (period == 0) continue;
        if (c.EnvelopeTimer > 0) --c.EnvelopeTimer;
        if (c.EnvelopeTimer != 0) continue;
        c.EnvelopeTimer = period;
        if (EnvelopeUp(nrx2) && c.Volume < 15) {
            ++c.Volume;
        } else if (!EnvelopeUp(nrx2) && c.Volume > 0) {
            --c.Volume;
        }
    }
}

std::uint64_t TGameBoyDecoder::Divider(int ch) const {
    if (ch == kNoise) {
        const std::uint8_t nr43 = Reg(kNoise, 3);
        const std::uint64_t divider = std::uint64_t{kNoiseDividers[DividerCode(nr43)]} << ClockShift(nr43);
        return ShortLfsr(nr43) ? divider * kShortLfsrSteps : divider;
    }
    return (ch == kWave ? 64u : 32u) * (2048u - Frequency(ch));
}

void TGameBoyDecoder::Update(int ch, bool retrigger) {
    const int midi = channels_[static_cast<std::size_t>(ch)];
    if (midi < 0) return;
    const TCounters& c = counters_[static_cast<std::size_t>(ch)];
    const std::uint8_t nr51 = regs_[kNr51];
    const bool left = LeftOutput(nr51, ch), right = RightOutput(nr51, ch);
    bool on = c.On && (left || right);
    if (ch == kNoise) on = on && ClockShift(Reg(kNoise, 3)) < kStoppedShift;
    const std::uint64_t divider = Divider(ch);
    const std::int64_t pitch = TonePitch(clock_, divider);
    const std::uint8_t note = ToneNoteOf(pitch);
    const std::uint8_t volume = ch == kWave ? kWaveVolumes[WaveLevel(Reg(kWave, 2))] : c.Volume;
    const std::uint8_t level = VolumeLevel(volume);
    const std::uint8_t mode = ch == kNoise ? kNoiseOnlyMode : kToneOnlyMode;
    const std::uint8_t pan = PanOf(left, right);
    const std::uint8_t program = kPrograms[static_cast<std::size_t>(ch)];
    const bool sounds = pitch > 0 && level != 0;

    const TChannelState& now = records_[midi];
    if (!on) {
        // A channel that is off keeps its last note and level.
        if ((NoteOfChannel(now) == 0 || now.KeyOff || now.Level == 0) && now.Pan == pan) return;
        TChannelState& r = records_.Written(midi);
        r.KeyOff = true;
        r.Pan = pan;
        return;
    }
    const bool newProgram = sounds && now.Program != program;
    const std::int32_t exact = exactPitch_[static_cast<std::size_t>(ch)](clock_, divider);
    if (!retrigger && !newProgram && now.ToneNote == note && now.Pitch == exact && !now.KeyOff && now.Level == level &&
        now.PsgVolume == volume && now.Algorithm == mode && now.Pan == pan) {
        return;
    }
    TChannelState& r = records_.Written(midi);
    TonePitches(r, note, exact);
    r.KeyOff = false;
    r.Level = level;
    r.PsgVolume = volume;
    r.Algorithm = mode;
    r.Pan = pan;
    if (retrigger) r.Retrigger = true;
    if (newProgram) {
        r.Program = program;
        r.ProgramPending = true;
    }
}

void TGameBoyDecoder::UpdateAll() {
    for (int ch = 0; ch < 4; ++ch) Update(ch);
}

}  // namespace regmidi
