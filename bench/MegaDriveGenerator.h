// Writes large VGM files of a YM2612 and an SN76489 for the benchmark, shaped like a Mega
// Drive rip: a sound driver's frame of 1/60 s. FM channels 0-4 (0-2 on port 0, 3-4 on port 1)
// play notes: a key off, sometimes a new voice (the algorithm, feedback and outputs, and the
// six registers of each of the four slots), the block and F-number, the carrier's total level
// and a key on; a held note moves its carrier's level and, with vibrato, its F-number. The
// SN76489's three tone channels play notes (latch and data bytes of the period, then the
// attenuation) whose attenuation falls a step a frame, and the noise channel the hi-hat. The
// number of channels written in a frame follows the music profile's shares
// (bench/LogGenerator.h). The DAC, in place of FM channel 5, plays a bass drum and a snare
// from a data block: a seek (0xE0) to the sample, then a 0x8n command a sample byte (about
// 8 kHz) for as long as the drum sounds, the frame's other commands among them. A frame ends
// by 0x62, 0x61 of 735 samples, or a short 0x7n wait and a 0x61 of the rest; in a frame
// where the DAC plays, its 0x8n commands make up the 735 samples.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "bench/LogGenerator.h"

namespace regmidi::bench {

struct MegaDriveShape {
    std::uint64_t bytes = 0;
    std::uint64_t frames = 0;       // of 735 samples
    std::uint64_t fmWrites = 0;     // 0x52 and 0x53
    std::uint64_t psgWrites = 0;    // 0x50
    std::uint64_t dacWrites = 0;    // 0x8n
    std::uint64_t waits = 0;        // 0x61, 0x62, 0x7n
    std::uint64_t dacFrames = 0;    // frames in which the DAC plays
};

class MegaDriveGenerator : private GeneratorRandom {
public:
    static constexpr std::uint32_t kOpn2Clock = 7670453, kPsgClock = 3579545;  // Hz, NTSC

    // dac: the drums on the DAC; without it, FM, PSG and waits only.
    explicit MegaDriveGenerator(bool dac = true, std::uint64_t seed = 0x9E3779B97F4A7C15ull) : GeneratorRandom(seed), dac_(dac) {}

    // The whole file, its data at least size bytes long.
    std::vector<std::uint8_t> Generate(std::size_t size, MegaDriveShape& shape) {
        constexpr std::size_t kHeader = 0x100;
        out_.assign(kHeader, 0);
        out_.reserve(size + 4096);
        shape_ = {};
        const std::vector<std::uint8_t> kick = Drum(false), snare = Drum(true);
        kickAt_ = 0;
        snareAt_ = static_cast<std::uint32_t>(kick.size());
        kickBytes_ = static_cast<std::uint32_t>(kick.size());
        snareBytes_ = static_cast<std::uint32_t>(snare.size());
        // One data block of both drums (type 0x00: YM2612 PCM).
        out_.insert(out_.end(), {0x67, 0x66, 0x00});
        Put32(static_cast<std::uint32_t>(kick.size() + snare.size()));
        out_.insert(out_.end(), kick.begin(), kick.end());
        out_.insert(out_.end(), snare.begin(), snare.end());
        Opn(0, 0x22, 0x00);  // LFO off
        Opn(0, 0x27, 0x00);  // channel 3 in its normal mode
        Opn(0, 0x2B, 0x80);  // the DAC on, in place of channel 6
        for (int ch = 0; ch < kFmChannels; ++ch) Voice(ch);
        for (int ch = 0; ch < 4; ++ch) Sn(static_cast<std::uint8_t>(0x9F | ch << 5));  // all silent
        while (out_.size() < size) Frame();
        out_.push_back(0x66);
        const auto put32 = [this](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        out_[0] = 'V', out_[1] = 'g', out_[2] = 'm', out_[3] = ' ';
        put32(0x04, static_cast<std::uint32_t>(out_.size() - 4));
        put32(0x08, 0x171);
        put32(0x0C, kPsgClock);
        // Total samples: the field holds 32 bits; a longer file gives their low bits, which
        // are fewer than the data's, as the reader wants them.
        put32(0x18, static_cast<std::uint32_t>(shape_.frames * 735));
        put32(0x2C, kOpn2Clock);
        put32(0x34, kHeader - 0x34);
        shape_.bytes = out_.size();
        shape = shape_;
        return std::move(out_);
    }

private:
    static constexpr int kFmChannels = 5;  // the sixth is the DAC's
    static constexpr int kSamplesPerFrame = 735;


    void Put32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void Opn(int port, std::uint8_t reg, std::uint8_t data) {
        out_.insert(out_.end(), {static_cast<std::uint8_t>(port == 0 ? 0x52 : 0x53), reg, data});
        ++shape_.fmWrites;
    }
    void Sn(std::uint8_t data) {
        out_.insert(out_.end(), {0x50, data});
        ++shape_.psgWrites;
    }
    // An FM channel's register: base + its number within its port.
    static std::uint8_t Reg(int base, int ch) { return static_cast<std::uint8_t>(base + ch % 3); }
    static int Port(int ch) { return ch / 3; }
    static std::uint8_t KeySelect(int ch) { return static_cast<std::uint8_t>(ch % 3 + 4 * (ch / 3)); }
    // The carrier's total level register: slot 4 (offset 0x0C), which carries in every algorithm.
    static std::uint8_t Carrier(int ch) { return Reg(0x4C, ch); }

    // Unsigned 8-bit drums at about 8 kHz: a falling, fading sine and fading noise, short
    // as a driver's are.
    static std::vector<std::uint8_t> Drum(bool snare) {
        std::vector<std::uint8_t> s(snare ? 1000 : 800);  // 7 and 6 frames
        std::uint32_t noise = 0x1234567;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const double t = static_cast<double>(i) / 8000, fade = std::exp(-t * (snare ? 30 : 25));
            noise = noise * 1103515245u + 12345u;
            const double wave = snare ? static_cast<double>(noise >> 16 & 0xFF) / 128 - 1
                                      : std::sin(2 * std::numbers::pi * (60 + 90 * std::exp(-t * 30)) * t);
            s[i] = static_cast<std::uint8_t>(std::lround(128 + 110 * fade * wave));
        }
        return s;
    }

    // A voice: algorithm and feedback, both outputs, and per slot detune/multiple, total
    // level, rate scaling/attack, decay, sustain rate and sustain level/release.
    void Voice(int ch) {
        FmNote& n = fm_[static_cast<std::size_t>(ch)];
        n.algorithm = static_cast<std::uint8_t>(Next() % 8);
        const int port = Port(ch);
        Opn(port, Reg(0xB0, ch), static_cast<std::uint8_t>((Byte() & 0x38) | n.algorithm));
        Opn(port, Reg(0xB4, ch), 0xC0);
        for (int slot : {0, 8, 4, 12}) {
            Opn(port, Reg(0x30 + slot, ch), static_cast<std::uint8_t>(Byte() & 0x7F));
            Opn(port, Reg(0x40 + slot, ch), static_cast<std::uint8_t>(slot == 12 ? 0x08 : 0x18 + Next() % 0x28));
            Opn(port, Reg(0x50 + slot, ch), static_cast<std::uint8_t>(0x1F | (Byte() & 0xC0)));
            Opn(port, Reg(0x60 + slot, ch), static_cast<std::uint8_t>(Byte() & 0x1F));
            Opn(port, Reg(0x70 + slot, ch), static_cast<std::uint8_t>(Byte() & 0x1F));
            Opn(port, Reg(0x80 + slot, ch), Byte());
        }
    }

    // Channel 0..4 FM, 5..7 PSG tones, 8 the noise; an FM channel is written about three
    // times as often as a PSG tone (the driver's PSG envelopes write every frame).
    int AnyChannel() {
        const std::uint32_t r = Next() % 100;
        return r < 70 ? static_cast<int>(r / 14) : r < 94 ? 5 + static_cast<int>((r - 70) / 8) : 8;
    }

    void Frame() {
        const int count = ChannelsThisFrame();
        unsigned written = 0;
        for (int n = 0; n < count;) {
            const unsigned bit = 1u << AnyChannel();
            if ((written & bit) == 0) {
                written |= bit;
                ++n;
            }
        }
        // A drum every eighth note (15 frames), the snare on the off-beats, now and then
        // left out.
        if (dac_ && frame_ % 15 == 0 && Next() % 8 != 0) {
            const bool snare = frame_ / 15 % 2 == 1;
            dacAt_ = snare ? snareAt_ : kickAt_;
            dacLeft_ = snare ? snareBytes_ : kickBytes_;
            out_.insert(out_.end(), {0xE0});
            Put32(dacAt_);
        }
        // The frame's writes, spread among its DAC samples when the DAC plays.
        int samples = 0;
        const bool dac = dacLeft_ > 0;
        if (dac) ++shape_.dacFrames;
        const auto dacUntil = [&](int target) {
            // 0x8n with n = 5 or 6 (about 44100 / 8000 samples a byte) while the drum lasts.
            while (dacLeft_ > 0 && samples < target) {
                const int n = std::min(target - samples, 5 + static_cast<int>(dacPhase_++ % 2));
                out_.push_back(static_cast<std::uint8_t>(0x80 + n));
                samples += n;
                --dacLeft_;
                ++shape_.dacWrites;
            }
        };
        int part = 0;
        for (int ch = 0; ch < 9; ++ch) {
            if ((written >> ch & 1) == 0) continue;
            if (dac) dacUntil(kSamplesPerFrame * ++part / (count + 1));
            if (ch < kFmChannels) {
                FmChannel(ch);
            } else if (ch < 8) {
                PsgTone(ch - kFmChannels);
            } else {
                Sn(0xE5);  // white noise, rate 1
                Sn(static_cast<std::uint8_t>(0xF0 | (Next() % 4)));
            }
        }
        if (dac) dacUntil(kSamplesPerFrame);
        // What is left of the frame (all of it without the DAC, or after the drum ended).
        int rest = kSamplesPerFrame - samples;
        if (rest == kSamplesPerFrame) {
            const std::uint32_t r = Next() % 10;
            if (r < 7) {
                out_.push_back(0x62);
                ++shape_.waits;
                rest = 0;
            } else if (r < 9) {
                rest = WaitWord(rest);
            } else {
                const int shortWait = 1 + static_cast<int>(Next() % 16);
                out_.push_back(static_cast<std::uint8_t>(0x70 + shortWait - 1));
                ++shape_.waits;
                rest -= shortWait;
            }
        }
        if (rest > 0) WaitWord(rest);
        ++frame_;
        ++shape_.frames;
    }

    int WaitWord(int samples) {
        out_.insert(out_.end(), {0x61, static_cast<std::uint8_t>(samples & 0xFF), static_cast<std::uint8_t>(samples >> 8)});
        ++shape_.waits;
        return 0;
    }

    void FmChannel(int ch) {
        // The driver's F-numbers of an octave's twelve notes, C to B.
        static constexpr std::array<std::uint16_t, 12> kFnumbers{0x284, 0x2AB, 0x2D3, 0x2FE, 0x32D, 0x35C,
                                                                 0x38F, 0x3C5, 0x3FF, 0x43C, 0x47C, 0x4C0};
        FmNote& n = fm_[static_cast<std::size_t>(ch)];
        const int port = Port(ch);
        if (frame_ < n.end) {
            // The held note: its level moves, and with vibrato its F-number.
            const unsigned level = n.level + 1 + Next() % 3;
            n.level = static_cast<std::uint8_t>(std::min(level, 0x60u));
            Opn(port, Carrier(ch), n.level);
            if (n.vibrato) {
                const auto f = static_cast<std::uint16_t>(n.fnumber + (Next() % 9) - 4);
                Opn(port, Reg(0xA4, ch), static_cast<std::uint8_t>(n.block << 3 | f >> 8));
                Opn(port, Reg(0xA0, ch), static_cast<std::uint8_t>(f & 0xFF));
            }
            return;
        }
        Opn(0, 0x28, KeySelect(ch));  // key off
        n.end = frame_ + 4 + Next() % 20;
        if (Next() % 8 == 0) return;  // a rest
        if (Next() % 8 == 0) Voice(ch);
        n.block = static_cast<std::uint8_t>(2 + Next() % 5);
        n.fnumber = kFnumbers[Next() % 12];
        n.vibrato = Next() % 3 == 0;
        Opn(port, Reg(0xA4, ch), static_cast<std::uint8_t>(n.block << 3 | n.fnumber >> 8));
        Opn(port, Reg(0xA0, ch), static_cast<std::uint8_t>(n.fnumber & 0xFF));
        n.level = static_cast<std::uint8_t>(Next() % 0x18);
        Opn(port, Carrier(ch), n.level);
        Opn(0, 0x28, static_cast<std::uint8_t>(0xF0 | KeySelect(ch)));  // key on, all four slots
    }

    void PsgTone(int ch) {
        PsgNote& n = psg_[static_cast<std::size_t>(ch)];
        const auto channel = static_cast<std::uint8_t>(ch << 5);
        if (frame_ < n.end) {
            if (n.attenuation < 15) ++n.attenuation;
            Sn(static_cast<std::uint8_t>(0x90 | channel | n.attenuation));
            return;
        }
        const auto period = static_cast<std::uint16_t>(0x40 + Next() % 0x3C0);
        Sn(static_cast<std::uint8_t>(0x80 | channel | (period & 0x0F)));
        Sn(static_cast<std::uint8_t>(period >> 4 & 0x3F));
        n.attenuation = static_cast<std::uint8_t>(Next() % 4);
        Sn(static_cast<std::uint8_t>(0x90 | channel | n.attenuation));
        n.end = frame_ + 8 + Next() % 24;
    }

    struct FmNote {
        std::uint64_t end = 0;         // frame at which the note held gives way
        std::uint16_t fnumber = 0x284;
        std::uint8_t block = 4;
        std::uint8_t level = 0;        // the carrier's total level last written
        std::uint8_t algorithm = 0;
        bool vibrato = false;
    };
    struct PsgNote {
        std::uint64_t end = 0;
        std::uint8_t attenuation = 15;
    };

    bool dac_;
    std::vector<std::uint8_t> out_;
    MegaDriveShape shape_;
    std::array<FmNote, kFmChannels> fm_{};
    std::array<PsgNote, 3> psg_{};
    std::uint64_t frame_ = 0;
    std::uint32_t kickAt_ = 0, snareAt_ = 0, kickBytes_ = 0, snareBytes_ = 0;
    std::uint32_t dacAt_ = 0, dacLeft_ = 0;  // bank offset of the drum playing, its bytes still to play
    std::uint32_t dacPhase_ = 0;
};

}  // namespace regmidi::bench
