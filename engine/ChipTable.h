// The chips a conversion can play: one row a chip (the clock its decoder is given, the
// decoder's factory, its slots; its name and VGM clock field are its row of the VGM chip
// table, engine/VgmChips.h), and the channel table that gives the chips present their
// MIDI channels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/VgmChips.h"
#include "engine/chips/Chip.h"

namespace regmidi {

struct TVgmHeader;

// What a decoder factory is given beside the setup.
struct TDecoderOptions {
    bool UnitMultiple = false;  // FM pitch at multiple 1 (extra mode: the voice carries the multiples)
};

struct TChipRow {
    TChipId Id;
    // The clock the decoder is given (TChipSetup::Clock, Hz) from the field's clock and
    // the header (TChipSetup::Header).
    std::uint32_t (*DecoderClock)(std::uint32_t fieldClock, std::span<const std::uint8_t> header);
    std::unique_ptr<TChipDecoder> (*Make)(TChannelRecords records, const TChipSetup& setup,
                                          const TDecoderOptions& options);
    std::span<const TSlot> Slots;    // the decoder's chip channels, in its order
    bool PlaysDrums = false;         // the decoder is given the percussion channel's hits

    // The chip's row of the VGM chip table, and its name for messages ("YM2612").
    const TVgmChip& Vgm() const { return VgmChip(Id); }
    const char* Name() const { return Vgm().Name; }
};

// The chips that convert, in the order their names appear in messages.
std::span<const TChipRow> ChipTable();
const TChipRow* FindChip(TChipId id);

// How a row of the channel table takes its MIDI channels.
enum class TChannelGroup : std::uint8_t {
    Fm,   // the FM channels from MIDI channel 0, when no row before it in the group has a chip present
    Psg,  // the PSG tone channels from 10 (a noise slot on 13), likewise
    Free, // the free channels by slot kind (FreeChannelOrder), after every row of a fixed group:
          // a first chip's row whatever else is present (the wavetable chips), a second
          // chip's row when the same part of the first chip plays
};

// One row of the channel table: a part of a chip (a run of its slots) and how it takes
// its MIDI channels. Rows of the fixed groups come first, in their order of precedence;
// then the free rows, in the order they are given channels. A row looks like
//     {TChannelGroup::Free, TChipId::Ym2203, 1, 3, 3, " SSG"}
// (group, chip, instance, first slot, slots, part name).
struct TChannelRow {
    TChannelGroup Group;
    TChipId Chip;
    std::uint8_t Instance;  // 0: the first chip of its kind, 1: the second
    std::uint8_t FirstSlot;
    std::uint8_t Slots;
    const char* PartName;  // appended to the chip's name when only this part does not play (" FM"), or ""
};
std::span<const TChannelRow> ChannelTable();

// The free MIDI channels a slot of each kind takes, in order of preference; a kind with
// LowestAfter set, and a first chip's slot of any kind, takes the lowest free channel when
// none of them is free. Channel 9 is the drums' and never free.
struct TFreeChannels {
    std::span<const std::uint8_t> Order;
    bool LowestAfter;
};
TFreeChannels FreeChannelOrder(TSlotKind kind);

// A chip of the table by kind and instance (0 the first, 1 the second of its kind).
inline constexpr int kInstances = 2;
template <class T>
using TByChip = std::array<std::array<T, static_cast<std::size_t>(TChipId::Count)>, kInstances>;

// The name of a chip for messages: "YM2203", the second of its kind "YM2203 #2".
std::string ChipName(const TChipRow& chip, int instance);

// A chip channel left without a MIDI channel because none was free.
struct TDroppedSlot {
    TChipId Chip;
    std::uint8_t Instance;
    std::uint8_t Slot;
    std::string Name;  // "YM2203 #2 SSG channel 2" (in the language of the messages)
};

// What the channel table gives the chips present.
struct TChannelAssignment {
    // By instance and TChipId: the MIDI channel of each slot (-1 the part does not play,
    // kNoFreeChannel none was free); empty for a chip not present.
    TByChip<std::vector<std::int8_t>> Channels;
    // By instance and TChipId: whether the chip plays at all.
    TByChip<bool> Plays{};
    std::uint16_t LiveChannels = 0;   // bit ch: a chip writes MIDI channel ch
    std::uint16_t VoiceChannels = 0;  // bit ch: a 4-operator FM voice (TSlot::VoiceCapture)
    // The chips present that do not play, by name (a part alone as "YM2203 FM"), ", "
    // between; empty for none (a chip channel left without a free MIDI channel is in
    // Dropped).
    std::string Unplayed;
    // The played first chip of a fixed group (Fm, Psg), TChipId::None for none.
    std::array<TChipId, 2> Player{TChipId::None, TChipId::None};
    // The slots of chips that play but found no free MIDI channel, in table order.
    std::vector<TDroppedSlot> Dropped;
};
TChannelAssignment AssignChannels(const TChipClocks& clocks, const TChipPairs& pairs = {});

// What the decoder of a chip that plays is given when a file opens (but the drums, which
// the conversion hands to the rows that play them): its clock, variant and instance, the
// header (empty for a register log, whose writes may start with keys held; a VGM's start
// from the chip's reset), its MIDI channels and the reading of pitch.
TChipSetup ChipSetupFor(const TChipRow& chip, int instance, const TChipClocks& clocks, const TChannelAssignment& channels,
                        std::span<const std::uint8_t> header, bool vgm, bool asHeard);

}  // namespace regmidi
