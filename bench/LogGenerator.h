// Writes large, realistic register logs for the benchmark: all 8 FM channels and the 3
// PSG channels busy, envelopes on the total levels and amplitudes, notes of a few frames,
// 50 to 100 register writes a frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace regmidi::bench {

class LogGenerator {
public:
    explicit LogGenerator(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : state_(seed) {}

    // Appends frames to out until it holds at least size bytes.
    void Generate(std::vector<std::uint8_t>& out, std::size_t size) {
        out.assign(256, 0);
        out[0] = 'R';
        out[1] = 'G';
        out[2] = 'L';
        out.reserve(size + 1024);
        Fm(out, 0x14, 0x00);  // timer control: ignored, as in real logs
        Psg(out, 7, 0x38);
        while (out.size() < size) Frame(out);
    }

private:
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 11);
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

    static void Fm(std::vector<std::uint8_t>& out, std::uint8_t reg, std::uint8_t data) {
        out.push_back(data);
        out.push_back(reg);
    }
    static void Psg(std::vector<std::uint8_t>& out, std::uint8_t reg, std::uint8_t data) {
        out.insert(out.end(), {reg, 2, data, 3});
    }

    void Frame(std::vector<std::uint8_t>& out) {
        static constexpr std::uint8_t kSlot[4] = {0x00, 0x10, 0x08, 0x18};
        for (int ch = 0; ch < 8; ++ch) {
            Channel& c = fm_[ch];
            if (c.left == 0) {
                // A new note: sometimes a new voice, then pitch and key on.
                if (Next() % 4 == 0) {
                    Fm(out, static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(0xC0 | (Byte() & 0x3F)));
                    for (int op = 0; op < 4; ++op) {
                        const auto slot = static_cast<std::uint8_t>(kSlot[op] + ch);
                        Fm(out, static_cast<std::uint8_t>(0x40 + slot), static_cast<std::uint8_t>((Byte() & 0x7F) | 1));
                        Fm(out, static_cast<std::uint8_t>(0x80 + slot), Byte());
                        Fm(out, static_cast<std::uint8_t>(0xA0 + slot), Byte());
                        Fm(out, static_cast<std::uint8_t>(0xC0 + slot), Byte());
                        Fm(out, static_cast<std::uint8_t>(0xE0 + slot), Byte());
                    }
                }
                Fm(out, 0x08, static_cast<std::uint8_t>(ch));
                Fm(out, static_cast<std::uint8_t>(0x28 + ch), static_cast<std::uint8_t>(0x20 + Next() % 0x50));
                Fm(out, static_cast<std::uint8_t>(0x30 + ch), static_cast<std::uint8_t>(Byte() & 0xFC));
                Fm(out, 0x08, static_cast<std::uint8_t>(0x78 | ch));
                c.left = 2 + Next() % 7;
                c.level = 0;
            }
            // Software envelope: every total level a frame.
            for (int op = 0; op < 4; ++op) {
                Fm(out, static_cast<std::uint8_t>(0x60 + kSlot[op] + ch), static_cast<std::uint8_t>(c.level + op * 6));
            }
            c.level = static_cast<std::uint8_t>(c.level + 3 > 90 ? 90 : c.level + 3);
            --c.left;
        }
        for (int ch = 0; ch < 3; ++ch) {
            Channel& c = psg_[ch];
            if (c.left == 0) {
                const std::uint16_t period = static_cast<std::uint16_t>(30 + Next() % 2000);
                Psg(out, static_cast<std::uint8_t>(2 * ch), static_cast<std::uint8_t>(period));
                Psg(out, static_cast<std::uint8_t>(2 * ch + 1), static_cast<std::uint8_t>(period >> 8));
                if (Next() % 8 == 0) Psg(out, 7, static_cast<std::uint8_t>(0x38 ^ (Byte() & 0x3F)));
                c.left = 2 + Next() % 9;
                c.level = 15;
            }
            Psg(out, static_cast<std::uint8_t>(8 + ch), c.level);
            if (c.level > 4) --c.level;
            --c.left;
        }
        if (Next() % 16 == 0) Psg(out, 6, Byte());
        out.insert(out.end(), {1, 0});  // end of frame
    }

    struct Channel {
        unsigned left = 0;      // frames until the next note
        std::uint8_t level = 0; // envelope position
    };
    std::uint64_t state_;
    Channel fm_[8];
    Channel psg_[3];
};

inline void WriteLog(const std::string& path, std::size_t size) {
    std::vector<std::uint8_t> log;
    LogGenerator().Generate(log, size);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const bool ok = std::fwrite(log.data(), 1, log.size(), f) == log.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace regmidi::bench
