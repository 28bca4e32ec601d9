#include "engine/chips/Opl.h"

#include <string>

#include "engine/Fields.h"
#include "engine/PitchTables.h"
#include "engine/chips/FnumberPitch.h"

namespace regmidi {

// OPL registers as this decoder reads them. Per port: ch = channel 0..8 in the address's
// low nibble; op = operator offset 00-15 in the address's low 5 bits, op 1 (modulator) of
// channel ch at (ch / 3) x 8 + ch % 3 and op 2 (carrier) 3 above it (offsets 06, 07, 0E,
// 0F, 16, 17 are none). YMF262 port 1's channel n is channel 9 + n.
//
//        20-35 ----xxxx Multiple of op (MULT): 0 is x1/2, 11 plays as 10, 12-13 as 12, 14-15 as 15
//        40-55 --xxxxxx Total level of op (TL): attenuation in 0.75 dB steps, 63 the quietest
//        A0-A8 xxxxxxxx F-number, bits 7-0
//        B0-B8 --x----- Key on
//              ---xxx-- Block
//              ------xx F-number, bits 9-8
//           BD --x----- Rhythm mode (port 0 only): channels 6-8 play the five drums
//              ---x---- Bass drum key
//              ----x--- Snare drum key
//              -----x-- Tom-tom key
//              ------x- Top cymbal key
//              -------x Hi-hat key
//        C0-C8 --x----- Right output (YMF262 with NEW set; both clear: not heard)
//              ---x---- Left output (YMF262 with NEW set)
//              -------x Connection (CNT): 0 op 1 modulates op 2, 1 both are heard
//      YMF262 port 1 only:
//           04 --xxxxxx Four-operator pairs (with NEW set): bit 0 joins channels 0 and 3,
//                       1 joins 1 and 4, 2 joins 2 and 5, 3 joins 9 and 12, 4 joins 10 and
//                       13, 5 joins 11 and 14. The first's F-number, block and key play all
//                       four operators: ops 1, 2 are the first's, ops 3, 4 the second's.
//           05 -------x NEW: OPL3 mode. While clear, the chip is an OPL2: every channel is
//                       heard on both outputs, and port 1's writes but this one land on
//                       port 0's registers.
//      Y8950 only: 07, 09-12 ADPCM (07 bit 7 starts a sample): counted, not played.
//      Ignored: 01 (waveform enable), 02-04 (timers), 08, the rest of 20-35 (tremolo,
//      vibrato, envelope type, rate scaling), KSL of 40-55, 60-95 (envelopes), feedback
//      (C0-C8 bits 3-1, timbre only), outputs C and D (C0-C8 bits 7-6), E0-F5 (waveforms).
namespace {

constexpr bool IsOperatorGroup(std::uint8_t reg) { return (reg >= 0x20 && reg < 0x36) || (reg >= 0x40 && reg < 0x56); }
constexpr std::uint8_t OperatorOffset(std::uint8_t reg) { return bitfield(reg, 0, 5); }
constexpr bool IsOperator(std::uint8_t offset) { return bitfield(offset, 0, 3) < 6; }
constexpr int ChannelOfOperator(std::uint8_t offset) { return 3 * bitfield(offset, 3, 2) + bitfield(offset, 0, 3) % 3; }
constexpr int ChannelOfRegister(std::uint8_t reg) { return bitfield(reg, 0, 4); }
constexpr std::uint8_t Multiple(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t TotalLevel(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr std::uint8_t FnumberLow(std::uint8_t data) { return data; }
constexpr bool KeyOn(std::uint8_t data) { return bitfield(data, 5, 1) != 0; }
constexpr std::uint8_t Block(std::uint8_t data) { return bitfield(data, 2, 3); }
constexpr std::uint8_t FnumberHigh(std::uint8_t data) { return bitfield(data, 0, 2); }
constexpr bool RhythmMode(std::uint8_t data) { return bitfield(data, 5, 1) != 0; }
constexpr std::uint8_t DrumKeys(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr bool RightOutput(std::uint8_t data) { return bitfield(data, 5, 1) != 0; }
constexpr bool LeftOutput(std::uint8_t data) { return bitfield(data, 4, 1) != 0; }
constexpr std::uint8_t Connection(std::uint8_t data) { return bitfield(data, 0, 1); }
constexpr std::uint8_t FourOperatorPairs(std::uint8_t data) { return bitfield(data, 0, 6); }
constexpr bool NewMode(std::uint8_t data) { return bitfield(data, 0, 1) != 0; }
constexpr bool AdpcmStart(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }

constexpr std::uint8_t kMultiple = 0x20, kTotalLevel = 0x40, kFnumberLow = 0xA0, kKeyBlock = 0xB0;
constexpr std::uint8_t kRhythm = 0xBD, kOutputsConnection = 0xC0;
constexpr std::uint8_t kPairs = 0x04, kNew = 0x05;  // port 1
constexpr std::uint8_t kAdpcmControl = 0x07, kAdpcmFirst = 0x09, kAdpcmLast = 0x12;  // Y8950
constexpr int kFnumberShift = 20;  // a 10-bit F-number
constexpr int kFirstRhythmChannel = 6;
constexpr std::uint8_t kQuietestLevel = 63;  // the TL at which a carrier counts as silent
constexpr std::uint8_t kProgram = 87;

struct TOplTraits {
    const char* Name;
    std::uint32_t SampleDivider;  // the sample rate is clock / SampleDivider
};
constexpr std::array<TOplTraits, 4> kTraits{{
    {"YM3526", 72},
    {"YM3812", 72},
    {"Y8950", 72},
    {"YMF262", 288},
}};
constexpr const TOplTraits& Traits(TOplChip chip) { return kTraits[static_cast<std::size_t>(chip)]; }

// The carriers (the operators heard) of a voice, in its chain order: ops 1, 2 of a
// two-operator channel, ops 1-4 of a four-operator pair; the last in the chain is the
// last entry of each list.
struct TCarriers {
    std::array<bool, 4> Heard;
    int Count;
};
constexpr std::array<TCarriers, 2> kTwoOperatorCarriers{{
    {{false, true, false, false}, 1},  // CNT 0: op 1 -> op 2
    {{true, true, false, false}, 2},   // CNT 1: op 1 + op 2
}};
// By CNT of the first channel + 2 x CNT of the second.
constexpr std::array<TCarriers, 4> kFourOperatorCarriers{{
    {{false, false, false, true}, 1},  // 1 -> 2 -> 3 -> 4
    {{true, false, false, true}, 2},   // 1 + (2 -> 3 -> 4)
    {{false, true, false, true}, 2},   // (1 -> 2) + (3 -> 4)
    {{true, false, true, true}, 3},    // 1 + (2 -> 3) + 4
}};

// The drums of rhythm mode (port 0): key bit in 0xBD, General MIDI key, the channel whose
// key bit keys it too, and the operator it is heard through, whose TL is its level.
struct TDrum {
    std::uint8_t Bit;
    std::uint8_t Key;
    int Channel;
    std::uint8_t LevelRegister;
};
constexpr std::array<TDrum, 5> kDrums{{
    {4, 36, 6, 0x53},  // bass drum: channel 6's op 2
    {3, 38, 7, 0x54},  // snare drum: channel 7's op 2
    {2, 45, 8, 0x52},  // tom-tom: channel 8's op 1
    {1, 49, 8, 0x55},  // top cymbal: channel 8's op 2
    {0, 42, 7, 0x51},  // hi-hat: channel 7's op 1
}};

// A total level (0.75 dB steps) as a MIDI level, as the YM2151's are, 63 silent.
constexpr std::uint8_t LevelOfTotalLevel(std::uint8_t tl) { return tl >= kQuietestLevel ? 0 : LevelTable[tl]; }

}  // namespace

TOpl::TOpl(TOplChip chip, TChannelRecords records, const TChipSetup& setup)
    : chip_(chip),
      channelCount_(static_cast<int>(Slots(chip).size())),
      clock_(setup.Clock),
      fixedPan_(chip == TOplChip::Ym3812 && setup.Variant ? PanOf(setup.Instance == 0, setup.Instance != 0) : PanOf(false, false)),
      drums_(setup.Drums),
      records_(records) {
    channels_.fill(-1);
    for (int ch = 0; ch < channelCount_ && static_cast<std::size_t>(ch) < setup.Channels.size(); ++ch) {
        channels_[static_cast<std::size_t>(ch)] = setup.Channels[static_cast<std::size_t>(ch)];
    }
    for (int ch = 0; ch < channelCount_; ++ch) {
        if (!Played(ch)) continue;
        TChannelState& r = records_.Written(channels_[static_cast<std::size_t>(ch)]);
        r.Program = kProgram;
        r.ProgramPending = true;
    }
    UpdateAll();
}

bool TOpl::Opl3Mode() const { return chip_ == TOplChip::Ymf262 && NewMode(regs_[1][kNew]); }
bool TOpl::Rhythm() const { return RhythmMode(regs_[0][kRhythm]); }
bool TOpl::DrumChannel(int ch) const { return ch >= kFirstRhythmChannel && ch < 9 && Rhythm(); }

bool TOpl::PairFirst(int ch) const {
    if (!Opl3Mode()) return false;
    const int local = ch % 9;
    return local < 3 && bitfield(FourOperatorPairs(regs_[1][kPairs]), local + 3 * (ch / 9), 1) != 0;
}
bool TOpl::PairSecond(int ch) const { return ch % 9 >= 3 && ch % 9 < 6 && PairFirst(ch - 3); }

std::uint8_t TOpl::Reg(int ch, std::uint8_t base) const {
    return regs_[static_cast<std::size_t>(ch / 9)][static_cast<std::size_t>(base + ch % 9)];
}
std::uint8_t TOpl::OpReg(int ch, int op, std::uint8_t base) const {
    const int local = ch % 9;
    return regs_[static_cast<std::size_t>(ch / 9)][static_cast<std::size_t>(base + (local / 3) * 8 + local % 3 + 3 * op)];
}

void TOpl::Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    if (port > (chip_ == TOplChip::Ymf262 ? 1 : 0)) return;
    if (port == 1 && reg != kNew && !Opl3Mode()) port = 0;
    regs_[port][reg] = data;
    if (chip_ == TOplChip::Y8950 && (reg == kAdpcmControl || (reg >= kAdpcmFirst && reg <= kAdpcmLast))) {
        CountAdpcm(reg, data);
        return;
    }
    if (port == 1 && (reg == kPairs || reg == kNew)) {
        UpdateAll();
        return;
    }
    if (port == 0 && reg == kRhythm) {
        for (int ch = kFirstRhythmChannel; ch < 9; ++ch) UpdateChannel(ch);
        UpdateDrums();
        return;
    }
    int ch = -1;
    if (IsOperatorGroup(reg) && IsOperator(OperatorOffset(reg))) {
        ch = ChannelOfOperator(OperatorOffset(reg));
    } else if (reg >= kFnumberLow && reg < kOutputsConnection + 9 && ChannelOfRegister(reg) < 9) {
        ch = ChannelOfRegister(reg);
    }
    if (ch < 0) return;
    ch += 9 * port;
    if (!DrumChannel(ch) && !Played(VoiceOf(ch))) ++droppedWrites_[static_cast<std::size_t>(VoiceOf(ch))];
    UpdateChannel(ch);
    if (DrumChannel(ch) && reg >= kKeyBlock && reg < kKeyBlock + 9) UpdateDrums();
}

void TOpl::UpdateAll() {
    for (int ch = 0; ch < channelCount_; ++ch) UpdateChannel(ch);
}

void TOpl::UpdateChannel(int ch) {
    if (PairSecond(ch)) {
        Silence(ch);
        UpdateVoice(ch - 3);
    } else {
        UpdateVoice(ch);
    }
}

void TOpl::Silence(int ch) {
    if (!Played(ch)) return;
    TChannelState& r = records_.Written(channels_[static_cast<std::size_t>(ch)]);
    if (keyed_[static_cast<std::size_t>(ch)]) r.Retrigger = true;
    keyed_[static_cast<std::size_t>(ch)] = false;
    r.KeyOff = true;
}

void TOpl::UpdateVoice(int ch) {
    if (!Played(ch)) return;
    const auto c = static_cast<std::size_t>(ch);
    TChannelState& r = records_.Written(channels_[c]);
    const bool key = KeyOn(Reg(ch, kKeyBlock)) && !DrumChannel(ch);
    if (keyed_[c] && !key) r.Retrigger = true;
    keyed_[c] = key;
    r.KeyOff = !key;
    // A drum channel's registers tune and level its drums: its melodic record waits.
    if (DrumChannel(ch)) return;

    // The operators in chain order, their channels' connections and outputs.
    const bool pair = PairFirst(ch);
    const int second = pair ? ch + 3 : ch;
    const std::array<int, 4> opChannel{ch, ch, second, second};
    const int ops = pair ? 4 : 2;
    const TCarriers& carriers =
        pair ? kFourOperatorCarriers[Connection(Reg(ch, kOutputsConnection)) + 2u * Connection(Reg(second, kOutputsConnection))]
             : kTwoOperatorCarriers[Connection(Reg(ch, kOutputsConnection))];

    std::array<std::uint8_t, 4> halves{};
    int level = 0;
    bool heard = false;
    for (int i = 0; i < ops; ++i) {
        const auto k = static_cast<std::size_t>(i);
        halves[k] = kMultipleHalves[Multiple(OpReg(opChannel[k], i % 2, kMultiple))];
        if (!carriers.Heard[k]) continue;
        const std::uint8_t tl = TotalLevel(OpReg(opChannel[k], i % 2, kTotalLevel));
        heard = heard || tl < kQuietestLevel;
        // As the YM2151's channel level: each carrier's share, those before the last in
        // the chain one step louder, so that all at TL 0 sum to 127 (126 for three).
        level += (LevelTable[tl] + (i + 1 < ops ? 1 : 0)) / carriers.Count;
    }
    const std::uint32_t fnum = FnumberHigh(Reg(ch, kKeyBlock)) << 8 | FnumberLow(Reg(ch, kFnumberLow));
    FnumberPitches(r, fnum, Block(Reg(ch, kKeyBlock)), clock_, Traits(chip_).SampleDivider, kFnumberShift,
                   FundamentalHalves(halves));

    std::uint8_t pan = fixedPan_;
    if (Opl3Mode()) {
        const bool left = LeftOutput(Reg(ch, kOutputsConnection)) || LeftOutput(Reg(second, kOutputsConnection));
        const bool right = RightOutput(Reg(ch, kOutputsConnection)) || RightOutput(Reg(second, kOutputsConnection));
        heard = heard && (left || right);
        pan = PanOf(left, right);
    }
    r.Level = heard ? static_cast<std::uint8_t>(level) : 0;
    r.Pan = pan;
}

void TOpl::UpdateDrums() {
    std::uint8_t keys = 0;
    if (Rhythm()) {
        keys = DrumKeys(regs_[0][kRhythm]);
        for (const TDrum& d : kDrums) {
            if (KeyOn(Reg(d.Channel, kKeyBlock))) keys = static_cast<std::uint8_t>(keys | 1u << d.Bit);
        }
    }
    const auto struck = static_cast<std::uint8_t>(keys & ~drumKeys_);
    drumKeys_ = keys;
    bool unplayed = false;
    for (const TDrum& d : kDrums) {
        if (bitfield(struck, d.Bit, 1) == 0) continue;
        const std::uint8_t velocity = LevelOfTotalLevel(TotalLevel(regs_[0][d.LevelRegister]));
        if (velocity == 0) continue;
        if (drums_ != nullptr) {
            drums_->Hit(d.Key, velocity);
        } else {
            unplayed = true;
        }
    }
    if (unplayed) ++unplayedStrikes_;
}

void TOpl::CountAdpcm(std::uint8_t reg, std::uint8_t data) {
    ++adpcmWrites_;
    if (reg == kAdpcmControl && AdpcmStart(data)) adpcmStarted_ = true;
}

std::uint64_t TOpl::DroppedWrites(int slot) const {
    return slot >= 0 && slot < channelCount_ ? droppedWrites_[static_cast<std::size_t>(slot)] : 0;
}

void TOpl::LeftOut(std::vector<TLeftOut>& out) const {
    if (unplayedStrikes_ != 0) out.push_back({RhythmText(), unplayedStrikes_});
    if (adpcmStarted_) out.push_back({OplAdpcmText(), adpcmWrites_});
}

}  // namespace regmidi
