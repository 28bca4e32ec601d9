#include "engine/chips/Opn.h"

#include <algorithm>
#include <cmath>

#include "engine/Notices.h"

namespace regmidi {

// OPN registers as this decoder reads them. Channel ch: the address's low 2 bits (0-2; 3
// is none), plus 3 on port 1. Operator registers: the slot offsets 0, 4, 8, 12 from base
// + ch are slots 1, 3, 2, 4, the records' operators M1, M2, C1, C2, so connection and
// carriers agree with the YM2151's.
//
//      Port 0 only:
//        00-0F          SSG (YM2203, YM2608, YM2610): the AY-3-8910's registers
//        10-1D          Rhythm (YM2608):
//           10 x------- Dump: 1 stops the drums whose bits are set, 0 starts them
//              --xxxxxx Bass drum, snare, top cymbal, hi-hat, tom, rim shot (bits 0-5)
//           11 --xxxxxx Rhythm total level (RTL), 0x3F loudest
//        18-1D x------- Left output of the drum of bit (reg - 0x18)
//              -x------ Right output
//              ---xxxxx Its instrument level (IL), 0x1F loudest
//           27 xx------ Channel 3 mode: 00 normal, else special (its operators at their
//                       own pitches: only operator 4's plays; counted for the notice)
//           28 xxxx---- Key on of slots 4, 3, 2, 1
//              -----xxx Channel: 0-2, or 4-6 for channels 3-5
//           2B x------- DAC on (YM2612): channel 5 plays samples and its FM does not sound
//        2D-2F          Prescaler (YM2203, YM2608), whatever the data: 2D selects 6, 2E 3
//                       (from 6), 2F 2; the YM2610's are fixed at 6
//      Per operator, both ports:
//        30-3F -xxx---- Detune (DT)
//              ----xxxx Multiple (MUL)
//        40-4F -xxxxxxx Total level (TL)
//        50-5F xx------ Key scale (KS)
//              ---xxxxx Attack rate (AR)
//        60-6F x------- AM enable
//              ---xxxxx First decay rate (D1R)
//        70-7F ---xxxxx Second decay rate (D2R)
//        80-8F xxxx---- Sustain level (D1L)
//              ----xxxx Release rate (RR)
//      Per channel, both ports:
//        A0-A2 xxxxxxxx F-number, low 8 bits: with the latch, the channel's pitch
//        A4-A6 --xxx--- Block, into the chip's one latch
//              -----xxx F-number, high 3 bits, into the latch
//        B0-B2 --xxx--- Feedback (FB)
//              -----xxx Connection (CON)
//        B4-B6 x------- Left output (YM2612, YM2608, YM2610; the YM2203 has none and plays centre)
//              -x------ Right output
//      Port 1 00-10 (YM2608): ADPCM-B, a melodic sample channel: not played, its writes
//      counted for the notice once 00 bit 7 has started it.
//      Ignored: 21-26 (LFO, timers), 29, 2A (DAC sample), 2C, 90-9F (SSG-EG), A8-AE
//      (channel 3 special mode F-numbers), the LFO sensitivities in B4-B6.
namespace {

constexpr std::uint8_t ChannelOf(std::uint8_t reg) { return bitfield(reg, 0, 2); }
constexpr std::uint8_t SlotOffset(std::uint8_t reg) { return bitfield(reg, 2, 2); }
constexpr std::uint8_t OperatorGroup(std::uint8_t reg) { return bitfield(reg, 4, 4); }
constexpr std::uint8_t KeySlots(std::uint8_t data) { return bitfield(data, 4, 4); }
constexpr std::uint8_t KeyChannel(std::uint8_t data) { return bitfield(data, 0, 2); }
constexpr std::uint8_t KeyUpperChannels(std::uint8_t data) { return bitfield(data, 2, 1); }
constexpr std::uint8_t DacOn(std::uint8_t data) { return bitfield(data, 7, 1); }
constexpr bool RhythmDump(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr std::uint8_t RhythmDrums(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr std::uint8_t RhythmTotalLevel(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr std::uint8_t InstrumentLevel(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr bool SpecialMode(std::uint8_t data) { return bitfield(data, 6, 2) != 0; }
constexpr bool AdpcmBStart(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr std::uint8_t Detune(std::uint8_t data) { return bitfield(data, 4, 3); }
constexpr std::uint8_t Multiple(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t TotalLevel(std::uint8_t data) { return bitfield(data, 0, 7); }
constexpr std::uint8_t KeyScale(std::uint8_t data) { return bitfield(data, 6, 2); }
constexpr std::uint8_t AttackRate(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t AmEnable(std::uint8_t data) { return bitfield(data, 7, 1); }
constexpr std::uint8_t Decay1Rate(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t Decay2Rate(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t SustainLevel(std::uint8_t data) { return bitfield(data, 4, 4); }
constexpr std::uint8_t ReleaseRate(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t Block(std::uint8_t latch) { return bitfield(latch, 3, 3); }
constexpr std::uint8_t FnumberHigh(std::uint8_t latch) { return bitfield(latch, 0, 3); }
constexpr std::uint8_t Feedback(std::uint8_t data) { return bitfield(data, 3, 3); }
constexpr std::uint8_t Connection(std::uint8_t data) { return bitfield(data, 0, 3); }
constexpr bool LeftOutput(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr bool RightOutput(std::uint8_t data) { return bitfield(data, 6, 1) != 0; }

// The record's operator of slot offset s: slots 1, 3, 2, 4 are M1, M2, C1, C2.
constexpr std::size_t OperatorOfSlot(std::uint8_t s) { return static_cast<std::size_t>(2 * (s & 1) + (s >> 1)); }

// The SSG's tone period step against the default prescaler's: 4, 2, 1 for 6, 3, 2.
constexpr std::uint32_t SsgScale(int prescale) { return prescale == 6 ? 4 : prescale == 3 ? 2 : 1; }

constexpr int kDacChannel = 5;

// The YM2608's drums by bit of register 0x10: bass drum, snare, top cymbal, hi-hat, tom,
// rim shot, as General MIDI percussion keys.
constexpr std::array<std::uint8_t, 6> kRhythmKeys{36, 38, 49, 42, 45, 37};
constexpr std::uint8_t kRhythmKey = 0x10, kRhythmLevel = 0x11, kFirstDrumLevel = 0x18;
constexpr int kMutedSteps = 63;  // attenuation (0.75 dB steps) at which a drum is not heard

// The YM2612's DAC register, to which its samples are written.
constexpr std::uint8_t kDacPort = 0, kDacRegister = 0x2A;
// A sample's identity among every chip's: this chip, the bank, the offset.
constexpr std::uint64_t kDacSampleIds = std::uint64_t{0x2612} << 48;

// The key codes of the MIDI notes at the decoder's pitch base.
struct TKeyCodes {
    std::array<std::uint8_t, 128> byNote{};
    int lowest = 127, highest = 0;  // the notes the key codes reach
};

// Every key code's note; a note reached by a key code with note code 3, 7, 11 or 15 (no
// note of the chip's own) and by another keeps the other. Built once, read-only.
const TKeyCodes& KeyCodes() {
    static const TKeyCodes table = [] {
        TKeyCodes t;
        std::array<bool, 128> reached{}, proper{};
        for (int kc = 0; kc < 128; ++kc) {
            const auto code = static_cast<std::uint8_t>(kc);
            const bool isProper = bitfield(code, 0, 2) != 3;
            const std::size_t note = FmKeyCodeNote(TOpnDecoder::kPitchBase, code);
            if (reached[note] && (proper[note] || !isProper)) continue;
            reached[note] = true;
            proper[note] = isProper;
            t.byNote[note] = code;
            t.lowest = std::min(t.lowest, static_cast<int>(note));
            t.highest = std::max(t.highest, static_cast<int>(note));
        }
        return t;
    }();
    return table;
}

// The SSG part's setup: its three slots after the FM channels'.
TChipSetup SsgSetup(TOpnChip chip, const TChipSetup& setup) {
    TChipSetup s = setup;
    const auto fm = static_cast<std::size_t>(TOpnDecoder::FmChannels(chip));
    s.Channels = setup.Channels.size() > fm ? setup.Channels.subspan(fm) : std::span<const std::int8_t>{};
    return s;
}

}  // namespace

TOpnDecoder::TOpnDecoder(TOpnChip chip, TChannelRecords records, const TChipSetup& setup)
    : chip_(chip),
      clock_(setup.Clock),
      unitMultiple_(setup.UnitMultiple),
      asHeard_(setup.AsHeard),
      heardPitch_(0, 0),
      records_(records),
      drums_(setup.Drums),
      ssgPart_(records) {
    // A part plays when some slot of it has a MIDI channel or lacks only a free one.
    const auto fm = static_cast<std::size_t>(FmChannels(chip));
    for (std::size_t ch = 0; ch < fm && ch < setup.Channels.size(); ++ch) {
        midi_[ch] = setup.Channels[ch];
        fm_ = fm_ || midi_[ch] != -1;
        if (setup.FromReset && midi_[ch] >= 0) records_.Record(midi_[ch])->KeyOff = true;
    }
    const TChipSetup ssg = SsgSetup(chip, setup);
    for (std::size_t ch = 0; ch < ssg.Channels.size() && ch < static_cast<std::size_t>(SsgChannels(chip)); ++ch) {
        ssg_ = ssg_ || ssg.Channels[ch] != -1;
    }
    ssgPart_.Open(ssg, SsgPsgClock(chip, setup.Clock));
    pitch_.SetBase(kPitchBase);
    heardPitch_ = TOpnPitch(clock_, static_cast<std::uint32_t>(Divider()));
    // Both outputs on until a driver says otherwise.
    for (auto& port : regs_) std::fill(port.begin() + 0xB4, port.begin() + 0xB7, std::uint8_t{0xC0});
}

std::int32_t TOpnDecoder::SsgPsgClock(TOpnChip chip, std::uint32_t clock) {
    return static_cast<std::int32_t>(chip == TOpnChip::Ym2203 ? clock : clock / 2);
}

std::uint8_t TOpnDecoder::KeyCodeOfNote(int note) {
    const TKeyCodes& t = KeyCodes();
    return t.byNote[static_cast<std::size_t>(std::clamp(note, t.lowest, t.highest))];
}

int TOpnDecoder::NoteOf(std::uint16_t fnum, std::uint8_t block) const {
    // f x 2^(b-1) x clock / (D x 2^20) Hz, D = 24 x prescale (12 x prescale on the YM2203).
    if (fnum == 0 || clock_ == 0) return 0;
    const double hz = std::ldexp(static_cast<double>(fnum) * clock_, block - 21) / Divider();
    return static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440)));
}

void TOpnDecoder::Decode(int port, std::uint8_t reg, std::uint8_t data) {
    if (port == 0 && reg < 0x10) {
        if (ssg_) Ssg(reg, data);
        return;
    }
    if (port == 0 && reg >= 0x20 && reg < 0x30) {
        Control(reg, data);
        return;
    }
    if (chip_ == TOpnChip::Ym2608 && reg < 0x20) {
        if (port == 0) {
            Rhythm(reg, data);
        } else if (reg <= 0x10) {
            AdpcmB(reg, data);
        }
        return;
    }
    if (!fm_ || reg < 0x30 || reg >= 0xB8 || ChannelOf(reg) == 3) return;
    if (chip_ == TOpnChip::Ym2203 && (port != 0 || reg >= 0xB4)) return;
    if (reg >= 0xA4 && reg <= 0xA6) {
        latch_ = data;
        return;
    }
    const int ch = ChannelOf(reg) + 3 * port;
    regs_[static_cast<std::size_t>(port)][reg] = data;
    if (reg >= 0xA0 && reg <= 0xA2) {
        const auto c = static_cast<std::size_t>(ch);
        fnum_[c] = static_cast<std::uint16_t>(FnumberHigh(latch_) << 8 | data);
        block_[c] = Block(latch_);
        pitched_[c] = true;
        if (!Muted(ch)) KeyCode(ch);
    } else if (reg >= 0xB0) {
        if (!Muted(ch)) OutputsFeedbackConnection(port, ch);
    } else if (reg < 0x90) {
        if (!Muted(ch)) Operator(port, reg, ch);
    }
}

void TOpnDecoder::Control(std::uint8_t reg, std::uint8_t data) {
    switch (reg) {
        case 0x28: {
            if (!fm_ || KeyChannel(data) == 3) return;
            const int ch = KeyChannel(data) + 3 * KeyUpperChannels(data);
            if (ch >= Channels()) return;
            keySlots_[static_cast<std::size_t>(ch)] = KeySlots(data);
            if (!Muted(ch)) KeyOnOff(ch);
            return;
        }
        case 0x27:
            if (SpecialMode(data)) ++specialModeWrites_;
            return;
        case 0x2B:
            if (chip_ != TOpnChip::Ym2612) return;
            dacOn_ = DacOn(data) != 0;
            if (fm_) Dac(dacOn_);
            return;
        case 0x2D:
        case 0x2E:
        case 0x2F:
            if (chip_ == TOpnChip::Ym2612 || chip_ == TOpnChip::Ym2610) return;
            Prescale(reg == 0x2D ? 6 : reg == 0x2F ? 2 : prescale_ == 6 ? 3 : prescale_);
            return;
        default:
            return;
    }
}

void TOpnDecoder::Operator(int port, std::uint8_t reg, int ch) {
    const std::uint8_t d = regs_[static_cast<std::size_t>(port)][reg];
    TChannelState& c = Channel(ch);
    const std::size_t op = OperatorOfSlot(SlotOffset(reg));
    TOperatorState& o = c.Ops[op];
    switch (OperatorGroup(reg)) {
        case 0x3:
            o.DT1 = Detune(d);
            o.MUL = Multiple(d);
            break;
        case 0x4:
            FmStoreTotalLevel(c, op, TotalLevel(d));
            FmChannelLevel(c);
            break;
        case 0x5:
            o.KS = KeyScale(d);
            o.AR = AttackRate(d);
            break;
        case 0x6:
            o.AMSEN = AmEnable(d);
            o.D1R = Decay1Rate(d);
            break;
        case 0x7: o.D2R = Decay2Rate(d); break;
        default:
            o.D1L = SustainLevel(d);
            o.RR = ReleaseRate(d);
            break;
    }
}

void TOpnDecoder::OutputsFeedbackConnection(int port, int ch) {
    const auto& r = regs_[static_cast<std::size_t>(port)];
    const std::uint8_t fbCon = r[0xB0u + static_cast<std::size_t>(ch % 3)];
    const std::uint8_t outputs = r[0xB4u + static_cast<std::size_t>(ch % 3)];
    FmConnection(Channel(ch), LeftOutput(outputs), RightOutput(outputs), Feedback(fbCon), Connection(fbCon));
}

void TOpnDecoder::KeyCode(int ch) {
    const auto c = static_cast<std::size_t>(ch);
    TChannelState& record = Channel(ch);
    // The period rule's pitch goes through the YM2151 key code nearest the F-number's tone.
    record.KeyCode = bitfield(KeyCodeOfNote(NoteOf(fnum_[c], block_[c])), 0, 7);
    FmExactPitch(record, heardPitch_(fnum_[c], block_[c]), asHeard_);
    pitch_.Apply(record, unitMultiple_);
}

void TOpnDecoder::KeyOnOff(int ch) { FmKey(Channel(ch), keySlots_[static_cast<std::size_t>(ch)] == 0); }

void TOpnDecoder::Resend(int ch) {
    const int port = ch / 3, low = ch % 3;
    for (int group = 0x30; group <= 0x80; group += 0x10) {
        for (int slot = 0; slot < 4; ++slot) Operator(port, static_cast<std::uint8_t>(group + 4 * slot + low), ch);
    }
    OutputsFeedbackConnection(port, ch);
    if (pitched_[static_cast<std::size_t>(ch)]) KeyCode(ch);
    if (keySlots_[static_cast<std::size_t>(ch)] != 0) KeyOnOff(ch);
}

void TOpnDecoder::Dac(bool on) {
    if (on == dac_) return;
    dac_ = on;
    if (on) {
        FmKey(Channel(kDacChannel), true);  // released while the samples play
    } else {
        Resend(kDacChannel);
    }
}

void TOpnDecoder::Prescale(int prescale) {
    if (prescale == prescale_) return;
    prescale_ = prescale;
    heardPitch_ = TOpnPitch(clock_, static_cast<std::uint32_t>(Divider()));
    if (fm_) {
        for (int ch = 0; ch < Channels(); ++ch) {
            if (pitched_[static_cast<std::size_t>(ch)] && !Muted(ch)) KeyCode(ch);
        }
    }
    if (ssg_) {
        for (int ch = 0; ch < 3; ++ch) SsgPeriod(ch, false, false);
    }
}

// The SSG's registers are the AY-3-8910's, but for the tone periods: the prescaler sets
// the SSG's clock (clock x 2 / s on the YM2203, clock / s on the YM2608, s = 4, 2, 1 for
// prescale 6, 3, 2) against the constant one of s = 4 that the SSG part is pitched at, so
// period P plays as P x s / 4, rounded (halves up; 1 at least for a tone).
void TOpnDecoder::Ssg(std::uint8_t reg, std::uint8_t data) {
    regs_[0][reg] = data;
    if (reg <= 5) {
        const bool coarse = bitfield(reg, 0, 1) != 0;
        SsgPeriod(bitfield(reg, 1, 2), !coarse, coarse);
    } else {
        ssgPart_.Write(0, reg, data);
    }
}

void TOpnDecoder::SsgPeriod(int ch, bool fineDue, bool coarseDue) {
    const auto& r = regs_[0];
    const std::uint32_t period = bitfield(r[static_cast<std::size_t>(2 * ch + 1)], 0, 4) << 8 | r[static_cast<std::size_t>(2 * ch)];
    const std::uint32_t scaled = period == 0 ? 0 : std::max<std::uint32_t>(1, (period * SsgScale(prescale_) + 2) / 4);
    PsgPeriodChange(ssgGiven_[static_cast<std::size_t>(ch)], static_cast<std::uint16_t>(scaled), fineDue, coarseDue,
                    [&](bool coarse, std::uint8_t part) {
                        ssgPart_.Write(0, static_cast<std::uint8_t>(2 * ch + (coarse ? 1 : 0)), part);
                        return ssgPart_.Frequency;
                    });
}

// A start of drums (0x10, dump bit clear) hits each drum whose bit is set at the velocity
// of its attenuation, (63 - RTL) + (31 - IL) steps of 0.75 dB; one of 63 steps or more,
// or with neither output on, is not heard.
void TOpnDecoder::Rhythm(std::uint8_t reg, std::uint8_t data) {
    regs_[0][reg] = data;
    if (reg != kRhythmKey || drums_ == nullptr || RhythmDump(data)) return;
    const int total = kMutedSteps - RhythmTotalLevel(regs_[0][kRhythmLevel]);
    for (int drum = 0; drum < 6; ++drum) {
        if (bitfield(RhythmDrums(data), drum, 1) == 0) continue;
        const std::uint8_t level = regs_[0][static_cast<std::size_t>(kFirstDrumLevel + drum)];
        const int steps = total + 31 - InstrumentLevel(level);
        if (steps >= kMutedSteps || (!LeftOutput(level) && !RightOutput(level))) continue;
        drums_->Hit(kRhythmKeys[static_cast<std::size_t>(drum)], TDrumHits::VelocityOf(steps));
    }
}

void TOpnDecoder::AdpcmB(std::uint8_t reg, std::uint8_t data) {
    ++adpcmBWrites_;
    if (reg == 0x00 && AdpcmBStart(data)) adpcmBStarted_ = true;
}

void TOpnDecoder::Sample(const TSampleEvent& event) {
    if (chip_ != TOpnChip::Ym2612 || drums_ == nullptr) return;
    switch (event.Kind) {
        case TSampleEvent::TKind::Seek:
            seekPending_ = true;
            seekOffset_ = event.Offset;
            seekBytes_ = event.Bytes;
            return;
        case TSampleEvent::TKind::Read:
            if (!seekPending_ || !dacOn_) return;
            seekPending_ = false;
            SampleHit(event.Bank, seekOffset_, seekBytes_);
            return;
        case TSampleEvent::TKind::Start:
            if (event.Port == kDacPort && event.Reg == kDacRegister && dacOn_) SampleHit(event.Bank, event.Offset, event.Bytes);
            return;
    }
}

void TOpnDecoder::SampleHit(std::uint8_t bank, std::uint64_t offset, std::uint64_t bytes) {
    const std::uint64_t id = kDacSampleIds | std::uint64_t{bank} << 40 | (offset & 0xFFFFFFFFFFu);
    drums_->Hit(drums_->SampleKey(id, SampleText(offset, bytes)), TDrumHits::kLevellessVelocity);
}

void TOpnDecoder::LeftOut(std::vector<TLeftOut>& out) const {
    if (specialModeWrites_ != 0) out.push_back({SpecialModeText(), specialModeWrites_});
    if (adpcmBStarted_) out.push_back({AdpcmBText(), adpcmBWrites_});
}

std::uint64_t TOpnDecoder::DroppedWrites(int slot) const {
    const int fm = FmChannels(chip_);
    return slot < fm ? dropped_[static_cast<std::size_t>(slot)] : ssgPart_.DroppedWrites(slot - fm);
}

}  // namespace regmidi
