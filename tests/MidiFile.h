// Reading back the MIDI files the converter writes: the messages of the one track with
// their ticks, and what is wrong with the file if anything. Plain C++ (no test
// framework), shared by the tests and the fuzz targets' output checks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace regmidi::test {

// One message of a track with its absolute tick.
struct Message {
    std::uint32_t Tick;
    std::vector<std::uint8_t> Data;
    bool operator==(const Message&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Message& m) {
    os << "@" << m.Tick << ":";
    for (auto b : m.Data) os << ' ' << std::hex << static_cast<int>(b) << std::dec;
    return os;
}

struct ParsedMidi {
    std::vector<Message> Messages;  // as far as the file could be read
    std::string Problem;            // empty when the file is well formed
};

// A well-formed file is format 0 with one track whose length matches, every delta and
// meta-event length a variable-length quantity of at most 4 bytes, every message
// complete (no running status, data bytes below 128, system exclusive closed by F7),
// and the end of track last. Without keepMessages only the problem is found (the fuzz
// targets check every output and need no list).
inline ParsedMidi ParseMidiFile(const std::vector<std::uint8_t>& f, bool keepMessages = true) {
    ParsedMidi out;
    auto fail = [&out](const char* problem) {
        out.Problem = problem;
        return out;
    };
    auto be32 = [&f](std::size_t at) {
        return std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
    };
    if (f.size() < 22) return fail("shorter than the two chunk headers");
    const std::vector<std::uint8_t> head{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    if (!std::equal(head.begin(), head.end(), f.begin())) return fail("bad header chunk");
    if (f[14] != 'M' || f[15] != 'T' || f[16] != 'r' || f[17] != 'k') return fail("bad track chunk");
    if (be32(18) != f.size() - 22) return fail("track length does not match");
    // A variable-length quantity at p, moving p past it; false when it is cut or too long.
    auto quantity = [&f](std::size_t& p, std::uint32_t& value) {
        value = 0;
        for (int n = 1; n <= 4; ++n) {
            if (p >= f.size()) return false;
            value = value << 7 | (f[p] & 0x7Fu);
            if ((f[p++] & 0x80) == 0) return true;
        }
        return false;
    };
    std::size_t p = 22;
    std::uint32_t tick = 0;
    bool ended = false;
    while (p < f.size()) {
        if (ended) return fail("events after the end of track");
        std::uint32_t delta = 0;
        if (!quantity(p, delta)) return fail("delta cut short or longer than 4 bytes");
        tick += delta;
        if (p >= f.size()) return fail("message missing");
        const std::uint8_t status = f[p];
        std::size_t size = 0;
        if (status == 0xFF) {
            std::size_t q = p + 2;
            std::uint32_t length = 0;
            if (q > f.size() || !quantity(q, length)) return fail("meta event cut short");
            size = q - p + length;
            ended = f[p + 1] == 0x2F;
        } else if (status == 0xF0) {
            if (p + 1 >= f.size()) return fail("system exclusive cut short");
            size = 2u + f[p + 1];
            if (p + size > f.size() || f[p + size - 1] != 0xF7) return fail("system exclusive not closed");
        } else if (status >= 0x80 && status < 0xF0) {
            size = (status & 0xE0) == 0xC0 ? 2 : 3;
        } else {
            return fail("not a status byte (running status?)");
        }
        if (p + size > f.size()) return fail("message cut short");
        for (std::size_t i = 1; status < 0xF0 && i < size; ++i) {
            if (f[p + i] & 0x80) return fail("data byte above 127");
        }
        if (keepMessages) {
            out.Messages.push_back({tick, std::vector<std::uint8_t>(f.begin() + static_cast<std::ptrdiff_t>(p),
                                                                    f.begin() + static_cast<std::ptrdiff_t>(p + size))});
        }
        p += size;
    }
    if (!ended) return fail("no end of track");
    return out;
}

}  // namespace regmidi::test
