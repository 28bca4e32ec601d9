// The chips a conversion can play: one row a chip (where its clock is in a VGM header,
// its name for messages, the clock its decoder is given, the decoder's factory, its
// slots), and the channel table that gives the chips present their MIDI channels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/VgmCommands.h"
#include "engine/chips/Chip.h"

namespace regmidi {

struct TVgmHeader;

// What a decoder factory is given beside the setup.
struct TDecoderOptions {
    bool UnitMultiple = false;  // FM pitch at multiple 1 (extra mode: the voice carries the multiples)
};

struct TChipRow {
    TChipId Id;
    const char* Name;                // for messages ("YM2612")
    std::uint16_t ClockOffset;       // VGM header offset of the clock field
    std::uint16_t ClockVersion;      // the first VGM version (BCD) whose header has the field
    // The clock the decoder is given (TChipSetup::Clock, Hz) from the field's clock and
    // the header (TChipSetup::Header).
    std::uint32_t (*DecoderClock)(std::uint32_t fieldClock, std::span<const std::uint8_t> header);
    std::unique_ptr<TChipDecoder> (*Make)(TChannelRecords records, const TChipSetup& setup,
                                          const TDecoderOptions& options);
    std::span<const TSlot> Slots;    // the decoder's chip channels, in its order
    bool PlaysDrums = false;         // the decoder is given the percussion channel's hits
};

// The chips that convert, in the order their names appear in messages.
std::span<const TChipRow> ChipTable();
const TChipRow* FindChip(TChipId id);

// A group of MIDI channels that one chip of several present plays: the FM channels from
// MIDI channel 0, the PSG tone channels from 10 (with a noise channel on 13). A chip of
// the Free rows plays beside them, whatever else is present, each slot on the first
// channel of its kind's order that is still free: tone 10-12, 14, 15, 8, noise 13, then
// the lowest free channel other than the percussion channel 9.
enum class TChannelGroup : std::uint8_t { Fm, Psg, Free };

// One row of the channel table: a part of a chip (a run of its slots) that plays a group
// when no row before it in the table of its group has a chip present.
struct TChannelRow {
    TChannelGroup Group;
    TChipId Chip;
    std::uint8_t FirstSlot;
    std::uint8_t Slots;
    const char* PartName;  // appended to the chip's name when only this part does not play (" FM"), or ""
};
std::span<const TChannelRow> ChannelTable();

// The chips present (clock not 0, bits 30 and 31 masked off), by TChipId.
using TChipClocks = std::array<std::uint32_t, static_cast<std::size_t>(TChipId::Count)>;

// What the channel table gives the chips present.
struct TChannelAssignment {
    // By TChipId: the MIDI channel of each slot (-1 none); empty for a chip not present.
    std::array<std::vector<std::int8_t>, static_cast<std::size_t>(TChipId::Count)> Channels;
    // By TChipId: whether the chip plays at all.
    std::array<bool, static_cast<std::size_t>(TChipId::Count)> Plays{};
    std::uint16_t LiveChannels = 0;   // bit ch: a chip writes MIDI channel ch
    std::uint16_t VoiceChannels = 0;  // bit ch: a 4-operator FM voice (TSlot::VoiceCapture)
    // The chips present that do not play, by name (a part alone as "YM2203 FM", a chip
    // channel left without a free MIDI channel as "K051649 channel 4"), ", " between;
    // empty for none.
    std::string Unplayed;
    // The played chip of the FM and the PSG group, TChipId::None for none.
    std::array<TChipId, 2> Player{TChipId::None, TChipId::None};
};
TChannelAssignment AssignChannels(const TChipClocks& clocks);

}  // namespace regmidi
