// The chips a conversion can play: one row a chip (the clock its decoder is given, the
// decoder's factory, its slots; its name and VGM clock field are its row of the VGM chip
// table, engine/VgmChips.h). The channel table that gives the chips present their MIDI
// channels is engine/ChannelTable.h.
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

struct TChipRow {
    TChipId Id;
    // The clock the decoder is given (TChipSetup::Clock, Hz) from the field's clock and
    // the header (TChipSetup::Header).
    std::uint32_t (*DecoderClock)(std::uint32_t fieldClock, std::span<const std::uint8_t> header);
    std::unique_ptr<TChipDecoder> (*Make)(TChannelRecords records, const TChipSetup& setup);
    std::span<const TSlot> Slots;    // the decoder's chip channels, in its order
    bool PlaysDrums = false;         // the decoder is given the percussion channel's hits
    // The first chip of its kind in the default reading compares its program with the
    // previous record rather than with the last program sent: the register log's own rule
    // for its two chips, which their setup gives a program first.
    bool RecordProgram = false;

    // The chip's row of the VGM chip table, and its name for messages ("YM2612").
    const TVgmChip& Vgm() const { return VgmChip(Id); }
    const char* Name() const { return Vgm().Name; }
};

// The chips that convert, in the order their names appear in messages.
std::span<const TChipRow> ChipTable();
const TChipRow* FindChip(TChipId id);


// A chip of the table by kind and instance (0 the first, 1 the second of its kind).
inline constexpr int kInstances = 2;
template <class T>
using TByChip = std::array<std::array<T, static_cast<std::size_t>(TChipId::Count)>, kInstances>;

}  // namespace regmidi
