// The VGM command table: for every command byte, its length, the chip it writes (and
// which of a pair of chips), the port, and the shape of its operands. The reader
// dispatches through it; the chip table finds a chip's decoder by its TChipId.
#pragma once

#include <array>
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

// The name of each chip kind for messages, by TChipId.
inline constexpr std::array<const char*, static_cast<std::size_t>(TChipId::Count)> kChipIdNames{
    "", "SN76489", "YM2413", "YM2612", "YM2151", "YM2203", "YM2608", "YM2610", "YM3812", "YM3526", "Y8950",
    "YMF262", "AY8910", "NES APU", "Game Boy", "HuC6280", "K051649",
    "SegaPCM", "RF5C68", "RF5C164", "PWM", "YMF278B", "YMF271", "YMZ280B", "MultiPCM", "uPD7759", "OKIM6258",
    "OKIM6295", "K054539", "C140", "K053260", "Pokey", "QSound", "SCSP", "WonderSwan", "VSU", "SAA1099",
    "ES5503", "ES5506", "X1-010", "C352", "GA20", "Mikey", "other chips",
};

// The shape of a command's operands, which says where the register and data are.
enum class TCommandShape : std::uint8_t {
    Unknown,      // no known length: the stream cannot be followed past it
    Data,         // cc dd: a data byte (SN76489, Game Gear stereo)
    RegData,      // cc aa dd: register aa <- dd
    RegDataHigh,  // cc aa dd: bit 7 of aa picks the second chip
    PortRegData,  // cc pp aa dd: port pp (bit 7: the second chip), register aa <- dd
    Wait,         // 0x61 nn nn, 0x62, 0x63, 0x70-0x7F
    DacWait,      // 0x80-0x8F: one YM2612 DAC sample from the data bank, then a wait
    End,          // 0x66
    DataBlock,    // 0x67 0x66 tt ssssssss, then the block
    Seek,         // 0xE0 oooooooo: seek into the YM2612 PCM bank
    Stream,       // 0x90-0x95: stream control
    Skip,         // a command of a known length that carries nothing converted
};

struct TCommand {
    std::uint8_t Length = 0;  // bytes with the command byte (0x40-0x4E: 2 before version 1.60)
    TCommandShape Shape = TCommandShape::Unknown;
    TChipId Chip = TChipId::None;
    std::uint8_t Port = 0;      // the port of a RegData command
    std::uint8_t Instance = 0;  // 1: a second chip's twin command (0xA1-0xAF, 0x30, 0x3F)
};

inline constexpr std::array<TCommand, 256> kVgmCommands = [] {
    std::array<TCommand, 256> t{};
    auto set = [&t](int first, int last, std::uint8_t length, TCommandShape shape, TChipId chip = TChipId::None,
                    std::uint8_t port = 0, std::uint8_t instance = 0) {
        for (int c = first; c <= last; ++c) t[static_cast<std::size_t>(c)] = {length, shape, chip, port, instance};
    };
    using S = TCommandShape;
    using C = TChipId;
    set(0x30, 0x3F, 2, S::Skip);  // one-operand writes of chips not converted
    set(0x30, 0x30, 2, S::Data, C::Sn76489, 0, 1);
    set(0x3F, 0x3F, 2, S::Data, C::Sn76489, 1, 1);
    set(0x40, 0x4E, 3, S::Skip);  // 0x40: Mikey
    set(0x40, 0x40, 3, S::RegData, C::Mikey);
    set(0x4F, 0x4F, 2, S::Data, C::Sn76489, 1);  // Game Gear stereo
    set(0x50, 0x50, 2, S::Data, C::Sn76489);
    // FM chips, 0x51-0x5F, and their second chips at 0xA1-0xAF.
    constexpr std::array<std::pair<C, std::uint8_t>, 15> kFm{{
        {C::Ym2413, 0}, {C::Ym2612, 0}, {C::Ym2612, 1}, {C::Ym2151, 0}, {C::Ym2203, 0},
        {C::Ym2608, 0}, {C::Ym2608, 1}, {C::Ym2610, 0}, {C::Ym2610, 1}, {C::Ym3812, 0},
        {C::Ym3526, 0}, {C::Y8950, 0}, {C::Ymz280b, 0}, {C::Ymf262, 0}, {C::Ymf262, 1},
    }};
    for (int i = 0; i < 15; ++i) {
        const auto [chip, port] = kFm[static_cast<std::size_t>(i)];
        set(0x51 + i, 0x51 + i, 3, S::RegData, chip, port, 0);
        set(0xA1 + i, 0xA1 + i, 3, S::RegData, chip, port, 1);
    }
    set(0x61, 0x63, 3, S::Wait);
    set(0x62, 0x63, 1, S::Wait);
    set(0x66, 0x66, 1, S::End);
    set(0x67, 0x67, 7, S::DataBlock);  // and the block's size in bytes
    set(0x68, 0x68, 12, S::Skip);      // PCM RAM write
    set(0x70, 0x7F, 1, S::Wait);
    set(0x80, 0x8F, 1, S::DacWait, C::Ym2612);
    set(0x90, 0x91, 5, S::Stream);
    set(0x92, 0x92, 6, S::Stream);
    set(0x93, 0x93, 11, S::Stream);
    set(0x94, 0x94, 2, S::Stream);
    set(0x95, 0x95, 5, S::Stream);
    set(0xA0, 0xA0, 3, S::RegDataHigh, C::Ay8910);
    // 0xB0-0xBF: register and data, bit 7 of the register the second chip.
    constexpr std::array<C, 16> kB{C::Rf5c68, C::Rf5c164, C::Pwm, C::GameBoy, C::NesApu, C::MultiPcm,
                                   C::Upd7759, C::Okim6258, C::Okim6295, C::HuC6280, C::K053260, C::Pokey,
                                   C::WonderSwan, C::Saa1099, C::Es5506, C::Ga20};
    for (int i = 0; i < 16; ++i) set(0xB0 + i, 0xB0 + i, 3, S::RegDataHigh, kB[static_cast<std::size_t>(i)]);
    set(0xC0, 0xDF, 4, S::Skip);
    constexpr std::array<C, 9> kC{C::SegaPcm, C::Rf5c68, C::Rf5c164, C::MultiPcm, C::Qsound,
                                  C::Scsp, C::WonderSwan, C::Vsu, C::X1010};
    for (int i = 0; i < 9; ++i) set(0xC0 + i, 0xC0 + i, 4, S::Skip, kC[static_cast<std::size_t>(i)]);
    // 0xD0-0xD6: port, register and data, bit 7 of the port the second chip.
    constexpr std::array<C, 7> kD{C::Ymf278b, C::Ymf271, C::K051649, C::K054539, C::C140, C::Es5503, C::Es5506};
    for (int i = 0; i < 7; ++i) set(0xD0 + i, 0xD0 + i, 4, S::PortRegData, kD[static_cast<std::size_t>(i)]);
    set(0xE0, 0xFF, 5, S::Skip);
    set(0xE0, 0xE0, 5, S::Seek, C::Ym2612);
    set(0xE1, 0xE1, 5, S::Skip, C::C352);
    return t;
}();

// The length of command c in a file of the given version (BCD): 0x40-0x4E have one
// operand before 1.60. 0: no known length.
constexpr std::uint8_t VgmCommandLength(std::uint8_t c, std::uint32_t version) {
    if (c >= 0x40 && c <= 0x4E && version < 0x160) return 2;
    return kVgmCommands[c].Length;
}

}  // namespace regmidi
