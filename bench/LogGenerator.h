// Writes large register logs for the benchmark, in two profiles.
//
// Dense: all 8 FM channels and the 3 PSG channels busy, envelopes on every total level
// and amplitude, notes of a few frames, 50 to 100 register writes a frame.
//
// Music: frames as real YM2151 and AY-3-8910 music has them: about 13.6 bytes a frame,
// 5 FM records, 0.44 PSG records and one wait. The number of channels written in a frame
// follows the measured shares (none in 14.5% of the frames, one in 35.8%, two in 20.2%,
// three in 15.4%, up to eight); a written channel starts a note, which then holds for
// several frames, or moves the level of the note it holds.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "examples/OperatorSlots.h"

namespace regmidi::bench {

enum class Profile { Dense, Music };

inline const char* ProfileName(Profile p) { return p == Profile::Dense ? "dense" : "music"; }

// The generators' random numbers (xorshift64, the same sequence for a seed) and the music
// profile's shares of channels written a frame.
class GeneratorRandom {
protected:
    explicit GeneratorRandom(std::uint64_t seed) : state_(seed) {}

    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 11);
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Next()); }

    // Channels written in a frame, 0..8, by the measured shares (per 1001 frames).
    int ChannelsThisFrame() {
        static constexpr std::array<std::uint32_t, 9> kCumulative{145, 503, 705, 859, 919, 953, 979, 989, 1001};
        const std::uint32_t r = Next() % 1001;
        int k = 0;
        while (r >= kCumulative[static_cast<std::size_t>(k)]) ++k;
        return k;
    }

private:
    std::uint64_t state_;
};

class LogGenerator : private GeneratorRandom {
public:
    explicit LogGenerator(Profile profile = Profile::Dense, std::uint64_t seed = 0x9E3779B97F4A7C15ull)
        : GeneratorRandom(seed), profile_(profile) {}

    // Appends frames to out until it holds at least size bytes.
    void Generate(std::vector<std::uint8_t>& out, std::size_t size) {
        out.assign(256, 0);
        out[0] = 'R';
        out[1] = 'G';
        out[2] = 'L';
        out.reserve(size + 1024);
        Fm(out, 0x14, 0x00);  // timer control: ignored, as in real logs
        Psg(out, 7, 0x38);
        if (profile_ == Profile::Dense) {
            while (out.size() < size) DenseFrame(out);
        } else {
            for (int ch = 0; ch < 8; ++ch) MusicVoice(out, ch);
            while (out.size() < size) MusicFrame(out);
        }
    }

private:

    static void Fm(std::vector<std::uint8_t>& out, std::uint8_t reg, std::uint8_t data) {
        out.push_back(data);
        out.push_back(reg);
    }
    static void Psg(std::vector<std::uint8_t>& out, std::uint8_t reg, std::uint8_t data) {
        out.insert(out.end(), {reg, 2, data, 3});
    }

    void DenseFrame(std::vector<std::uint8_t>& out) {
        for (int ch = 0; ch < 8; ++ch) {
            Channel& c = fm_[ch];
            if (c.left == 0) {
                // A new note: sometimes a new voice, then pitch and key on.
                if (Next() % 4 == 0) {
                    Fm(out, static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(0xC0 | (Byte() & 0x3F)));
                    for (int op = 0; op < 4; ++op) {
                        const auto slot = OperatorRegister(0, ch, op);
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
                Fm(out, OperatorRegister(0x60, ch, op), static_cast<std::uint8_t>(c.level + op * 6));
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

    // A voice on FM channel ch: connection, feedback, both outputs and the six operator
    // registers of each slot.
    void MusicVoice(std::vector<std::uint8_t>& out, int ch) {
        MusicNote& n = music_[ch];
        n.connection = static_cast<std::uint8_t>(Next() % 8);
        Fm(out, static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(0xC0 | (Byte() & 0x38) | n.connection));
        for (int op = 0; op < 4; ++op) {
            const auto slot = OperatorRegister(0, ch, op);
            Fm(out, static_cast<std::uint8_t>(0x40 + slot), static_cast<std::uint8_t>((Byte() & 0x73) | 1));
            Fm(out, static_cast<std::uint8_t>(0x60 + slot), static_cast<std::uint8_t>(op == 3 ? 0x08 : 0x20 + Next() % 0x20));
            Fm(out, static_cast<std::uint8_t>(0x80 + slot), Byte());
            Fm(out, static_cast<std::uint8_t>(0xA0 + slot), Byte());
            Fm(out, static_cast<std::uint8_t>(0xC0 + slot), Byte());
            Fm(out, static_cast<std::uint8_t>(0xE0 + slot), Byte());
        }
    }

    // Channel 0..7 FM, 8..10 PSG A..C; an FM channel is written about six times as often
    // as a PSG channel.
    int AnyChannel() {
        const std::uint32_t r = Next() % 149;
        return r < 128 ? static_cast<int>(r / 16) : 8 + static_cast<int>((r - 128) / 7);
    }

    void MusicFrame(std::vector<std::uint8_t>& out) {
        const int count = ChannelsThisFrame();
        unsigned written = 0;
        for (int n = 0; n < count;) {
            const unsigned bit = 1u << AnyChannel();
            if ((written & bit) == 0) {
                written |= bit;
                ++n;
            }
        }
        for (int ch = 0; ch < 11; ++ch) {
            if ((written >> ch & 1) == 0) continue;
            if (ch < 8) {
                MusicFm(out, ch);
            } else {
                MusicPsg(out, ch - 8);
            }
        }
        out.insert(out.end(), {1, 0});  // end of frame
        ++frame_;
    }

    void MusicFm(std::vector<std::uint8_t>& out, int ch) {
        static constexpr std::uint8_t kCodes[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
        MusicNote& n = music_[ch];
        const auto c2 = OperatorRegister(0x60, ch, 3);
        if (frame_ < n.end) {
            // The held note's level moves: the last carrier, with another one sometimes.
            const unsigned level = n.level + 1 + Next() % 3;
            n.level = static_cast<std::uint8_t>(level > 0x60 ? 0x60 : level);
            Fm(out, c2, n.level);
            if (n.connection >= 4 && Next() % 2 == 0) Fm(out, OperatorRegister(0x60, ch, 1), n.level);
            return;
        }
        if (Next() % 8 == 0) MusicVoice(out, ch);
        Fm(out, 0x08, static_cast<std::uint8_t>(ch));
        n.end = frame_ + 4 + Next() % 20;
        if (Next() % 8 == 0) return;  // a rest
        const auto octave = static_cast<std::uint8_t>(2 + Next() % 5);
        Fm(out, static_cast<std::uint8_t>(0x28 + ch), static_cast<std::uint8_t>(octave << 4 | kCodes[Next() % 12]));
        Fm(out, static_cast<std::uint8_t>(0x30 + ch), static_cast<std::uint8_t>(Byte() & 0xFC));
        n.level = static_cast<std::uint8_t>(Next() % 0x18);
        Fm(out, c2, n.level);
        Fm(out, 0x08, static_cast<std::uint8_t>(0x78 | ch));
    }

    void MusicPsg(std::vector<std::uint8_t>& out, int ch) {
        MusicNote& n = psgMusic_[ch];
        if (frame_ < n.end) {
            if (n.level > 0) --n.level;
            Psg(out, static_cast<std::uint8_t>(8 + ch), n.level);
            return;
        }
        const auto period = static_cast<std::uint16_t>(30 + Next() % 2000);
        Psg(out, static_cast<std::uint8_t>(2 * ch), static_cast<std::uint8_t>(period));
        Psg(out, static_cast<std::uint8_t>(2 * ch + 1), static_cast<std::uint8_t>(period >> 8));
        if (Next() % 8 == 0) Psg(out, 7, static_cast<std::uint8_t>(0x38 ^ (Byte() & 0x3F)));
        n.level = static_cast<std::uint8_t>(12 + Next() % 4);
        Psg(out, static_cast<std::uint8_t>(8 + ch), n.level);
        n.end = frame_ + 16 + Next() % 48;
    }

    struct Channel {
        unsigned left = 0;      // frames until the next note
        std::uint8_t level = 0; // envelope position
    };
    struct MusicNote {
        std::uint64_t end = 0;          // frame at which the note held gives way
        std::uint8_t level = 0;         // total level (FM) or amplitude (PSG) last written
        std::uint8_t connection = 0;    // FM connection of the voice
    };
    Profile profile_;
    Channel fm_[8];
    Channel psg_[3];
    MusicNote music_[8];
    MusicNote psgMusic_[3];
    std::uint64_t frame_ = 0;
};

// What a log holds, per frame.
struct LogShape {
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;  // wait records
    std::uint64_t fmRecords = 0;
    std::uint64_t psgRecords = 0;
    std::array<std::uint64_t, 12> framesByChannelsWritten{};  // 0..11 channels written in the frame

    static LogShape Of(const std::vector<std::uint8_t>& log) {
        LogShape s;
        s.bytes = log.size();
        unsigned written = 0;  // bit per channel: FM 0..7, PSG A..C 8..10
        for (std::size_t p = 256; log.size() - p >= 2;) {
            const std::uint8_t first = log[p], kind = log[p + 1];
            if (kind == 0) {
                ++s.frames;
                ++s.framesByChannelsWritten[static_cast<std::size_t>(std::popcount(written))];
                written = 0;
            } else if (kind == 2) {
                if (log.size() - p < 4) break;
                ++s.psgRecords;
                if (first <= 5) written |= 1u << (8 + first / 2);
                if (first >= 8 && first <= 10) written |= 1u << first;
                p += 2;
            } else if (kind != 3) {
                ++s.fmRecords;
                if (kind == 0x08) written |= 1u << (first & 7);
                if (kind >= 0x20) written |= 1u << (kind & 7);
            }
            p += 2;
        }
        return s;
    }
};

inline std::vector<std::uint8_t> MakeLog(Profile profile, std::size_t size) {
    std::vector<std::uint8_t> log;
    LogGenerator(profile).Generate(log, size);
    return log;
}

inline void WriteLog(const std::string& path, const std::vector<std::uint8_t>& log) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot create " + path);
    const bool ok = std::fwrite(log.data(), 1, log.size(), f) == log.size();
    if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + path);
}

}  // namespace regmidi::bench
