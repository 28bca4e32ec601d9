// The VGM chip table: for every kind of chip a VGM file can hold, its name for messages,
// where its clock is in the header and from which version, and the chip type a stream
// setup (0x90) names it by. Data only: the reader reads every clock through it, and the
// conversion's chip table (engine/ChipTable.h) finds a chip's name and clock field here
// by its TChipId.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace regmidi {

// The chips a VGM file can hold, by kind. The first rows convert; the rest are named in
// the notice of what a conversion leaves out.
enum class TChipId : std::uint8_t {
    None,
    Sn76489, Ym2413, Ym2612, Ym2151, Ym2203, Ym2608, Ym2610, Ym3812, Ym3526, Y8950, Ymf262,
    Ay8910, NesApu, GameBoy, HuC6280, K051649,
    // not converted
    SegaPcm, Rf5c68, Rf5c164, Pwm, Ymf278b, Ymf271, Ymz280b, MultiPcm, Upd7759, Okim6258, Okim6295,
    K054539, C140, K053260, Pokey, Qsound, Scsp, WonderSwan, Vsu, Saa1099, Es5503, Es5506, X1010,
    C352, Ga20, Mikey, Other,
    Count
};

inline constexpr std::size_t kChipIds = static_cast<std::size_t>(TChipId::Count);

// The chips present (clock not 0, bits 30 and 31 masked off), by TChipId; and those of
// which there are two (bit 30 of the clock field).
using TChipClocks = std::array<std::uint32_t, kChipIds>;
using TChipPairs = std::array<bool, kChipIds>;

// The bits of a clock field beside the clock (Hz).
inline constexpr std::uint32_t kClockTwoChips = 0x40000000;  // bit 30: two chips of the kind
inline constexpr std::uint32_t kClockVariant = 0x80000000;   // bit 31: the chip's variant
inline constexpr std::uint32_t kClockHz = 0x3FFFFFFF;

inline constexpr std::uint8_t kNoClockField = 0x00;  // ClockOffset of a chip whose clock is not read
inline constexpr std::uint8_t kNoStreamType = 0xFF;  // StreamType of a chip whose streams are not followed

struct TVgmChip {
    TChipId Id = TChipId::None;
    const char* Name = "";                    // for messages ("YM2612")
    std::uint8_t ClockOffset = kNoClockField; // header offset of the clock field
    std::uint16_t ClockVersion = 0;           // the first version (BCD) whose header has the field
    // The chip type of a stream setup (0x90, bit 7 the second chip masked off) that writes
    // this chip: the types follow the order of the header's clock fields. Only the chips
    // whose decoders play a stream's writes as samples have one.
    std::uint8_t StreamType = kNoStreamType;
};

// By TChipId. A clock is read for the chips that convert, and for them alone: a file
// whose other chips alone have a clock holds nothing to convert.
inline constexpr std::array<TVgmChip, kChipIds> kVgmChips{{
    {TChipId::None, ""},
    {TChipId::Sn76489, "SN76489", 0x0C, 0x000},
    {TChipId::Ym2413, "YM2413", 0x10, 0x100},  // before 1.10 another chip's (TVgmHeader::Clocks)
    {TChipId::Ym2612, "YM2612", 0x2C, 0x110, 0x02},
    {TChipId::Ym2151, "YM2151", 0x30, 0x110},
    {TChipId::Ym2203, "YM2203", 0x44, 0x151},
    {TChipId::Ym2608, "YM2608", 0x48, 0x151},
    {TChipId::Ym2610, "YM2610", 0x4C, 0x151},  // bit 31: the YM2610B
    {TChipId::Ym3812, "YM3812", 0x50, 0x151},
    {TChipId::Ym3526, "YM3526", 0x54, 0x151},
    {TChipId::Y8950, "Y8950", 0x58, 0x151},
    {TChipId::Ymf262, "YMF262", 0x5C, 0x151},
    {TChipId::Ay8910, "AY8910", 0x74, 0x151},  // type at 0x78, flags at 0x79
    {TChipId::NesApu, "NES APU", 0x84, 0x161, 0x14},
    {TChipId::GameBoy, "Game Boy", 0x80, 0x161, 0x13},
    {TChipId::HuC6280, "HuC6280", 0xA4, 0x161, 0x1B},
    {TChipId::K051649, "K051649", 0x9C, 0x161},
    {TChipId::SegaPcm, "SegaPCM"},
    {TChipId::Rf5c68, "RF5C68"},
    {TChipId::Rf5c164, "RF5C164"},
    {TChipId::Pwm, "PWM"},
    {TChipId::Ymf278b, "YMF278B"},
    {TChipId::Ymf271, "YMF271"},
    {TChipId::Ymz280b, "YMZ280B"},
    {TChipId::MultiPcm, "MultiPCM"},
    {TChipId::Upd7759, "uPD7759"},
    {TChipId::Okim6258, "OKIM6258"},
    {TChipId::Okim6295, "OKIM6295"},
    {TChipId::K054539, "K054539"},
    {TChipId::C140, "C140"},
    {TChipId::K053260, "K053260"},
    {TChipId::Pokey, "Pokey"},
    {TChipId::Qsound, "QSound"},
    {TChipId::Scsp, "SCSP"},
    {TChipId::WonderSwan, "WonderSwan"},
    {TChipId::Vsu, "VSU"},
    {TChipId::Saa1099, "SAA1099"},
    {TChipId::Es5503, "ES5503"},
    {TChipId::Es5506, "ES5506"},
    {TChipId::X1010, "X1-010"},
    {TChipId::C352, "C352"},
    {TChipId::Ga20, "GA20"},
    {TChipId::Mikey, "Mikey"},
    {TChipId::Other, "other chips"},
}};

static_assert([] {
    for (std::size_t i = 0; i < kVgmChips.size(); ++i) {
        if (static_cast<std::size_t>(kVgmChips[i].Id) != i) return false;
    }
    return true;
}(), "kVgmChips is in TChipId order");

constexpr const TVgmChip& VgmChip(TChipId id) { return kVgmChips[static_cast<std::size_t>(id)]; }

// The chip that a stream setup's chip type names (bit 7 masked off), TChipId::None for
// a chip whose streams are not followed.
constexpr TChipId StreamChip(std::uint8_t type) {
    for (const TVgmChip& chip : kVgmChips) {
        if (chip.StreamType == type) return chip.Id;
    }
    return TChipId::None;
}

}  // namespace regmidi
