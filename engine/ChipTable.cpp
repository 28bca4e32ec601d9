#include "engine/ChipTable.h"

#include "engine/Fields.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/GameBoy.h"
#include "engine/chips/HuC6280.h"
#include "engine/chips/K051649.h"
#include "engine/chips/NesApu.h"
#include "engine/chips/Opn.h"
#include "engine/chips/Sn76489.h"
#include "engine/chips/Ym2151.h"
#include "engine/chips/Ym2610.h"

namespace regmidi {

namespace {

constexpr TSlot kFm{TSlotKind::Fm, true};
constexpr TSlot kTone{TSlotKind::Tone};
constexpr TSlot kNoise{TSlotKind::Noise};

constexpr std::array<TSlot, 8> kYm2151Slots{kFm, kFm, kFm, kFm, kFm, kFm, kFm, kFm};
constexpr std::array<TSlot, 6> kYm2612Slots{kFm, kFm, kFm, kFm, kFm, kFm};
constexpr std::array<TSlot, 9> kYm2608Slots{kFm, kFm, kFm, kFm, kFm, kFm, kTone, kTone, kTone};
constexpr std::array<TSlot, 6> kYm2203Slots{kFm, kFm, kFm, kTone, kTone, kTone};
constexpr std::array<TSlot, 3> kAy8910Slots{kTone, kTone, kTone};
constexpr std::array<TSlot, 4> kSn76489Slots{kTone, kTone, kTone, kNoise};

std::uint32_t SameClock(std::uint32_t clock, std::span<const std::uint8_t>) { return clock; }

// The YM2151's own decoder object lives in the conversion (its register-log fast path);
// the factory is not used for it.
std::unique_ptr<TChipDecoder> NoFactory(TChannelRecords, const TChipSetup&, const TDecoderOptions&) { return nullptr; }

template <TOpnChip chip>
std::unique_ptr<TChipDecoder> MakeOpn(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions& options) {
    return std::make_unique<TOpnDecoder>(chip, records, setup, options.UnitMultiple);
}

std::unique_ptr<TChipDecoder> MakeYm2610(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions& options) {
    return std::make_unique<TYm2610Decoder>(records, setup, options.UnitMultiple);
}

std::unique_ptr<TChipDecoder> MakeSn76489(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<TSn76489Decoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeNesApu(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<TNesApuDecoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeGameBoy(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<TGameBoyDecoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeHuC6280(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<THuC6280Decoder>(records, setup);
}

std::unique_ptr<TChipDecoder> MakeK051649(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<TK051649Decoder>(records, setup);
}

// The AY-3-8910's clock constant, by its type (0x78) and flags (0x79).
std::uint32_t AyPsgClock(std::uint32_t clock, std::span<const std::uint8_t> header) {
    constexpr std::size_t kType = 0x78, kFlags = 0x79;
    return AyClockConstant(clock, header.size() > kType ? header[kType] : 0, header.size() > kFlags ? header[kFlags] : 0);
}

// Chip table: header field, name, decoder clock, factory, slots.
const std::array<TChipRow, 11> kChips{{
    {TChipId::Ym2151, "YM2151", 0x30, 0x110, SameClock, NoFactory, kYm2151Slots},
    {TChipId::Ym2612, "YM2612", 0x2C, 0x110, SameClock, MakeOpn<TOpnChip::Ym2612>, kYm2612Slots},
    {TChipId::Ym2608, "YM2608", 0x48, 0x151, SameClock, MakeOpn<TOpnChip::Ym2608>, kYm2608Slots},
    {TChipId::Ym2203, "YM2203", 0x44, 0x151, SameClock, MakeOpn<TOpnChip::Ym2203>, kYm2203Slots},
    {TChipId::Ym2610, "YM2610", 0x4C, 0x151, SameClock, MakeYm2610, TYm2610Decoder::kSlots, true},
    {TChipId::Ay8910, "AY8910", 0x74, 0x151, AyPsgClock, NoFactory, kAy8910Slots},
    {TChipId::Sn76489, "SN76489", 0x0C, 0x000, SameClock, MakeSn76489, kSn76489Slots},
    {TChipId::NesApu, "NES APU", 0x84, 0x161, SameClock, MakeNesApu, TNesApuDecoder::kSlots, true},
    {TChipId::GameBoy, "Game Boy", 0x80, 0x161, SameClock, MakeGameBoy, TGameBoyDecoder::kSlots},
    {TChipId::HuC6280, "HuC6280", 0xA4, 0x161, SameClock, MakeHuC6280, THuC6280Decoder::kSlots},
    {TChipId::K051649, "K051649", 0x9C, 0x161, SameClock, MakeK051649, TK051649Decoder::kSlots},
}};

// Channel table: by group, in the order of precedence. The YM2610 comes last in the FM
// and in the PSG group: it plays only where no chip read before it is present.
constexpr std::array<TChannelRow, 14> kChannels{{
    {TChannelGroup::Fm, TChipId::Ym2151, 0, 8, ""},
    {TChannelGroup::Fm, TChipId::Ym2612, 0, 6, ""},
    {TChannelGroup::Fm, TChipId::Ym2608, 0, 6, " FM"},
    {TChannelGroup::Fm, TChipId::Ym2203, 0, 3, " FM"},
    {TChannelGroup::Fm, TChipId::Ym2610, 0, 6, " FM"},
    {TChannelGroup::Psg, TChipId::Ay8910, 0, 3, ""},
    {TChannelGroup::Psg, TChipId::Ym2608, 6, 3, " SSG"},
    {TChannelGroup::Psg, TChipId::Ym2203, 3, 3, " SSG"},
    {TChannelGroup::Psg, TChipId::Sn76489, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::NesApu, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::GameBoy, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::Ym2610, 6, 3, " SSG"},
    {TChannelGroup::Free, TChipId::HuC6280, 0, 7, ""},
    {TChannelGroup::Free, TChipId::K051649, 0, 5, ""},
}};

// The first MIDI channel of the FM and the PSG group; a noise slot of the PSG group takes
// channel 13.
constexpr std::array<int, 2> kFirstChannel{kFirstFmChannel, kFirstPsgChannel};

// The channels a slot of a Free row takes first, by kind, in order; after them the lowest
// free one.
constexpr std::array<std::int8_t, 11> kFreeFm{0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 15};
constexpr std::array<std::int8_t, 6> kFreeTone{10, 11, 12, 14, 15, 8};
constexpr std::array<std::int8_t, 1> kFreeNoise{kPsgNoiseChannel};

std::span<const std::int8_t> FreeOrder(TSlotKind kind) {
    switch (kind) {
        case TSlotKind::Fm: return kFreeFm;
        case TSlotKind::Tone: return kFreeTone;
        case TSlotKind::Noise: return kFreeNoise;
    }
    return {};
}

// The MIDI channel that a slot of this kind of a Free row takes, of those whose bit in
// taken is clear; -1 when none is left.
int FreeChannel(TSlotKind kind, std::uint16_t taken) {
    const auto isFree = [taken](int ch) { return ch != kDrumChannel && (taken >> ch & 1) == 0; };
    for (const std::int8_t ch : FreeOrder(kind)) {
        if (isFree(ch)) return ch;
    }
    for (int ch = 0; ch < kMidiChannels; ++ch) {
        if (isFree(ch)) return ch;
    }
    return -1;
}

std::size_t Index(TChipId id) { return static_cast<std::size_t>(id); }

}  // namespace

std::span<const TChipRow> ChipTable() { return kChips; }

const TChipRow* FindChip(TChipId id) {
    for (const TChipRow& row : kChips) {
        if (row.Id == id) return &row;
    }
    return nullptr;
}

std::span<const TChannelRow> ChannelTable() { return kChannels; }

TChannelAssignment AssignChannels(const TChipClocks& clocks) {
    TChannelAssignment a;
    for (const TChipRow& chip : kChips) {
        if (clocks[Index(chip.Id)] != 0) a.Channels[Index(chip.Id)].assign(chip.Slots.size(), -1);
    }
    // By row of the channel table: whether it plays.
    std::array<bool, kChannels.size()> rowPlays{};
    for (std::size_t r = 0; r < kChannels.size(); ++r) {
        const TChannelRow& row = kChannels[r];
        const auto group = static_cast<std::size_t>(row.Group);
        if (row.Group == TChannelGroup::Free || clocks[Index(row.Chip)] == 0 || a.Player[group] != TChipId::None) continue;
        a.Player[group] = row.Chip;
        rowPlays[r] = true;
        a.Plays[Index(row.Chip)] = true;
        const TChipRow* chip = FindChip(row.Chip);
        for (int s = 0; s < row.Slots; ++s) {
            const TSlot& slot = chip->Slots[static_cast<std::size_t>(row.FirstSlot + s)];
            const int ch = slot.Kind == TSlotKind::Noise ? kPsgNoiseChannel : kFirstChannel[group] + s;
            a.Channels[Index(row.Chip)][static_cast<std::size_t>(row.FirstSlot + s)] = static_cast<std::int8_t>(ch);
            a.LiveChannels = static_cast<std::uint16_t>(a.LiveChannels | 1u << ch);
            if (slot.VoiceCapture) a.VoiceChannels = static_cast<std::uint16_t>(a.VoiceChannels | 1u << ch);
        }
    }
    // The Free rows: every chip present plays, each slot on the first channel of its
    // kind's order still free; the slots left without one are named below.
    std::vector<std::string> unseated;
    for (std::size_t r = 0; r < kChannels.size(); ++r) {
        const TChannelRow& row = kChannels[r];
        if (row.Group != TChannelGroup::Free || clocks[Index(row.Chip)] == 0) continue;
        rowPlays[r] = true;
        a.Plays[Index(row.Chip)] = true;
        const TChipRow* chip = FindChip(row.Chip);
        for (int s = row.FirstSlot; s < row.FirstSlot + row.Slots; ++s) {
            const TSlot& slot = chip->Slots[static_cast<std::size_t>(s)];
            const int ch = FreeChannel(slot.Kind, a.LiveChannels);
            if (ch < 0) {
                unseated.push_back(std::string(chip->Name) + " channel " + std::to_string(s));
                continue;
            }
            a.Channels[Index(row.Chip)][static_cast<std::size_t>(s)] = static_cast<std::int8_t>(ch);
            a.LiveChannels = static_cast<std::uint16_t>(a.LiveChannels | 1u << ch);
            if (slot.VoiceCapture) a.VoiceChannels = static_cast<std::uint16_t>(a.VoiceChannels | 1u << ch);
        }
    }
    // The names of the chips present that do not play: a chip with no part playing by its
    // name, one with some parts playing by the parts that do not, and the chip channels of
    // the Free rows left without a MIDI channel.
    const auto add = [&a](const std::string& name) {
        if (!a.Unplayed.empty()) a.Unplayed += ", ";
        a.Unplayed += name;
    };
    for (const TChipRow& chip : kChips) {
        if (clocks[Index(chip.Id)] == 0) continue;
        if (!a.Plays[Index(chip.Id)]) {
            add(chip.Name);
            continue;
        }
        for (std::size_t r = 0; r < kChannels.size(); ++r) {
            if (kChannels[r].Chip == chip.Id && !rowPlays[r]) add(std::string(chip.Name) + kChannels[r].PartName);
        }
    }
    for (const std::string& name : unseated) add(name);
    return a;
}

}  // namespace regmidi
