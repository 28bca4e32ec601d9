// What must hold of every output the converter writes, whatever its input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/MidiFile.h"

namespace regmidi::check {

// Empty when file is a well-formed MIDI file of the converter's kind (see
// test::ParseMidiFile); otherwise what is wrong.
inline std::string MidiFileProblem(const std::vector<std::uint8_t>& f) { return test::ParseMidiFile(f, false).Problem; }

// Empty when file is a voice bank whose size field matches its 55-byte records.
inline std::string BankFileProblem(const std::vector<std::uint8_t>& f) {
    if (f.size() < 8 || f[0] != 'F' || f[1] != 'M' || f[2] != 'M' || f[3] != '3') return "bad bank header";
    const std::uint32_t size = std::uint32_t{f[4]} << 24 | std::uint32_t{f[5]} << 16 | std::uint32_t{f[6]} << 8 | f[7];
    if (size != f.size() - 8 || size % 55 != 0 || size == 0) return "bank size does not match its records";
    for (std::size_t i = 0; i < size / 55; ++i) {
        const std::size_t at = 8 + 55 * i;
        if ((std::size_t{f[at]} << 8 | f[at + 1]) != i) return "record position wrong";
        if (f[at + 5] > 127) return "voice number above 127";
    }
    return "";
}

}  // namespace regmidi::check
