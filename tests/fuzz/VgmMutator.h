// The fuzz targets' mutator. A byte-level change of a VGM breaks the command stream at
// the first length it hits, so this one walks the commands with the reader's own command
// table (engine/VgmCommands.h) and changes them whole: a register or data byte, whole
// commands inserted, deleted or repeated, a wait, a write of a chip of the table (with
// its clock set in the header), header clocks, flags and bit 30, and two inputs spliced
// at command boundaries. Register logs are changed record by record, gzip inputs in
// their plain form (compressed again mostly). Now and then, and for anything else, it
// falls back to the byte mutation given (libFuzzer's own), so that malformed streams are
// tried too. Given the same seed and input it makes the same output.
//
// The input is the targets' (tests/fuzz/FuzzInput.h): the setting bytes, then the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/VgmCommands.h"

namespace regmidi::fuzz {

// The chips that convert, each with its header clock field, a usual clock (Hz), the
// first version whose header has the field (BCD) and the registers most of the writes
// the mutator makes up go to (0..Registers-1; ports 0..5 for the K051649's writes).
struct TFuzzChip {
    TChipId Id;
    std::uint8_t ClockField;
    std::uint32_t Clock;
    std::uint16_t Version;
    std::uint16_t Registers;
};
std::span<const TFuzzChip> FuzzChips();

// A byte mutation in place: data holds size bytes and room for maxSize; returns the new
// size (libFuzzer's LLVMFuzzerMutate).
using TByteMutator = std::size_t (*)(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// What a mutation did.
enum class TMutation : std::uint8_t {
    None,      // nothing (a cross-over of inputs that cannot be spliced)
    Bytes,     // the byte mutation
    Settings,  // a setting byte
    Vgm,       // commands or header of a plain VGM, the commands kept whole
    VgmDamaged,  // a plain VGM's commands cut short or broken on purpose
    Gzip,      // the same in the plain form of a gzip input, written compressed or plain
    Rgl,       // records of a register log
};

// The commands of a VGM file as far as they can be followed.
struct TVgmLayout {
    std::uint32_t Version = 0;   // BCD
    std::size_t DataStart = 0;   // the first command's offset (may lie past the end)
    std::size_t Limit = 0;       // where the commands must end: the GD3 tag or the end of the file
    std::vector<std::size_t> Commands;  // each command's offset, in order, up to End
    std::size_t End = 0;  // the 0x66, Limit, or the first command that cannot be followed
    bool Clean = false;   // End is a 0x66 or Limit
};

// The layout of a VGM file (from its "Vgm " on); nothing when it is none or shorter than
// the shortest header.
std::optional<TVgmLayout> ParseVgm(std::span<const std::uint8_t> file);

// The records of a register log after its header, as far as they are whole.
struct TRglLayout {
    std::vector<std::size_t> Records;  // each record's offset
    std::size_t End = 0;               // after the last whole record
};
std::optional<TRglLayout> ParseRgl(std::span<const std::uint8_t> file);

class TMutator {
public:
    TMutator(std::uint32_t seed, TByteMutator bytes);

    // Mutates input (setting bytes and file) to at most maxSize bytes.
    TMutation Mutate(std::vector<std::uint8_t>& input, std::size_t maxSize);
    // The first input with a part of the second's commands (or records) spliced in at a
    // command boundary, in out (at most maxSize bytes); None when they are not both VGM
    // or both register logs.
    TMutation CrossOver(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                        std::vector<std::uint8_t>& out, std::size_t maxSize);

private:
    class TRandom {
    public:
        explicit TRandom(std::uint64_t seed) : state_(seed) {}
        std::uint64_t Next();
        std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
        bool OneIn(std::size_t n) { return Below(n) == 0; }
        // A data byte: mostly any, else one of the values at the edges of fields.
        std::uint8_t Byte();

    private:
        std::uint64_t state_;
    };

    TMutation Bytes(std::vector<std::uint8_t>& input, std::size_t maxSize);
    TMutation MutateFile(std::vector<std::uint8_t>& file, std::size_t room);
    TMutation MutateGzip(std::vector<std::uint8_t>& file, std::size_t room);
    // file compressed in place, now and then damaged; false when it would not fit room.
    bool Pack(std::vector<std::uint8_t>& file, std::size_t room);
    TMutation MutateVgm(std::vector<std::uint8_t>& file, std::size_t room);
    bool MutateRgl(std::vector<std::uint8_t>& file, std::size_t room);

    TRandom random_;
    TByteMutator bytes_;
};

}  // namespace regmidi::fuzz
