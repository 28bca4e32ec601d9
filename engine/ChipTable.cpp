#include "engine/ChipTable.h"

#include <string_view>

#include "engine/Fields.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/GameBoy.h"
#include "engine/chips/HuC6280.h"
#include "engine/chips/K051649.h"
#include "engine/chips/NesApu.h"
#include "engine/chips/Opl.h"
#include "engine/chips/Opn.h"
#include "engine/chips/Sn76489.h"
#include "engine/chips/Ym2151.h"
#include "engine/chips/Ym2413.h"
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

// The first YM2151 and AY-3-8910 are decoder objects of the conversion itself (the
// register log's fast path); the factories make those of second chips.
std::unique_ptr<TChipDecoder> MakeYm2151(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions& options) {
    auto d = std::make_unique<TYm2151Decoder>(records);
    d->Open(setup, Ym2151PitchBase(setup.Clock), options.UnitMultiple, true);
    return d;
}

std::unique_ptr<TChipDecoder> MakeAy8910(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    auto d = std::make_unique<TAy8910Decoder>(records);
    d->Open(setup, static_cast<std::int32_t>(setup.Clock));
    return d;
}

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

std::unique_ptr<TChipDecoder> MakeYm2413(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<TYm2413>(setup, records);
}

template <TOplChip chip>
std::unique_ptr<TChipDecoder> MakeOpl(TChannelRecords records, const TChipSetup& setup, const TDecoderOptions&) {
    return std::make_unique<TOpl>(chip, setup, records, setup.Instance);
}

// The AY-3-8910's clock constant, by its type (0x78) and flags (0x79).
std::uint32_t AyPsgClock(std::uint32_t clock, std::span<const std::uint8_t> header) {
    constexpr std::size_t kType = 0x78, kFlags = 0x79;
    return AyClockConstant(clock, header.size() > kType ? header[kType] : 0, header.size() > kFlags ? header[kFlags] : 0);
}

// Chip table: chip, decoder clock, factory, slots, drums.
const std::array<TChipRow, 16> kChips{{
    {TChipId::Ym2151, SameClock, MakeYm2151, kYm2151Slots},
    {TChipId::Ym2612, SameClock, MakeOpn<TOpnChip::Ym2612>, kYm2612Slots, true},
    {TChipId::Ym2608, SameClock, MakeOpn<TOpnChip::Ym2608>, kYm2608Slots, true},
    {TChipId::Ym2203, SameClock, MakeOpn<TOpnChip::Ym2203>, kYm2203Slots},
    {TChipId::Ym2610, SameClock, MakeYm2610, TYm2610Decoder::kSlots, true},
    {TChipId::Ay8910, AyPsgClock, MakeAy8910, kAy8910Slots},
    {TChipId::Sn76489, SameClock, MakeSn76489, kSn76489Slots},
    {TChipId::NesApu, SameClock, MakeNesApu, TNesApuDecoder::kSlots, true},
    {TChipId::GameBoy, SameClock, MakeGameBoy, TGameBoyDecoder::kSlots},
    {TChipId::HuC6280, SameClock, MakeHuC6280, THuC6280Decoder::kSlots},
    {TChipId::K051649, SameClock, MakeK051649, TK051649Decoder::kSlots},
    {TChipId::Ym2413, SameClock, MakeYm2413, TYm2413::kSlots, true},
    {TChipId::Ym3812, SameClock, MakeOpl<TOplChip::Ym3812>, TOpl::Slots(TOplChip::Ym3812), true},
    {TChipId::Ym3526, SameClock, MakeOpl<TOplChip::Ym3526>, TOpl::Slots(TOplChip::Ym3526), true},
    {TChipId::Y8950, SameClock, MakeOpl<TOplChip::Y8950>, TOpl::Slots(TOplChip::Y8950), true},
    {TChipId::Ymf262, SameClock, MakeOpl<TOplChip::Ymf262>, TOpl::Slots(TOplChip::Ymf262), true},
}};

// Channel table: the fixed groups in their order of precedence, then the free rows in
// the order they take their channels: the wavetable chips, the YMF262's channels 11-17
// (port 1's 2-8, beyond the FM group's eleven), then the second chips. The YM2610 comes
// last in the FM and in the PSG group: it plays only where no chip read before it is
// present.
constexpr std::array<TChannelRow, 40> kChannels{{
    {TChannelGroup::Fm, TChipId::Ym2151, 0, 0, 8, ""},
    {TChannelGroup::Fm, TChipId::Ym2612, 0, 0, 6, ""},
    {TChannelGroup::Fm, TChipId::Ym2608, 0, 0, 6, " FM"},
    {TChannelGroup::Fm, TChipId::Ym2203, 0, 0, 3, " FM"},
    {TChannelGroup::Fm, TChipId::Ym2413, 0, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Ym3812, 0, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Ymf262, 0, 0, 11, ""},
    {TChannelGroup::Fm, TChipId::Ym3526, 0, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Y8950, 0, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Ym2610, 0, 0, 6, " FM"},
    {TChannelGroup::Psg, TChipId::Ay8910, 0, 0, 3, ""},
    {TChannelGroup::Psg, TChipId::Ym2608, 0, 6, 3, " SSG"},
    {TChannelGroup::Psg, TChipId::Ym2203, 0, 3, 3, " SSG"},
    {TChannelGroup::Psg, TChipId::Sn76489, 0, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::NesApu, 0, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::GameBoy, 0, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::Ym2610, 0, 6, 3, " SSG"},
    {TChannelGroup::Free, TChipId::HuC6280, 0, 0, 7, ""},
    {TChannelGroup::Free, TChipId::K051649, 0, 0, 5, ""},
    {TChannelGroup::Free, TChipId::Ymf262, 0, 11, 7, ""},
    {TChannelGroup::Free, TChipId::Ym2151, 1, 0, 8, ""},
    {TChannelGroup::Free, TChipId::Ym2612, 1, 0, 6, ""},
    {TChannelGroup::Free, TChipId::Ym2608, 1, 0, 6, " FM"},
    {TChannelGroup::Free, TChipId::Ym2203, 1, 0, 3, " FM"},
    {TChannelGroup::Free, TChipId::Ym2413, 1, 0, 9, ""},
    {TChannelGroup::Free, TChipId::Ym3812, 1, 0, 9, ""},
    {TChannelGroup::Free, TChipId::Ymf262, 1, 0, 11, ""},
    {TChannelGroup::Free, TChipId::Ymf262, 1, 11, 7, ""},
    {TChannelGroup::Free, TChipId::Ym3526, 1, 0, 9, ""},
    {TChannelGroup::Free, TChipId::Y8950, 1, 0, 9, ""},
    {TChannelGroup::Free, TChipId::Ym2610, 1, 0, 6, " FM"},
    {TChannelGroup::Free, TChipId::Ay8910, 1, 0, 3, ""},
    {TChannelGroup::Free, TChipId::Ym2608, 1, 6, 3, " SSG"},
    {TChannelGroup::Free, TChipId::Ym2203, 1, 3, 3, " SSG"},
    {TChannelGroup::Free, TChipId::Ym2610, 1, 6, 3, " SSG"},
    {TChannelGroup::Free, TChipId::Sn76489, 1, 0, 4, ""},
    {TChannelGroup::Free, TChipId::NesApu, 1, 0, 4, ""},
    {TChannelGroup::Free, TChipId::GameBoy, 1, 0, 4, ""},
    {TChannelGroup::Free, TChipId::HuC6280, 1, 0, 7, ""},
    {TChannelGroup::Free, TChipId::K051649, 1, 0, 5, ""},
}};


// The free channels of each slot kind, in order of preference.
constexpr std::array<std::uint8_t, 11> kFreeFm{0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 15};
constexpr std::array<std::uint8_t, 6> kFreeTone{10, 11, 12, 14, 15, 8};
constexpr std::array<std::uint8_t, 1> kFreeNoise{13};

// The MIDI channel of slot s of an FM or PSG row: the FM group's from kFreeFm, the PSG
// group's from 10, a noise slot on 13.
int GroupChannel(TChannelGroup group, const TSlot& slot, int s) {
    if (group == TChannelGroup::Fm) return kFreeFm[static_cast<std::size_t>(s)];
    return slot.Kind == TSlotKind::Noise ? kPsgNoiseChannel : kFirstPsgChannel + s;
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

TFreeChannels FreeChannelOrder(TSlotKind kind) {
    switch (kind) {
        case TSlotKind::Fm: return {kFreeFm, false};
        case TSlotKind::Tone: return {kFreeTone, true};
        case TSlotKind::Noise: return {kFreeNoise, true};
    }
    return {};
}

std::string ChipName(const TChipRow& chip, int instance) {
    return instance == 0 ? std::string(chip.Name()) : std::string(chip.Name()) + " #" + std::to_string(instance + 1);
}

TChipSetup ChipSetupFor(const TChipRow& chip, int instance, const TChipClocks& clocks, const TChannelAssignment& channels,
                        std::span<const std::uint8_t> header, bool vgm, bool asHeard) {
    TChipSetup setup;
    setup.Clock = chip.DecoderClock(clocks[Index(chip.Id)], header);
    if (vgm && chip.Vgm().ClockOffset + 4u <= header.size()) {
        setup.Variant = (ReadLe32(header.data() + chip.Vgm().ClockOffset) & 0x80000000u) != 0;
    }
    setup.Instance = static_cast<std::uint8_t>(instance);
    setup.Header = header;
    setup.Channels = channels.Channels[static_cast<std::size_t>(instance)][Index(chip.Id)];
    setup.AsHeard = asHeard;
    setup.FromReset = vgm;
    return setup;
}

TChannelAssignment AssignChannels(const TChipClocks& clocks, const TChipPairs& pairs) {
    TChannelAssignment a;
    const auto present = [&](TChipId id, int instance) {
        return clocks[Index(id)] != 0 && (instance == 0 || pairs[Index(id)]);
    };
    for (const TChipRow& chip : kChips) {
        for (int i = 0; i < kInstances; ++i) {
            if (present(chip.Id, i)) a.Channels[static_cast<std::size_t>(i)][Index(chip.Id)].assign(chip.Slots.size(), -1);
        }
    }
    const auto take = [&a](int ch, const TSlot& slot) {
        a.LiveChannels = static_cast<std::uint16_t>(a.LiveChannels | 1u << ch);
        if (slot.VoiceCapture) a.VoiceChannels = static_cast<std::uint16_t>(a.VoiceChannels | 1u << ch);
    };
    // The free channel a slot of the kind takes, -1 for none; a first chip's slot that
    // finds none of its kind free takes the lowest free one, before any second chip does.
    const auto freeChannel = [&a](TSlotKind kind, bool firstChip) {
        const TFreeChannels order = FreeChannelOrder(kind);
        const auto isFree = [&a](int ch) { return ch != kDrumChannel && (a.LiveChannels >> ch & 1) == 0; };
        for (const std::uint8_t ch : order.Order) {
            if (isFree(ch)) return int{ch};
        }
        for (int ch = 0; (order.LowestAfter || firstChip) && ch < kMidiChannels; ++ch) {
            if (isFree(ch)) return ch;
        }
        return -1;
    };
    // The number of slot s in its part, for messages: counted from the part's first slot
    // (the first row of the chip with that part name).
    const auto numberInPart = [](const TChannelRow& row, int s) {
        for (const TChannelRow& first : kChannels) {
            if (first.Chip == row.Chip && first.Instance == row.Instance && std::string_view(first.PartName) == row.PartName) {
                return s - first.FirstSlot;
            }
        }
        return s - row.FirstSlot;
    };
    // By row of the channel table: whether it plays.
    std::array<bool, kChannels.size()> rowPlays{};
    const auto firstChipRowPlays = [&](const TChannelRow& row) {
        for (std::size_t r = 0; r < kChannels.size(); ++r) {
            const TChannelRow& first = kChannels[r];
            if (first.Chip == row.Chip && first.Instance == 0 && first.FirstSlot == row.FirstSlot) return rowPlays[r];
        }
        return false;
    };
    for (std::size_t r = 0; r < kChannels.size(); ++r) {
        const TChannelRow& row = kChannels[r];
        if (!present(row.Chip, row.Instance)) continue;
        const TChipRow* chip = FindChip(row.Chip);
        const auto instance = static_cast<std::size_t>(row.Instance);
        std::vector<std::int8_t>& channels = a.Channels[instance][Index(row.Chip)];
        if (row.Group == TChannelGroup::Free) {
            if (row.Instance != 0 && !firstChipRowPlays(row)) continue;
            rowPlays[r] = true;
            a.Plays[instance][Index(row.Chip)] = true;
            for (int s = row.FirstSlot; s < row.FirstSlot + row.Slots; ++s) {
                const TSlot& slot = chip->Slots[static_cast<std::size_t>(s)];
                const int ch = freeChannel(slot.Kind, row.Instance == 0);
                if (ch < 0) {
                    channels[static_cast<std::size_t>(s)] = kNoFreeChannel;
                    a.Dropped.push_back({row.Chip, row.Instance, static_cast<std::uint8_t>(s),
                                         ChipChannelText(ChipName(*chip, row.Instance) + row.PartName, numberInPart(row, s))});
                    continue;
                }
                channels[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(ch);
                take(ch, slot);
            }
            continue;
        }
        const auto group = static_cast<std::size_t>(row.Group);
        if (a.Player[group] != TChipId::None) continue;
        a.Player[group] = row.Chip;
        rowPlays[r] = true;
        a.Plays[instance][Index(row.Chip)] = true;
        for (int s = 0; s < row.Slots; ++s) {
            const TSlot& slot = chip->Slots[static_cast<std::size_t>(row.FirstSlot + s)];
            const int ch = GroupChannel(row.Group, slot, s);
            channels[static_cast<std::size_t>(row.FirstSlot + s)] = static_cast<std::int8_t>(ch);
            take(ch, slot);
        }
    }
    // The names of the chips present that do not play: a chip with no part playing by its
    // name, one with some parts playing by the parts that do not.
    const auto add = [&a](const std::string& name) {
        if (!a.Unplayed.empty()) a.Unplayed += ", ";
        a.Unplayed += name;
    };
    for (int i = 0; i < kInstances; ++i) {
        for (const TChipRow& chip : kChips) {
            if (!present(chip.Id, i)) continue;
            if (!a.Plays[static_cast<std::size_t>(i)][Index(chip.Id)]) {
                add(ChipName(chip, i));
                continue;
            }
            for (std::size_t r = 0; r < kChannels.size(); ++r) {
                if (kChannels[r].Chip == chip.Id && kChannels[r].Instance == i && !rowPlays[r]) {
                    add(ChipName(chip, i) + kChannels[r].PartName);
                }
            }
        }
    }
    return a;
}

}  // namespace regmidi
