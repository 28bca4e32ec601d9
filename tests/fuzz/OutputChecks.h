// What must hold of every output the converter writes, whatever its input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace regmidi::check {

// Empty when file is a well-formed format-0 MIDI file with one track whose length
// matches, every delta and meta length a variable-length quantity of at most 4 bytes, every message
// complete and the end of track last; otherwise what is wrong.
inline std::string MidiFileProblem(const std::vector<std::uint8_t>& f) {
    auto be32 = [&f](std::size_t at) {
        return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
    };
    if (f.size() < 22) return "shorter than the two chunk headers";
    const std::vector<std::uint8_t> head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    if (!std::equal(head.begin(), head.end(), f.begin())) return "bad header chunk";
    if (f[14] != 'M' || f[15] != 'T' || f[16] != 'r' || f[17] != 'k') return "bad track chunk";
    if (be32(18) != f.size() - 22) return "track length does not match";
    std::size_t p = 22;
    bool ended = false;
    while (p < f.size()) {
        if (ended) return "events after the end of track";
        int n = 0;
        do {
            if (p >= f.size()) return "delta cut short";
            if (++n > 4) return "delta longer than 4 bytes";
        } while (f[p++] & 0x80);
        if (p >= f.size()) return "message missing";
        const std::uint8_t status = f[p];
        std::size_t size = 0;
        if (status == 0xFF) {
            // FF type length data, the length a variable-length quantity.
            std::size_t length = 0, q = p + 2;
            int bytes = 0;
            do {
                if (q >= f.size()) return "meta event cut short";
                if (++bytes > 4) return "meta length longer than 4 bytes";
                length = length << 7 | (f[q] & 0x7Fu);
            } while (f[q++] & 0x80);
            size = q - p + length;
            ended = f[p + 1] == 0x2F;
        } else if (status == 0xF0) {
            if (p + 1 >= f.size()) return "system exclusive cut short";
            size = 2u + f[p + 1];
            if (p + size > f.size() || f[p + size - 1] != 0xF7) return "system exclusive not closed";
        } else if (status >= 0x80 && status < 0xF0) {
            size = (status & 0xE0) == 0xC0 ? 2 : 3;
        } else {
            return "not a status byte";
        }
        if (p + size > f.size()) return "message cut short";
        for (std::size_t i = 1; status < 0xF0 && i < size; ++i) {
            if (f[p + i] & 0x80) return "data byte above 127";
        }
        p += size;
    }
    return ended ? "" : "no end of track";
}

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
