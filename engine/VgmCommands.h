// The VGM command table: for every command byte, its length (and its length in files
// older than 1.60), its kind, and what the kind needs: the chip a write goes to (and
// which of a pair of chips), its port and the shape of its operands; a wait's samples;
// a stream command's operation. The reader dispatches through it and names no command
// byte; the chip table finds a chip's decoder by its TChipId.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/VgmChips.h"

namespace regmidi {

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

// What a stream command (0x90-0x95) does to its stream.
enum class TStreamOp : std::uint8_t {
    None,
    Setup,       // 0x90 ss tt pp cc: chip type tt (bit 7: the second chip), port pp, register cc
    Data,        // 0x91 ss dd ll bb: the bank of data blocks of type dd, step ll, base bb
    Rate,        // 0x92 ss ffffffff: writes per second
    Start,       // 0x93 ss aaaaaaaa mm llllllll: start at a bank offset, for a length
    Stop,        // 0x94 ss
    StartBlock,  // 0x95 ss bbbb ff: start at the bank's block bbbb
};

// A wait's Samples for 0x61 nn nn: those of its operand.
inline constexpr std::uint16_t kSamplesInOperand = 0;

struct TCommand {
    std::uint8_t Length = 0;     // bytes with the command byte; 0: no known length
    std::uint8_t OldLength = 0;  // the same in a file older than 1.60 (0x40-0x4E: one operand)
    TCommandShape Shape = TCommandShape::Unknown;
    TChipId Chip = TChipId::None;
    std::uint8_t Port = 0;      // the port of a RegData or Data command
    std::uint8_t Instance = 0;  // 1: a second chip's twin command (0xA1-0xAF, 0x30, 0x3F)
    std::uint16_t Samples = 0;  // a wait's samples at 44100 Hz (kSamplesInOperand: its operand's)
    TStreamOp Stream = TStreamOp::None;
};

// The commands the reader takes in its tight loop, while a whole command surely is in its
// buffer: the writes and the waits.
constexpr bool IsFrequent(TCommandShape shape) { return shape >= TCommandShape::Data && shape <= TCommandShape::Wait; }

// The length of every write of a shape (with the command byte); 0 for the other shapes.
// The tight loop steps by it, a constant once the shape is known.
constexpr std::uint8_t WriteLength(TCommandShape shape) {
    switch (shape) {
        case TCommandShape::Data: return 2;
        case TCommandShape::RegData:
        case TCommandShape::RegDataHigh: return 3;
        case TCommandShape::PortRegData: return 4;
        default: return 0;
    }
}

// The length of a wait: 1, or 3 with its samples in its operand (kSamplesInOperand).
inline constexpr std::uint8_t kWaitLength = 1, kOperandWaitLength = 3;
constexpr std::uint8_t WaitLength(std::uint16_t samples) {
    return samples == kSamplesInOperand ? kOperandWaitLength : kWaitLength;
}

inline constexpr std::array<TCommand, 256> kVgmCommands = [] {
    std::array<TCommand, 256> t{};
    // Rows first to last like `row`; OldLength, when not given, is Length.
    auto set = [&t](int first, int last, TCommand row) {
        if (row.OldLength == 0) row.OldLength = row.Length;
        for (int c = first; c <= last; ++c) t[static_cast<std::size_t>(c)] = row;
    };
    auto write = [&set](int c, TCommandShape shape, TChipId chip, std::uint8_t port = 0, std::uint8_t instance = 0) {
        set(c, c, {.Length = WriteLength(shape), .Shape = shape, .Chip = chip, .Port = port, .Instance = instance});
    };
    auto skip = [&set](int first, int last, std::uint8_t length, TChipId chip = TChipId::None) {
        set(first, last, {.Length = length, .Shape = TCommandShape::Skip, .Chip = chip});
    };
    auto wait = [&set](int c, std::uint16_t samples) {
        set(c, c, {.Length = WaitLength(samples), .Shape = TCommandShape::Wait, .Samples = samples});
    };
    auto stream = [&set](int c, std::uint8_t length, TStreamOp op) {
        set(c, c, {.Length = length, .Shape = TCommandShape::Stream, .Stream = op});
    };
    using S = TCommandShape;
    using C = TChipId;
    skip(0x30, 0x3F, 2);  // one-operand writes of chips not converted
    write(0x30, S::Data, C::Sn76489, 0, 1);
    write(0x3F, S::Data, C::Sn76489, 1, 1);
    // Two-operand writes of chips not converted (0x40: Mikey); one operand before 1.60.
    set(0x40, 0x4E, {.Length = 3, .OldLength = 2, .Shape = S::Skip});
    set(0x40, 0x40, {.Length = WriteLength(S::RegData), .OldLength = 2, .Shape = S::RegData, .Chip = C::Mikey});
    write(0x4F, S::Data, C::Sn76489, 1);  // Game Gear stereo
    write(0x50, S::Data, C::Sn76489);
    // FM chips, 0x51-0x5F, and their second chips at 0xA1-0xAF.
    constexpr std::array<std::pair<C, std::uint8_t>, 15> kFm{{
        {C::Ym2413, 0}, {C::Ym2612, 0}, {C::Ym2612, 1}, {C::Ym2151, 0}, {C::Ym2203, 0},
        {C::Ym2608, 0}, {C::Ym2608, 1}, {C::Ym2610, 0}, {C::Ym2610, 1}, {C::Ym3812, 0},
        {C::Ym3526, 0}, {C::Y8950, 0}, {C::Ymz280b, 0}, {C::Ymf262, 0}, {C::Ymf262, 1},
    }};
    for (int i = 0; i < 15; ++i) {
        const auto [chip, port] = kFm[static_cast<std::size_t>(i)];
        write(0x51 + i, S::RegData, chip, port, 0);
        write(0xA1 + i, S::RegData, chip, port, 1);
    }
    wait(0x61, kSamplesInOperand);
    wait(0x62, 735);  // a frame at 60 Hz
    wait(0x63, 882);  // a frame at 50 Hz
    set(0x66, 0x66, {.Length = 1, .Shape = S::End});
    set(0x67, 0x67, {.Length = 7, .Shape = S::DataBlock});  // and the block's size in bytes
    skip(0x68, 0x68, 12);                                     // PCM RAM write
    for (int n = 0; n < 16; ++n) {
        wait(0x70 + n, static_cast<std::uint16_t>(n + 1));
        // One YM2612 DAC sample from the data bank, then n samples.
        set(0x80 + n, 0x80 + n, {.Length = 1, .Shape = S::DacWait, .Chip = C::Ym2612, .Samples = static_cast<std::uint16_t>(n)});
    }
    stream(0x90, 5, TStreamOp::Setup);
    stream(0x91, 5, TStreamOp::Data);
    stream(0x92, 6, TStreamOp::Rate);
    stream(0x93, 11, TStreamOp::Start);
    stream(0x94, 2, TStreamOp::Stop);
    stream(0x95, 5, TStreamOp::StartBlock);
    write(0xA0, S::RegDataHigh, C::Ay8910);
    // 0xB0-0xBF: register and data, bit 7 of the register the second chip.
    constexpr std::array<C, 16> kB{C::Rf5c68, C::Rf5c164, C::Pwm, C::GameBoy, C::NesApu, C::MultiPcm,
                                   C::Upd7759, C::Okim6258, C::Okim6295, C::HuC6280, C::K053260, C::Pokey,
                                   C::WonderSwan, C::Saa1099, C::Es5506, C::Ga20};
    for (int i = 0; i < 16; ++i) write(0xB0 + i, S::RegDataHigh, kB[static_cast<std::size_t>(i)]);
    skip(0xC0, 0xDF, 4);
    constexpr std::array<C, 9> kC{C::SegaPcm, C::Rf5c68, C::Rf5c164, C::MultiPcm, C::Qsound,
                                  C::Scsp, C::WonderSwan, C::Vsu, C::X1010};
    for (int i = 0; i < 9; ++i) skip(0xC0 + i, 0xC0 + i, 4, kC[static_cast<std::size_t>(i)]);
    // 0xD0-0xD6: port, register and data, bit 7 of the port the second chip.
    constexpr std::array<C, 7> kD{C::Ymf278b, C::Ymf271, C::K051649, C::K054539, C::C140, C::Es5503, C::Es5506};
    for (int i = 0; i < 7; ++i) write(0xD0 + i, S::PortRegData, kD[static_cast<std::size_t>(i)]);
    skip(0xE0, 0xFF, 5);
    set(0xE0, 0xE0, {.Length = 5, .Shape = S::Seek, .Chip = C::Ym2612});  // seek into the YM2612 PCM bank
    skip(0xE1, 0xE1, 5, C::C352);
    return t;
}();

// The tight loop's lengths are the table's.
static_assert([] {
    for (const TCommand& c : kVgmCommands) {
        if (!IsFrequent(c.Shape)) continue;
        if (c.Length != (c.Shape == TCommandShape::Wait ? WaitLength(c.Samples) : WriteLength(c.Shape))) return false;
    }
    for (const TCommand& c : kVgmCommands) {
        if (c.Shape == TCommandShape::DacWait && c.Length != kWaitLength) return false;
    }
    return true;
}());

// The first version whose commands all have their Length; before it, OldLength.
inline constexpr std::uint32_t kCommandLengthVersion = 0x160;

// The table as a file older than 1.60 reads it: a command of another length then is a
// skip of that length (its operands meant nothing yet).
inline constexpr std::array<TCommand, 256> kOldVgmCommands = [] {
    std::array<TCommand, 256> t = kVgmCommands;
    for (TCommand& c : t) {
        if (c.OldLength != c.Length) c = {.Length = c.OldLength, .OldLength = c.OldLength, .Shape = TCommandShape::Skip};
    }
    return t;
}();

// The command table for a file of the given version (BCD).
constexpr const std::array<TCommand, 256>& VgmCommandsFor(std::uint32_t version) {
    return version < kCommandLengthVersion ? kOldVgmCommands : kVgmCommands;
}

// The length of command c in a file of the given version (BCD). 0: no known length.
constexpr std::uint8_t VgmCommandLength(std::uint8_t c, std::uint32_t version) { return VgmCommandsFor(version)[c].Length; }

// The longest command of a known length (0x68, a PCM RAM write).
inline constexpr std::size_t kLongestCommand =
    std::max_element(kVgmCommands.begin(), kVgmCommands.end(),
                     [](const TCommand& a, const TCommand& b) { return a.Length < b.Length; })->Length;

}  // namespace regmidi
