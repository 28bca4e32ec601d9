#include "engine/chips/Ym2151.h"

#include <algorithm>
#include <bit>

namespace regmidi {

// YM2151 registers as this decoder reads them (ch = channel, op = operator: M1 0,
// C1 1, M2 2, C2 3 from address bits 4-3 as 2 x bit 3 + bit 4):
//
//      System-wide registers:
//           08 x------- Key off (all slots)
//              -xxxx--- Slot key-on bits; none set also releases the key
//              -----xxx Channel
//      Per-channel registers (channel in address bits 0-2):
//        20-27 x------- Right output enable
//              -x------ Left output enable
//              --xxx--- Feedback level (FB)
//              -----xxx Connection (CON)
//        28-2F -xxxxxxx Key code (KC): octave in bits 6-4, note code in bits 3-0
//        30-37 xxxxxx-- Key fraction (KF)
//      Per-operator registers (channel in address bits 0-2, slot in bits 3-4):
//        40-5F xxxx---- Detune 1 (DT1, whole nibble)
//              ----xxxx Multiple (MUL)
//        60-7F -xxxxxxx Total level (TL)
//        80-9F xx------ Key scale (KS)
//              ---xxxxx Attack rate (AR)
//        A0-BF x------- AM enable (AMS-EN)
//              ---xxxxx First decay rate (D1R)
//        C0-DF ---xxxxx Second decay rate (D2R); bits 7-6 (DT2) ignored
//        E0-FF xxxx---- First decay level (D1L)
//              ----xxxx Release rate (RR)
//      Everything else (01-07, 09-1F, 38-3F) is ignored.
namespace {

constexpr std::uint8_t ChannelOf(std::uint8_t reg) { return bitfield(reg, 0, 3); }
constexpr int OperatorOf(std::uint8_t reg) { return 2 * bitfield(reg, 3, 1) + bitfield(reg, 4, 1); }
constexpr bool KeyAllOff(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr std::uint8_t KeySlots(std::uint8_t data) { return bitfield(data, 3, 4); }
constexpr std::uint8_t KeyChannel(std::uint8_t data) { return bitfield(data, 0, 3); }
constexpr bool RightOutput(std::uint8_t data) { return bitfield(data, 7, 1) != 0; }
constexpr bool LeftOutput(std::uint8_t data) { return bitfield(data, 6, 1) != 0; }
constexpr std::uint8_t Feedback(std::uint8_t data) { return bitfield(data, 3, 3); }
constexpr std::uint8_t Connection(std::uint8_t data) { return bitfield(data, 0, 3); }
constexpr std::uint8_t KeyCode(std::uint8_t data) { return bitfield(data, 0, 7); }
constexpr std::uint8_t KeyFraction(std::uint8_t data) { return bitfield(data, 2, 6); }
constexpr std::uint8_t Detune1(std::uint8_t data) { return bitfield(data, 4, 4); }
constexpr std::uint8_t Multiple(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t KeyScale(std::uint8_t data) { return bitfield(data, 6, 2); }
constexpr std::uint8_t AttackRate(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t AmEnable(std::uint8_t data) { return bitfield(data, 7, 1); }
constexpr std::uint8_t Decay1Rate(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t Decay2Rate(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t Decay1Level(std::uint8_t data) { return bitfield(data, 4, 4); }
constexpr std::uint8_t ReleaseRate(std::uint8_t data) { return bitfield(data, 0, 4); }

}  // namespace

struct TYm2151Decoder::Fields {
    using Write = void (*)(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data);

    static TOperatorState& Operator(TYm2151Decoder& d, std::uint8_t reg) {
        return d.Channel(ChannelOf(reg)).Ops[static_cast<std::size_t>(OperatorOf(reg))];
    }

    static void Ignore(TYm2151Decoder&, std::uint8_t, std::uint8_t) {}

    static void KeyOnOff(TYm2151Decoder& d, std::uint8_t, std::uint8_t written) {
        const auto data = static_cast<std::uint8_t>(written & d.keyMask_);
        FmKey(d.Channel(KeyChannel(data)), KeyAllOff(data) || KeySlots(data) == 0);
    }

    static void OutputsFeedbackConnection(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        FmConnection(d.Channel(ChannelOf(reg)), LeftOutput(data), RightOutput(data), Feedback(data), Connection(data));
    }

    static void KeyCodeWrite(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        TChannelState& c = d.Channel(ChannelOf(reg));
        c.KeyCode = KeyCode(data);
        FmExactPitch(c, Ym2151PitchAt(d.clockOffset_, c.KeyCode, c.KeyFraction), d.asHeard_);
        d.Frequency = d.pitch_.Apply(c, d.unitMultiple_);
    }

    // The period rule's pitch follows at the next key code; the exact pitch moves at once.
    static void KeyFractionWrite(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        TChannelState& c = d.Channel(ChannelOf(reg));
        c.KeyFraction = KeyFraction(data);
        FmExactPitch(c, Ym2151PitchAt(d.clockOffset_, c.KeyCode, c.KeyFraction), d.asHeard_);
    }

    static void DetuneMultiple(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        TOperatorState& o = Operator(d, reg);
        o.DT1 = Detune1(data);
        o.MUL = Multiple(data);
    }

    // The register map's form of it; the stored-register decode takes a group of total
    // levels (one operator of each channel) at once.
    static void TotalLevel(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        FmStoreTotalLevel(d.Channel(ChannelOf(reg)), static_cast<std::size_t>(OperatorOf(reg)), data);
    }

    static void KeyScaleAttackRate(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        TOperatorState& o = Operator(d, reg);
        o.KS = KeyScale(data);
        o.AR = AttackRate(data);
    }

    static void AmEnableDecay1Rate(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        TOperatorState& o = Operator(d, reg);
        o.AMSEN = AmEnable(data);
        o.D1R = Decay1Rate(data);
    }

    static void Decay2RateWrite(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        Operator(d, reg).D2R = Decay2Rate(data);
    }

    static void Decay1LevelReleaseRate(TYm2151Decoder& d, std::uint8_t reg, std::uint8_t data) {
        TOperatorState& o = Operator(d, reg);
        o.D1L = Decay1Level(data);
        o.RR = ReleaseRate(data);
    }

    // The register map: the decoder of every register range; registers not named are ignored.
    struct Range {
        std::uint8_t first, last;
        Write write;
    };
    static constexpr Range kRegisterMap[] = {
        {0x08, 0x08, KeyOnOff},
        {0x20, 0x27, OutputsFeedbackConnection},
        {0x28, 0x2F, KeyCodeWrite},
        {0x30, 0x37, KeyFractionWrite},
        {0x40, 0x5F, DetuneMultiple},
        {0x60, 0x7F, TotalLevel},
        {0x80, 0x9F, KeyScaleAttackRate},
        {0xA0, 0xBF, AmEnableDecay1Rate},
        {0xC0, 0xDF, Decay2RateWrite},
        {0xE0, 0xFF, Decay1LevelReleaseRate},
    };

    static constexpr std::array<Write, 256> kByRegister = [] {
        std::array<Write, 256> t{};
        t.fill(Ignore);
        for (const Range& r : kRegisterMap) {
            for (int reg = r.first; reg <= r.last; ++reg) t[static_cast<std::size_t>(reg)] = r.write;
        }
        return t;
    }();
};

TYm2151Decoder::TYm2151Decoder(TChannelRecords records) : records_(records) {
    constexpr std::array<std::int8_t, kChannels> kFirstChannels{0, 1, 2, 3, 4, 5, 6, 7};
    Assign(kFirstChannels);
}

void TYm2151Decoder::Assign(std::span<const std::int8_t> channels) {
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
        const int midi = ch < channels.size() ? channels[ch] : -1;
        record_[ch] = midi < 0 ? &unplayed_ : records_.Record(midi);
        midiBit_[ch] = midi < 0 ? 0 : static_cast<std::uint16_t>(1u << midi);
    }
    // A set's bits are those of the set without its lowest channel and that channel's.
    midiBits_[0] = 0;
    for (std::size_t set = 1; set < midiBits_.size(); ++set) {
        const auto lowest = static_cast<std::size_t>(std::countr_zero(set));
        midiBits_[set] = static_cast<std::uint16_t>(midiBits_[set & (set - 1)] | midiBit_[lowest]);
    }
    droppedMask_ = 0;
    dropped_ = {};
    for (std::size_t ch = 0; ch < kChannels && ch < channels.size(); ++ch) {
        if (channels[ch] == kNoFreeChannel) droppedMask_ = static_cast<std::uint8_t>(droppedMask_ | 1u << ch);
    }
}

void TYm2151Decoder::CountDropped(std::uint8_t reg, std::uint8_t data) {
    // The channel a write is for: the key register's channel field, or the register's
    // low 3 bits from 0x20 on.
    constexpr std::uint8_t kKeyRegister = 0x08, kFirstChannelRegister = 0x20;
    if (reg != kKeyRegister && reg < kFirstChannelRegister) return;
    const int ch = reg == kKeyRegister ? KeyChannel(data) : ChannelOf(reg);
    if ((droppedMask_ >> ch & 1) != 0) ++dropped_[static_cast<std::size_t>(ch)];
}

void TYm2151Decoder::Open(const TChipSetup& setup, std::int64_t pitchBase, bool unitMultiple, bool keyBit7Ignored) {
    Assign(setup.Channels);
    if (setup.FromReset) {
        for (std::size_t ch = 0; ch < kChannels; ++ch) {
            if (midiBit_[ch] != 0) record_[ch]->KeyOff = true;
        }
    }
    pitch_.SetBase(pitchBase);
    unitMultiple_ = unitMultiple;
    asHeard_ = setup.AsHeard;
    // A chip that plays has a clock; 0 would be no chip at all.
    clockOffset_ = setup.Clock != 0 ? Ym2151ClockOffset(setup.Clock) : 0;
    keyMask_ = keyBit7Ignored ? 0x7F : 0xFF;
    stored_ = {};
    storedGroups_ = 0;
    Frequency = 0;
}

void TYm2151Decoder::WriteControlRegister(std::uint8_t reg, std::uint8_t data) {
    // The key code reads the key fraction and the multiples as written so far, the
    // connection the total levels (for the level that its write leaves in force).
    if (reg >= 0x28) {
        DecodeStored(kChannelBit[reg], kPitchGroups);
    } else if (reg >= 0x20) {
        DecodeStored(kChannelBit[reg], kTotalLevelGroups);
    }
    Fields::kByRegister[reg](*this, reg, data);
}

void TYm2151Decoder::DecodeStoredGroups(std::uint8_t channels, std::uint32_t groups) {
    // The channels of group g to decode, no longer stored.
    const auto take = [&](int g) {
        std::uint8_t& stored = stored_[static_cast<std::size_t>(g)];
        const auto decoded = static_cast<std::uint8_t>(stored & channels);
        stored = static_cast<std::uint8_t>(stored & ~decoded);
        storedGroups_ &= ~(std::uint32_t{stored == 0} << g);  // without a branch: it mispredicts
        return decoded;
    };
    for (std::uint32_t left = groups & ~kTotalLevelGroups; left != 0; left &= left - 1) {
        const int group = std::countr_zero(left);
        for (unsigned ch = take(group); ch != 0; ch &= ch - 1) {
            const auto reg = static_cast<std::uint8_t>(8 * group + std::countr_zero(ch));
            Fields::kByRegister[reg](*this, reg, registers_[reg]);
        }
    }
    // Total levels, the most frequent by far: a group is one operator of each channel;
    // the levels follow once all of them are in.
    std::uint8_t levelChannels = 0;  // bit per channel whose total levels were decoded
    for (std::uint32_t left = groups & kTotalLevelGroups; left != 0; left &= left - 1) {
        const int group = std::countr_zero(left);
        const auto base = static_cast<std::uint8_t>(8 * group);
        const auto op = static_cast<std::size_t>(OperatorOf(base));
        const std::uint8_t decoded = take(group);
        levelChannels |= decoded;
        for (unsigned ch = decoded; ch != 0; ch &= ch - 1) {
            const auto c = static_cast<std::size_t>(std::countr_zero(ch));
            FmStoreTotalLevel(*record_[c], op, registers_[base + c]);
        }
    }
    records_.MarkWritten(midiBits_[levelChannels]);
    for (; levelChannels != 0; levelChannels &= static_cast<std::uint8_t>(levelChannels - 1)) {
        FmChannelLevel(*record_[static_cast<std::size_t>(std::countr_zero(levelChannels))]);
    }
}

}  // namespace regmidi
