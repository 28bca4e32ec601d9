#include "engine/ChannelTable.h"

#include <string_view>

#include "engine/Fields.h"
#include "engine/Notices.h"

namespace regmidi {

namespace {

// A part of a chip (a run of its slots) as the channel table knows it: the rows of the
// first and of the second chip of its kind are made from it.
struct TChannelPart {
    TChannelGroup Group;  // the first chip's; a second chip's part is always Free
    TChipId Chip;
    std::uint8_t FirstSlot;
    std::uint8_t Slots;
    const char* PartName;
    // The first chip's row comes after the other rows of its group: the YM2610's, which
    // play only where no other chip of their group is present, and the YMF262's
    // channels 11-17, which take the free channels the wavetable chips leave.
    bool Late = false;
};

// The parts in the order the second chips take their free channels: the FM parts (the
// YMF262's two together), the PSG parts (the AY-3-8910 and the SSGs first), then the
// wavetable chips.
constexpr std::array<TChannelPart, 20> kParts{{
    {TChannelGroup::Fm, TChipId::Ym2151, 0, 8, ""},
    {TChannelGroup::Fm, TChipId::Ym2612, 0, 6, ""},
    {TChannelGroup::Fm, TChipId::Ym2608, 0, 6, " FM"},
    {TChannelGroup::Fm, TChipId::Ym2203, 0, 3, " FM"},
    {TChannelGroup::Fm, TChipId::Ym2413, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Ym3812, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Ymf262, 0, 11, ""},
    {TChannelGroup::Free, TChipId::Ymf262, 11, 7, "", true},
    {TChannelGroup::Fm, TChipId::Ym3526, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Y8950, 0, 9, ""},
    {TChannelGroup::Fm, TChipId::Ym2610, 0, 6, " FM", true},
    {TChannelGroup::Psg, TChipId::Ay8910, 0, 3, ""},
    {TChannelGroup::Psg, TChipId::Ym2608, 6, 3, " SSG"},
    {TChannelGroup::Psg, TChipId::Ym2203, 3, 3, " SSG"},
    {TChannelGroup::Psg, TChipId::Ym2610, 6, 3, " SSG", true},
    {TChannelGroup::Psg, TChipId::Sn76489, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::NesApu, 0, 4, ""},
    {TChannelGroup::Psg, TChipId::GameBoy, 0, 4, ""},
    {TChannelGroup::Free, TChipId::HuC6280, 0, 7, ""},
    {TChannelGroup::Free, TChipId::K051649, 0, 5, ""},
}};

// The channel table from the parts: the first chips' rows by group (FM, PSG, free), each
// group's in the parts' order with its Late rows after the rest; then a free row of the
// second chip for every part, in the parts' order.
template <std::size_t N>
constexpr std::array<TChannelRow, 2 * N> ChannelRows(const std::array<TChannelPart, N>& parts) {
    std::array<TChannelRow, 2 * N> rows{};
    std::size_t r = 0;
    for (const TChannelGroup group : {TChannelGroup::Fm, TChannelGroup::Psg, TChannelGroup::Free}) {
        for (const bool late : {false, true}) {
            for (const TChannelPart& p : parts) {
                if (p.Group == group && p.Late == late) rows[r++] = {group, p.Chip, 0, p.FirstSlot, p.Slots, p.PartName};
            }
        }
    }
    for (const TChannelPart& p : parts) rows[r++] = {TChannelGroup::Free, p.Chip, 1, p.FirstSlot, p.Slots, p.PartName};
    return rows;
}

// Channel table: the fixed groups in their order of precedence, then the free rows in
// the order they take their channels: the wavetable chips, the YMF262's channels 11-17
// (port 1's 2-8, beyond the FM group's eleven), then the second chips. The YM2610 comes
// last in the FM and in the PSG group: it plays only where no chip read before it is
// present.
constexpr std::array<TChannelRow, 2 * kParts.size()> kChannels = ChannelRows(kParts);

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

// The number of slot s of a row in its part, for messages: counted from the part's first
// slot (the first row of the chip with that part name).
int NumberInPart(const TChannelRow& row, int s) {
    for (const TChannelRow& first : kChannels) {
        if (first.Chip == row.Chip && first.Instance == row.Instance && std::string_view(first.PartName) == row.PartName) {
            return s - first.FirstSlot;
        }
    }
    return s - row.FirstSlot;
}

// The channel table walked row by row for the chips present.
class TAssigner {
public:
    TAssigner(const TChipClocks& clocks, const TChipPairs& pairs) : clocks_(clocks), pairs_(pairs) {}

    TChannelAssignment Assign() && {
        ListSlots();
        for (std::size_t r = 0; r < kChannels.size(); ++r) {
            const TChannelRow& row = kChannels[r];
            if (!Present(row.Chip, row.Instance)) continue;
            if (row.Group == TChannelGroup::Free) {
                FreeRow(r);
            } else {
                FixedGroupRow(r);
            }
        }
        NameUnplayed();
        return std::move(a_);
    }

private:
    bool Present(TChipId id, int instance) const {
        return clocks_[Index(id)] != 0 && (instance == 0 || pairs_[Index(id)]);
    }

    std::vector<std::int8_t>& ChannelsOf(const TChannelRow& row) {
        return a_.Channels[static_cast<std::size_t>(row.Instance)][Index(row.Chip)];
    }

    // Every slot of a chip present, without a channel to begin with.
    void ListSlots() {
        for (const TChipRow& chip : ChipTable()) {
            for (int i = 0; i < kInstances; ++i) {
                if (Present(chip.Id, i)) a_.Channels[static_cast<std::size_t>(i)][Index(chip.Id)].assign(chip.Slots.size(), -1);
            }
        }
    }

    void Plays(std::size_t r) {
        const TChannelRow& row = kChannels[r];
        rowPlays_[r] = true;
        a_.Plays[static_cast<std::size_t>(row.Instance)][Index(row.Chip)] = true;
    }

    // MIDI channel ch written by a slot.
    void Take(int ch, const TSlot& slot) {
        a_.LiveChannels = static_cast<std::uint16_t>(a_.LiveChannels | 1u << ch);
        if (slot.VoiceCapture) a_.VoiceChannels = static_cast<std::uint16_t>(a_.VoiceChannels | 1u << ch);
    }

    // A row of a fixed group: plays with the group's channels when it is the group's first
    // row of a chip present.
    void FixedGroupRow(std::size_t r) {
        const TChannelRow& row = kChannels[r];
        const auto group = static_cast<std::size_t>(row.Group);
        if (a_.Player[group] != TChipId::None) return;
        a_.Player[group] = row.Chip;
        Plays(r);
        const TChipRow& chip = *FindChip(row.Chip);
        std::vector<std::int8_t>& channels = ChannelsOf(row);
        for (int s = 0; s < row.Slots; ++s) {
            const TSlot& slot = chip.Slots[static_cast<std::size_t>(row.FirstSlot + s)];
            const int ch = GroupChannel(row.Group, slot, s);
            channels[static_cast<std::size_t>(row.FirstSlot + s)] = static_cast<std::int8_t>(ch);
            Take(ch, slot);
        }
    }

    // Whether the first chip's row of the same part as a second chip's row plays.
    bool FirstChipRowPlays(const TChannelRow& row) const {
        for (std::size_t r = 0; r < kChannels.size(); ++r) {
            const TChannelRow& first = kChannels[r];
            if (first.Chip == row.Chip && first.Instance == 0 && first.FirstSlot == row.FirstSlot) return rowPlays_[r];
        }
        return false;
    }

    // The free channel a slot of the kind takes, -1 for none; a first chip's slot that
    // finds none of its kind free takes the lowest free one, before any second chip does.
    int FreeChannel(TSlotKind kind, bool firstChip) const {
        const TFreeChannels order = FreeChannelOrder(kind);
        const auto isFree = [this](int ch) { return ch != kDrumChannel && (a_.LiveChannels >> ch & 1) == 0; };
        for (const std::uint8_t ch : order.Order) {
            if (isFree(ch)) return int{ch};
        }
        for (int ch = 0; (order.LowestAfter || firstChip) && ch < kMidiChannels; ++ch) {
            if (isFree(ch)) return ch;
        }
        return -1;
    }

    // A free row: a first chip's plays, a second chip's when the first chip's part does;
    // each slot takes a free channel, or is dropped when none is left.
    void FreeRow(std::size_t r) {
        const TChannelRow& row = kChannels[r];
        if (row.Instance != 0 && !FirstChipRowPlays(row)) return;
        Plays(r);
        const TChipRow& chip = *FindChip(row.Chip);
        std::vector<std::int8_t>& channels = ChannelsOf(row);
        for (int s = row.FirstSlot; s < row.FirstSlot + row.Slots; ++s) {
            const TSlot& slot = chip.Slots[static_cast<std::size_t>(s)];
            const int ch = FreeChannel(slot.Kind, row.Instance == 0);
            if (ch < 0) {
                channels[static_cast<std::size_t>(s)] = kNoFreeChannel;
                Drop(row, chip, s);
                continue;
            }
            channels[static_cast<std::size_t>(s)] = static_cast<std::int8_t>(ch);
            Take(ch, slot);
        }
    }

    void Drop(const TChannelRow& row, const TChipRow& chip, int s) {
        a_.Dropped.push_back({row.Chip, row.Instance, static_cast<std::uint8_t>(s),
                              ChipChannelText(ChipName(chip, row.Instance) + row.PartName, NumberInPart(row, s))});
    }

    void AddUnplayed(const std::string& name) {
        if (!a_.Unplayed.empty()) a_.Unplayed += ", ";
        a_.Unplayed += name;
    }

    // The names of the chips present that do not play: a chip with no part playing by its
    // name, one with some parts playing by the parts that do not.
    void NameUnplayed() {
        for (int i = 0; i < kInstances; ++i) {
            for (const TChipRow& chip : ChipTable()) {
                if (!Present(chip.Id, i)) continue;
                if (!a_.Plays[static_cast<std::size_t>(i)][Index(chip.Id)]) {
                    AddUnplayed(ChipName(chip, i));
                    continue;
                }
                for (std::size_t r = 0; r < kChannels.size(); ++r) {
                    if (kChannels[r].Chip == chip.Id && kChannels[r].Instance == i && !rowPlays_[r]) {
                        AddUnplayed(ChipName(chip, i) + kChannels[r].PartName);
                    }
                }
            }
        }
    }

    const TChipClocks& clocks_;
    const TChipPairs& pairs_;
    TChannelAssignment a_;
    std::array<bool, kChannels.size()> rowPlays_{};  // by row of the channel table: whether it plays
};

}  // namespace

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
    return TAssigner(clocks, pairs).Assign();
}

}  // namespace regmidi
