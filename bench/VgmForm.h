// The VGM form of a register log: the same YM2151 and AY-3-8910 writes as VGM commands
// (0x54, 0xA0) and each wait of n frames as n x 735 samples, for the benchmark. A wait
// of 0 frames has no VGM form (waits of no samples end no frame) and is left out; an FM
// key write with bit 7 set, which the VGM reader would clear, becomes the release it
// stands for.
#pragma once

#include <cstdint>
#include <vector>

namespace regmidi::bench {

struct VgmClocks {
    std::uint32_t ym2151 = 4000000;  // Hz; 4 MHz and
    std::uint32_t ay8910 = 1996800;  // Hz give the register log's pitches
};

inline std::vector<std::uint8_t> VgmFormOf(const std::vector<std::uint8_t>& rgl, VgmClocks clocks = {}) {
    constexpr std::size_t kHeader = 0x100;
    std::vector<std::uint8_t> out(kHeader, 0);
    const auto put32 = [&out](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    out[0] = 'V', out[1] = 'g', out[2] = 'm', out[3] = ' ';
    put32(0x08, 0x171);
    put32(0x30, clocks.ym2151);
    put32(0x34, kHeader - 0x34);
    put32(0x74, clocks.ay8910);
    out.reserve(rgl.size() * 3 / 2 + kHeader);
    std::uint32_t samples = 0;  // total, for the header
    for (std::size_t p = 256; rgl.size() >= p + 2;) {
        const std::uint8_t first = rgl[p], kind = rgl[p + 1];
        if (kind == 0) {
            for (std::uint8_t n = first; n > 0; --n) out.push_back(0x62);
            samples += 735u * first;
            p += 2;
        } else if (kind == 2) {
            if (rgl.size() < p + 4) break;
            if (rgl[p + 3] == 3) out.insert(out.end(), {0xA0, static_cast<std::uint8_t>(first & 0x7F), rgl[p + 2]});
            p += 4;
        } else {
            if (kind != 3) {
                const bool release = kind == 0x08 && (first & 0x80) != 0;
                out.insert(out.end(), {0x54, kind, release ? static_cast<std::uint8_t>(first & 0x07) : first});
            }
            p += 2;
        }
    }
    out.push_back(0x66);
    put32(0x04, static_cast<std::uint32_t>(out.size() - 4));
    put32(0x18, samples);
    return out;
}

}  // namespace regmidi::bench
