#include "engine/chips/NesApu.h"

#include <cstdio>

#include "engine/Fields.h"
#include "engine/Notices.h"
#include "engine/chips/ToneChannel.h"

namespace regmidi {

// NES APU registers as this decoder reads them (register aa of command 0xB4 is $4000 + aa):
//
//   $4000 / $4004  xx------ Duty (not heard in the note)
//                  --x----- Length counter halt, and envelope loop
//                  ---x---- Constant volume: 1 = the volume is V, 0 = an envelope of period V + 1
//                  ----xxxx V                                          (quarter frames)
//   $4001 / $4005  x------- Sweep enable
//                  -xxx---- Sweep period P: a step every P + 1 half frames
//                  ----x--- Negate
//                  -----xxx Shift S
//   $4002 / $4006  xxxxxxxx Timer t, bits 7-0
//   $4003 / $4007  xxxxx--- Length index; the write is a trigger
//                  -----xxx Timer t, bits 10-8
//   $4008          x------- Triangle control: length halt and linear counter hold
//                  -xxxxxxx Linear counter reload R (quarter frames)
//   $400A / $400B  as $4002 / $4003, the triangle's timer, length and trigger
//   $400C          --xxxxxx as $4000, the noise's
//   $400E          x------- Noise mode: 1 = the short 93-step sequence, a buzzy tone
//                  ----xxxx Noise period index
//   $400F          xxxxx--- Length index; the write is a trigger
//   $4010          -x------ DMC loop
//                  ----xxxx DMC rate index
//   $4011          -xxxxxxx DMC output level (PCM played by CPU writes: not converted)
//   $4012          xxxxxxxx DMC sample address $C000 + A x 64
//   $4013          xxxxxxxx DMC sample length L x 16 + 1 bytes
//   $4015          ---x---- DMC: 1 starts the sample when none plays, 0 stops it
//                  ----xxxx Enables of noise, triangle, pulse 2, pulse 1; a 0 clears that length counter
//   $4017          x------- Frame counter: 0 = 4 steps, 1 = 5 steps (the write clocks every counter once)
//   aa 0x20-0x7F   the FDS ($4080-$409E, $4023, its wave RAM $4040-$407F): not converted
//
// A note starts at a trigger while the channel is enabled, or when the pitch changes into
// another note while it sounds; it ends when the length counter or the envelope reaches 0,
// the enable bit is cleared, the volume is 0, the sweep mutes the pulse (t < 8 or a target
// above 0x7FF), or the triangle's linear counter reaches 0 or its timer is below 2.
namespace {

constexpr bool LengthHalt(std::uint8_t r0) { return bitfield(r0, 5, 1) != 0; }
constexpr bool ConstantVolume(std::uint8_t r0) { return bitfield(r0, 4, 1) != 0; }
constexpr std::uint8_t VolumeOrPeriod(std::uint8_t r0) { return bitfield(r0, 0, 4); }
constexpr bool SweepEnabled(std::uint8_t r1) { return bitfield(r1, 7, 1) != 0; }
constexpr std::uint8_t SweepPeriod(std::uint8_t r1) { return bitfield(r1, 4, 3); }
constexpr bool SweepNegate(std::uint8_t r1) { return bitfield(r1, 3, 1) != 0; }
constexpr std::uint8_t SweepShift(std::uint8_t r1) { return bitfield(r1, 0, 3); }
constexpr std::uint8_t LengthIndex(std::uint8_t r3) { return bitfield(r3, 3, 5); }
constexpr std::uint8_t TimerHigh(std::uint8_t r3) { return bitfield(r3, 0, 3); }
constexpr bool LinearControl(std::uint8_t r) { return bitfield(r, 7, 1) != 0; }
constexpr std::uint8_t LinearReload(std::uint8_t r) { return bitfield(r, 0, 7); }
constexpr bool ShortNoise(std::uint8_t r) { return bitfield(r, 7, 1) != 0; }
constexpr std::uint8_t NoisePeriodIndex(std::uint8_t r) { return bitfield(r, 0, 4); }
constexpr bool SampleLoop(std::uint8_t r) { return bitfield(r, 6, 1) != 0; }
constexpr std::uint8_t RateIndex(std::uint8_t r) { return bitfield(r, 0, 4); }
constexpr std::uint32_t SampleAddress(std::uint8_t r) { return 0xC000u + 64u * r; }
constexpr std::uint32_t SampleBytes(std::uint8_t r) { return 16u * r + 1; }
constexpr bool SampleEnable(std::uint8_t r) { return bitfield(r, 4, 1) != 0; }
constexpr std::uint8_t ChannelEnables(std::uint8_t r) { return bitfield(r, 0, 4); }
constexpr bool FiveStep(std::uint8_t r) { return bitfield(r, 7, 1) != 0; }

constexpr std::uint8_t kEnables = 0x15, kDirectOutput = 0x11, kFrameCounter = 0x17;
constexpr std::uint8_t kDmcControl = 0x10, kSampleAddress = 0x12, kSampleLength = 0x13;
constexpr std::uint8_t kFirstFdsRegister = 0x20, kLastRegister = 0x7F;

// Half frames loaded into the length counter by the length index.
constexpr std::array<std::uint8_t, 32> kLengths{10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                                12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};
// Noise shift periods (CPU cycles) by period index, NTSC and PAL.
constexpr std::array<std::uint16_t, 16> kNoisePeriodsNtsc{4,   8,   16,  32,  64,  96,   128,  160,
                                                          202, 254, 380, 508, 762, 1016, 2034, 4068};
constexpr std::array<std::uint16_t, 16> kNoisePeriodsPal{4,   8,   14,  30,  60,  88,   118,  148,
                                                         188, 236, 354, 472, 708, 944, 1890, 3778};
// DMC CPU cycles per sample bit by rate index, NTSC and PAL.
constexpr std::array<std::uint16_t, 16> kDmcRatesNtsc{428, 380, 340, 320, 286, 254, 226, 214,
                                                      190, 160, 142, 128, 106, 84,  72,  54};
constexpr std::array<std::uint16_t, 16> kDmcRatesPal{398, 354, 316, 298, 276, 236, 210, 198,
                                                     176, 148, 132, 118, 98,  78,  66,  50};

// The frame counter's steps are 7457.5 CPU cycles apart on NTSC, 8313.5 on PAL (about
// 240 and 200 Hz), here in half cycles.
constexpr std::uint64_t kStepNtsc = 14915, kStepPal = 16627;
// A clock below the middle of the NTSC 1789772 Hz and the PAL 1662607 Hz is a PAL chip.
constexpr std::uint32_t kPalBelow = (1789772 + 1662607) / 2;

// Programs of the pulses, the triangle and the noise.
constexpr std::array<std::uint8_t, 4> kPrograms{80, 80, 38, 122};
constexpr std::uint8_t kTriangleVolume = 15;  // the triangle has no volume: full level
constexpr std::uint8_t kDrumVelocity = 100;   // the DMC has no level of its own
// $4011 writes beyond these are PCM playback, not the resting level a driver sets.
constexpr std::uint64_t kDirectOutputSetup = 64;
// Sample keys of this chip apart from those of other chips' samples.
constexpr std::uint64_t kSampleIdTag = std::uint64_t{0x2A03} << 32;

std::string SampleDescription(std::uint32_t address, std::uint32_t bytes) {
    char text[48];
    if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "sample at 0x%06X, %u,%03u bytes", address, bytes / 1000, bytes % 1000);
    } else {
        std::snprintf(text, sizeof text, "sample at 0x%06X, %u bytes", address, bytes);
    }
    return text;
}

}  // namespace

TNesApuDecoder::TNesApuDecoder(TChannelRecords records, const TChipSetup& setup)
    : clock_(setup.Clock), pal_(setup.Clock < kPalBelow), records_(records), drums_(setup.Drums), dropped_(setup.Channels) {
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        channels_[i] = i < setup.Channels.size() ? setup.Channels[i] : -1;
    }
    sinceStep_ = (pal_ ? kStepPal : kStepNtsc) * 60 / 2;
}

void TNesApuDecoder::Write(std::uint8_t /*port*/, std::uint8_t reg, std::uint8_t data) {
    if (reg > kLastRegister) return;
    if (reg >= kFirstFdsRegister) {
        ++fdsWrites_;
        return;
    }
    if (reg >= regs_.size()) return;
    regs_[reg] = data;
    const int ch = reg >> 2;
    if (ch < static_cast<int>(kSlots.size())) dropped_.Count(ch);
    switch (reg) {
        case 0x00: case 0x04: case 0x02: case 0x06: case 0x08: case 0x0A: case 0x0C: case 0x0E:
            Update(ch);
            break;
        case 0x01: case 0x05:
            counters_[static_cast<std::size_t>(ch)].SweepReload = true;
            Update(ch);
            break;
        case 0x03: case 0x07: case 0x0B: case 0x0F:
            Trigger(ch, data);
            break;
        case kDirectOutput:
            ++directWrites_;
            break;
        case kEnables:
            WriteEnables(data);
            break;
        case kFrameCounter:
            step_ = 0;
            sinceStep_ = (pal_ ? kStepPal : kStepNtsc) * 60 / 2;
            if (FiveStep(data)) {
                QuarterFrame();
                HalfFrame();
                UpdateAll();
            }
            break;
        default:
            break;
    }
}

void TNesApuDecoder::WriteEnables(std::uint8_t data) {
    enabled_ = ChannelEnables(data);
    for (int ch = 0; ch < 4; ++ch) {
        if ((enabled_ >> ch & 1) == 0) counters_[static_cast<std::size_t>(ch)].Length = 0;
    }
    UpdateAll();
    if (!SampleEnable(data)) {
        sampleLeft_ = 0;
        sampleLoops_ = false;
        return;
    }
    if (sampleLeft_ != 0 || sampleLoops_) return;
    const std::uint8_t address = regs_[kSampleAddress], length = regs_[kSampleLength];
    const std::uint32_t bytes = SampleBytes(length);
    const std::uint16_t rate = (pal_ ? kDmcRatesPal : kDmcRatesNtsc)[RateIndex(regs_[kDmcControl])];
    // bytes x 8 bits of rate CPU cycles each, in 1/60 half cycles.
    sampleLeft_ = std::uint64_t{bytes} * 8 * rate * 120;
    sampleLoops_ = SampleLoop(regs_[kDmcControl]);
    if (drums_ == nullptr) {
        ++unplayedSamples_;
        return;
    }
    const std::uint64_t id = kSampleIdTag | std::uint64_t{address} << 8 | length;
    drums_->Hit(drums_->SampleKey(id, SampleDescription(SampleAddress(address), bytes)), kDrumVelocity);
}

void TNesApuDecoder::Trigger(int ch, std::uint8_t data) {
    TCounters& c = counters_[static_cast<std::size_t>(ch)];
    const bool enabled = (enabled_ >> ch & 1) != 0;
    if (enabled) c.Length = kLengths[LengthIndex(data)];
    if (ch == kTriangle) {
        c.LinearReload = true;
        c.Linear = LinearReload(regs_[0x08]);
    } else {
        c.EnvelopeStart = true;
        c.Decay = 15;
        c.EnvelopeDivider = VolumeOrPeriod(regs_[static_cast<std::size_t>(4 * ch)]);
    }
    Update(ch, enabled);
}

void TNesApuDecoder::FrameEnd() {
    const std::uint64_t step = (pal_ ? kStepPal : kStepNtsc) * 60;
    sinceStep_ += 2 * std::uint64_t{clock_};
    // Four steps a frame at the NES's clock. A header clock hundreds of times that would
    // step thousands of times a frame for nothing a note could show: the steps beyond
    // kMaxStepsPerFrame are passed over.
    const std::uint64_t steps = std::min<std::uint64_t>(sinceStep_ / step, kMaxStepsPerFrame);
    sinceStep_ %= step;
    for (std::uint64_t s = 0; s < steps; ++s) Step();
    const std::uint64_t frame = 2 * std::uint64_t{clock_};
    if (sampleLeft_ > frame) {
        sampleLeft_ -= frame;
    } else if (!sampleLoops_) {
        sampleLeft_ = 0;
    }
    UpdateAll();
}

void TNesApuDecoder::Step() {
    const bool five = FiveStep(regs_[kFrameCounter]);
    if (!(five && step_ == 3)) QuarterFrame();
    if (step_ == 1 || step_ == (five ? 4 : 3)) HalfFrame();
    step_ = static_cast<std::uint8_t>((step_ + 1) % (five ? 5 : 4));
}

void TNesApuDecoder::QuarterFrame() {
    for (int ch : {kPulse1, kPulse2, kNoise}) {
        TCounters& c = counters_[static_cast<std::size_t>(ch)];
        const std::uint8_t r0 = regs_[static_cast<std::size_t>(4 * ch)];
        if (c.EnvelopeStart) {
            c.EnvelopeStart = false;
            c.Decay = 15;
            c.EnvelopeDivider = VolumeOrPeriod(r0);
        } else if (c.EnvelopeDivider == 0) {
            c.EnvelopeDivider = VolumeOrPeriod(r0);
            if (c.Decay > 0) {
                --c.Decay;
            } else if (LengthHalt(r0)) {
                c.Decay = 15;
            }
        } else {
            --c.EnvelopeDivider;
        }
    }
    TCounters& t = counters_[kTriangle];
    if (t.LinearReload) {
        t.Linear = LinearReload(regs_[0x08]);
    } else if (t.Linear > 0) {
        --t.Linear;
    }
    if (!LinearControl(regs_[0x08])) t.LinearReload = false;
}

void TNesApuDecoder::HalfFrame() {
    for (int ch = 0; ch < 4; ++ch) {
        TCounters& c = counters_[static_cast<std::size_t>(ch)];
        const std::uint8_t r0 = regs_[static_cast<std::size_t>(4 * ch)];
        const bool halt = ch == kTriangle ? LinearControl(r0) : LengthHalt(r0);
        if (c.Length > 0 && !halt) --c.Length;
    }
    for (int ch : {kPulse1, kPulse2}) {
        TCounters& c = counters_[static_cast<std::size_t>(ch)];
        const std::uint8_t r1 = regs_[static_cast<std::size_t>(4 * ch + 1)];
        if (c.SweepDivider == 0 && SweepEnabled(r1) && SweepShift(r1) != 0 && !PulseMuted(ch)) {
            const int t = Timer(ch), delta = t >> SweepShift(r1);
            SetTimer(ch, static_cast<std::uint16_t>(SweepNegate(r1) ? t - delta - (ch == kPulse1 ? 1 : 0) : t + delta));
        }
        if (c.SweepDivider == 0 || c.SweepReload) {
            c.SweepDivider = SweepPeriod(r1);
            c.SweepReload = false;
        } else {
            --c.SweepDivider;
        }
    }
}

std::uint16_t TNesApuDecoder::Timer(int ch) const {
    const auto base = static_cast<std::size_t>(4 * ch);
    return static_cast<std::uint16_t>(TimerHigh(regs_[base + 3]) << 8 | regs_[base + 2]);
}

void TNesApuDecoder::SetTimer(int ch, std::uint16_t t) {
    const auto base = static_cast<std::size_t>(4 * ch);
    regs_[base + 2] = static_cast<std::uint8_t>(t & 0xFF);
    regs_[base + 3] = static_cast<std::uint8_t>((regs_[base + 3] & 0xF8) | (t >> 8 & 7));
}

bool TNesApuDecoder::PulseMuted(int ch) const {
    // The sweep's target is worked out whether or not the sweep is enabled.
    const std::uint8_t r1 = regs_[static_cast<std::size_t>(4 * ch + 1)];
    const int t = Timer(ch), delta = t >> SweepShift(r1);
    const int target = SweepNegate(r1) ? t - delta - (ch == kPulse1 ? 1 : 0) : t + delta;
    return t < 8 || target > 0x7FF;
}

std::uint8_t TNesApuDecoder::Volume(int ch) const {
    if (ch == kTriangle) return kTriangleVolume;
    const std::uint8_t r0 = regs_[static_cast<std::size_t>(4 * ch)];
    return ConstantVolume(r0) ? VolumeOrPeriod(r0) : counters_[static_cast<std::size_t>(ch)].Decay;
}

std::uint64_t TNesApuDecoder::Divider(int ch) const {
    // Pulse: CPU / (16 (t + 1)); triangle: CPU / (32 (t + 1)); noise: the shift rate
    // CPU / period, or the 93-step sequence's tone CPU / (93 period).
    if (ch == kNoise) {
        const std::uint8_t r = regs_[0x0E];
        const std::uint64_t period = (pal_ ? kNoisePeriodsPal : kNoisePeriodsNtsc)[NoisePeriodIndex(r)];
        return ShortNoise(r) ? 93 * period : period;
    }
    return (ch == kTriangle ? 32u : 16u) * (Timer(ch) + 1u);
}

void TNesApuDecoder::Update(int ch, bool retrigger) {
    const int midi = channels_[static_cast<std::size_t>(ch)];
    if (midi < 0) return;
    const TCounters& c = counters_[static_cast<std::size_t>(ch)];
    bool on = c.Length > 0;
    if (ch == kTriangle) on = on && c.Linear > 0 && Timer(ch) >= 2;
    if (ch == kPulse1 || ch == kPulse2) on = on && !PulseMuted(ch);
    const std::uint64_t divider = Divider(ch);
    const std::int64_t pitch = TonePitch(clock_, divider);
    const std::uint8_t note = ToneNoteOf(pitch);
    const std::uint8_t volume = Volume(ch);
    const std::uint8_t level = VolumeLevel(volume);
    const std::uint8_t mode = ch == kNoise ? kNoiseOnlyMode : kToneOnlyMode;
    const std::uint8_t program = kPrograms[static_cast<std::size_t>(ch)];
    const bool sounds = pitch > 0 && level != 0;

    const TChannelState& now = records_[midi];
    if (!on) {
        // A channel that is off keeps its last note and level.
        if (NoteOfChannel(now) == 0 || now.KeyOff || now.Level == 0) return;
        records_.Written(midi).KeyOff = true;
        return;
    }
    const bool newProgram = sounds && now.Program != program;
    const std::int32_t exact = exactPitch_[static_cast<std::size_t>(ch)](clock_, divider);
    if (!retrigger && !newProgram && now.ToneNote == note && now.Pitch == exact && !now.KeyOff && now.Level == level &&
        now.PsgVolume == volume && now.Algorithm == mode) {
        return;
    }
    TChannelState& r = records_.Written(midi);
    TonePitches(r, note, exact);
    r.KeyOff = false;
    r.Level = level;
    r.PsgVolume = volume;
    r.Algorithm = mode;
    if (retrigger) r.Retrigger = true;
    if (newProgram) {
        r.Program = program;
        r.ProgramPending = true;
    }
}

void TNesApuDecoder::UpdateAll() {
    for (int ch = 0; ch < 4; ++ch) Update(ch);
}

void TNesApuDecoder::LeftOut(std::vector<TLeftOut>& out) const {
    if (fdsWrites_ > 0) out.push_back({FdsText(), fdsWrites_});
    if (directWrites_ > kDirectOutputSetup) out.push_back({DmcPcmText(), directWrites_});
    if (unplayedSamples_ > 0) out.push_back({DmcUnplayedText(), unplayedSamples_});
}

}  // namespace regmidi
