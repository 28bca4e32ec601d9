// Example pieces for the VGM chips beside the YM2151 and the AY-3-8910, written with the
// VGM writer from a score: a Mega Drive (YM2612 and SN76489), a PC-88 (YM2203), a PC-98
// (YM2608), an MSX (AY-3-8910), a Master System (SN76489), a NES, a Game Boy, a PC Engine
// (HuC6280), an MSX with Konami's SCC (AY-3-8910 and K051649), MSX-MUSIC (YM2413), the OPL
// (YM3526), OPL2 (YM3812), MSX-AUDIO (Y8950), OPL3 (YMF262) and a Neo Geo (YM2610). Each is
// four seconds of a lead, a bass and chords (and a noise drum on the SN76489, the NES, the
// Game Boy and the HuC6280, the sampled kick and snare of the NES and the Neo Geo, the
// rhythm drums on the OPLL and the OPL family), every note given as the MIDI note whose
// tempered pitch the chip's F-number, tone period, timer or frequency is nearest to. Three
// more play what goes to the percussion channel and to free channels: a Mega Drive with DAC
// drums and a second SN76489, a PC-98 with its rhythm section, and an arcade board of two
// YM2203.
// One more piece, for an arcade board's YM2151, plays voices whose heard pitch is not
// their key code's, slides and vibrato: its score is the notes as heard (the --as-heard
// reading).
#pragma once

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "examples/OperatorSlots.h"
#include "examples/VgmWriter.h"

namespace regmidi {

// One note of a score: the MIDI channel it plays on, its first frame, the frames it lasts
// and its MIDI note.
struct ScoreNote {
    int channel;
    unsigned start;
    unsigned frames;
    int note;
};

struct ChipDemo {
    std::string name;  // of the file, without its extension
    VgmWriter vgm;
    std::vector<ScoreNote> score;
    bool asHeard = false;  // the score holds the notes as heard, which --as-heard converts to
};

namespace demo {

inline double Hz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// The tempered note nearest a tone (Hz).
inline int NearestNote(double hz) { return static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440.0))); }

// How a part of a chip plays a note: what starts it and what ends it.
struct Part {
    int channel;  // MIDI channel
    std::function<void(VgmWriter&, int note)> start;
    std::function<void(VgmWriter&)> stop;
};

// The score played frame by frame: in each frame the notes that end stop before those
// that begin start; the piece ends with a second of silence.
// leadIn frames of silence come first.
inline void Play(VgmWriter& v, const std::vector<ScoreNote>& score, const std::vector<Part>& parts, unsigned leadIn = 0) {
    v.WaitFrames(leadIn);
    unsigned end = 0;
    for (const ScoreNote& n : score) end = std::max(end, n.start + n.frames);
    for (unsigned frame = 0; frame <= end; ++frame) {
        for (const ScoreNote& n : score) {
            if (n.start + n.frames != frame) continue;
            for (const Part& p : parts) {
                if (p.channel == n.channel) p.stop(v);
            }
        }
        for (const ScoreNote& n : score) {
            if (n.start != frame) continue;
            for (const Part& p : parts) {
                if (p.channel == n.channel) p.start(v, n.note);
            }
        }
        v.WaitNtsc();
    }
    v.WaitFrames(60).End();
}

// Notes on a channel one after another, each lasting `frames` less `gap` (a repeated
// pitch on a PSG channel needs a silence to be heard as a new note).
inline void Line(std::vector<ScoreNote>& score, int channel, unsigned frames, unsigned gap, const std::vector<int>& notes) {
    for (std::size_t i = 0; i < notes.size(); ++i) {
        score.push_back({channel, static_cast<unsigned>(i) * frames, frames - gap, notes[i]});
    }
}

const std::vector<int> kLead{72, 76, 79, 84, 83, 79, 76, 74, 72, 76, 79, 81, 79, 76, 74, 72};  // eighths
const std::vector<int> kBass{48, 45, 41, 43};                                               // half bars
const std::vector<int> kChordLow{64, 64, 65, 62}, kChordHigh{67, 69, 69, 67};
const std::vector<int> kPad{60, 57, 53, 55};                                              // half bars
constexpr unsigned kEighth = 15, kHalfBar = 60;  // frames at 120 quarter notes a minute

// An OPN FM channel (0-5; 3-5 on port 1) with a plain voice: CON 4 (slots 2 and 4
// carry), feedback 5, both outputs, MUL 1 and an organ-like envelope.
struct OpnChannel {
    std::function<void(VgmWriter&, int port, std::uint8_t reg, std::uint8_t data)> write;
    std::uint32_t clock;
    int divider;  // 24 x prescale (12 x prescale on the YM2203)
    int ch;
    int midi = -1;  // the MIDI channel it plays on, when not ch (a second chip's)

    void Voice(VgmWriter& v) const {
        const int port = ch / 3, low = ch % 3;
        const auto reg = [low](int base, int slotOffset) { return static_cast<std::uint8_t>(base + slotOffset + low); };
        write(v, port, reg(0xB0, 0), 5 << 3 | 4);
        write(v, port, reg(0xB4, 0), 0xC0);
        for (int offset : {0, 4, 8, 12}) {
            const bool carrier = offset == 8 || offset == 12;  // slots 2 and 4
            write(v, port, reg(0x30, offset), 0x01);
            write(v, port, reg(0x40, offset), carrier ? 0x00 : 0x24);
            write(v, port, reg(0x50, offset), 0x1F);
            write(v, port, reg(0x60, offset), 0x04);
            write(v, port, reg(0x70, offset), 0x02);
            write(v, port, reg(0x80, offset), 0x16);
        }
    }
    // The lowest block whose F-number for the note fits 11 bits.
    void Pitch(VgmWriter& v, int note) const {
        const int port = ch / 3, low = ch % 3;
        for (int block = 0; block < 8; ++block) {
            const long f = std::lround(Hz(note) * divider * 1048576.0 / (clock * std::exp2(block - 1)));
            if (f >= 2048) continue;
            write(v, port, static_cast<std::uint8_t>(0xA4 + low), static_cast<std::uint8_t>(block << 3 | f >> 8));
            write(v, port, static_cast<std::uint8_t>(0xA0 + low), static_cast<std::uint8_t>(f & 0xFF));
            return;
        }
    }
    std::uint8_t KeySelect() const { return static_cast<std::uint8_t>(ch % 3 + 4 * (ch / 3)); }
    Part AsPart() const {
        const OpnChannel self = *this;
        return {midi < 0 ? ch : midi, [self](VgmWriter& v, int note) {
                    self.Pitch(v, note);
                    self.write(v, 0, 0x28, static_cast<std::uint8_t>(0xF0 | self.KeySelect()));
                },
                [self](VgmWriter& v) { self.write(v, 0, 0x28, self.KeySelect()); }};
    }
};

// An SSG channel (0-2) of a YM2203 or YM2608, or a channel of an AY-3-8910, whose AY-3-8910
// clock is ayClock: tone on in
// the mixer while it plays, amplitude 13.
inline Part SsgPart(std::function<void(VgmWriter&, std::uint8_t, std::uint8_t)> write, std::uint32_t ayClock, int ch,
                    std::shared_ptr<std::uint8_t> mixer, int midi = -1) {
    return {midi < 0 ? 10 + ch : midi,
            [=](VgmWriter& v, int note) {
                const long period = std::lround(ayClock / (16 * Hz(note)));
                write(v, static_cast<std::uint8_t>(2 * ch), static_cast<std::uint8_t>(period & 0xFF));
                write(v, static_cast<std::uint8_t>(2 * ch + 1), static_cast<std::uint8_t>(period >> 8));
                write(v, static_cast<std::uint8_t>(8 + ch), 13);
                *mixer = static_cast<std::uint8_t>(*mixer & ~(1 << ch));
                write(v, 7, *mixer);
            },
            [=](VgmWriter& v) {
                *mixer = static_cast<std::uint8_t>(*mixer | 1 << ch);
                write(v, 7, *mixer);
            }};
}

// An SN76489 tone channel (0-2): latch and data bytes of the period, attenuation 2 while
// it plays and 15 (off) after.
// The second chip's (command 0x30) on MIDI channel midi.
inline Part SnTonePart(std::uint32_t clock, int ch, bool second = false, int midi = -1) {
    const auto sn = [second](VgmWriter& v, std::uint8_t data) {
        if (second) {
            v.Raw({0x30, data});
        } else {
            v.Sn(data);
        }
    };
    return {midi < 0 ? 10 + ch : midi,
            [=](VgmWriter& v, int note) {
                const long period = std::lround(clock / (32 * Hz(note)));
                sn(v, static_cast<std::uint8_t>(0x80 | ch << 5 | (period & 0x0F)));
                sn(v, static_cast<std::uint8_t>(period >> 4 & 0x3F));
                sn(v, static_cast<std::uint8_t>(0x90 | ch << 5 | 2));
            },
            [=](VgmWriter& v) { sn(v, static_cast<std::uint8_t>(0x9F | ch << 5)); }};
}

// The SN76489's noise at shift rate 2 (clock / 2048), attenuation 0 while a hit plays.
constexpr std::uint8_t kNoiseControl = 0x06;  // white noise, rate 2
inline int NoiseNote(std::uint32_t clock) { return NearestNote(clock / (32.0 * 0x40)); }
inline Part SnNoisePart() {
    return {13, [](VgmWriter& v, int) { v.Sn(0xE0 | kNoiseControl).Sn(0xF0); }, [](VgmWriter& v) { v.Sn(0xFF); }};
}

inline void Drums(std::vector<ScoreNote>& score, std::uint32_t clock) {
    for (unsigned beat = 0; beat < 8; ++beat) score.push_back({13, beat * 2 * kEighth, 10, NoiseNote(clock)});
}

// A YM2151 voice of the arcade piece: connection and the operators' MUL and TL (M1, C1,
// M2, C2), and the semitones from the key code to the pitch the voice is heard at.
struct OpmVoice {
    int con;
    std::array<int, 4> mul, tl;
    int heardShift;
};

// A note of the arcade piece: its score entry and its pitch in each of its frames, in
// 1/64 semitone from the score's note (a slide or vibrato; empty: none).
struct OpmNote {
    ScoreNote note;
    std::function<int(unsigned frame)> move;
};

constexpr std::uint32_t kArcadeClock = 3579545;  // Hz: key code 0x4A is A 440 Hz

// Key code and key fraction of a heard pitch (1/64 semitone above MIDI note 0) on a voice
// heard `shift` semitones above its key code: note codes 0 1 2 4 5 6 8 9 10 12 13 14 are
// C# to C, and key code 0 is C#0 (MIDI note 13) at kArcadeClock.
inline std::pair<std::uint8_t, std::uint8_t> OpmKey(int pitch64, int shift) {
    const int above = pitch64 - 64 * (13 + shift);  // 1/64 semitone above C#0
    const int semitones = above / 64, octave = semitones / 12, semitone = semitones % 12;
    return {static_cast<std::uint8_t>(octave << 4 | (semitone + semitone / 3)), static_cast<std::uint8_t>(above % 64)};
}

// The arcade piece: the score's notes on their channels (0-4), each keyed on at its start
// and off at its end, its pitch written as key fraction and key code whenever it moves.
inline void PlayOpm(VgmWriter& v, const std::vector<OpmVoice>& voices, const std::vector<OpmNote>& notes, unsigned leadIn = 0) {
    for (std::size_t ch = 0; ch < voices.size(); ++ch) {
        const OpmVoice& voice = voices[ch];
        const int c = static_cast<int>(ch);
        v.Fm(static_cast<std::uint8_t>(0x20 + c), static_cast<std::uint8_t>(0xC0 | voice.con));  // both outputs, FB 0
        for (int op = 0; op < 4; ++op) {
            const auto o = static_cast<std::size_t>(op);
            const auto reg = [&](std::uint8_t base) { return static_cast<std::uint8_t>(base + kOperatorSlotOffsets[o] + c); };
            v.Fm(reg(0x40), static_cast<std::uint8_t>(voice.mul[o]));
            v.Fm(reg(0x60), static_cast<std::uint8_t>(voice.tl[o]));
            v.Fm(reg(0x80), 0x1F);  // AR 31
            v.Fm(reg(0xA0), 0x00);  // D1R 0: the level holds
            v.Fm(reg(0xC0), 0x00);
            v.Fm(reg(0xE0), 0x07);  // D1L 0, RR 7
        }
    }
    v.WaitFrames(leadIn);
    unsigned end = 0;
    for (const OpmNote& n : notes) end = std::max(end, n.note.start + n.note.frames);
    std::vector<std::pair<int, int>> written(voices.size(), {-1, -1});  // key code, key fraction
    for (unsigned frame = 0; frame <= end; ++frame) {
        for (const OpmNote& n : notes) {
            if (n.note.start + n.note.frames == frame) v.Fm(0x08, static_cast<std::uint8_t>(n.note.channel));
        }
        for (const OpmNote& n : notes) {
            if (frame < n.note.start || frame >= n.note.start + n.note.frames) continue;
            const int ch = n.note.channel;
            const auto c = static_cast<std::size_t>(ch);
            const int pitch = 64 * n.note.note + (n.move ? n.move(frame - n.note.start) : 0);
            const auto [kc, kf] = OpmKey(pitch, voices[c].heardShift);
            if (kf != written[c].second) v.Fm(static_cast<std::uint8_t>(0x30 + ch), static_cast<std::uint8_t>(kf << 2));
            if (kc != written[c].first) v.Fm(static_cast<std::uint8_t>(0x28 + ch), kc);
            written[c] = {kc, kf};
            if (frame == n.note.start) v.Fm(0x08, static_cast<std::uint8_t>(0x78 | ch));
        }
        v.WaitNtsc();
    }
    v.WaitFrames(60).End();
}

// The arcade piece's notes: a lead with vibrato, then a legato phrase of slides, then
// eighths; a bass whose modulator of MUL 0 is silent; a pad of all MUL 2 (an octave over
// its key code); a bell of two carriers of MUL 2 and 3 (heard at the key code); a low
// line whose MUL 0 modulator is heard (an octave under its key code).
inline std::vector<OpmNote> ArcadeNotes() {
    std::vector<OpmNote> notes;
    // Vibrato of +-50 cents, 12 frames a cycle, from the 20th frame.
    notes.push_back({{0, 0, 60, 72}, [](unsigned f) {
                         return f < 20 ? 0 : static_cast<int>(std::lround(32 * std::sin(2 * 3.14159265358979 * (f - 20) / 12.0)));
                     }});
    // One key-on: up three semitones over 15 frames, held, down five over 10, held.
    notes.push_back({{0, 60, 60, 76}, [](unsigned frame) {
                         const int f = static_cast<int>(frame);
                         if (f < 15) return 0;
                         if (f < 30) return 192 * (f - 15) / 15;
                         if (f < 45) return 192;
                         if (f < 55) return 192 - 320 * (f - 45) / 10;
                         return -128;
                     }});
    for (unsigned i = 8; i < kLead.size(); ++i) notes.push_back({{0, 120 + (i - 8) * kEighth, kEighth, kLead[i]}, {}});
    constexpr unsigned kQuarter = 2 * kEighth;
    for (unsigned i = 0; i < kBass.size(); ++i) {
        notes.push_back({{1, i * kHalfBar, kHalfBar, kBass[i]}, {}});
        notes.push_back({{2, i * kHalfBar, kHalfBar, kPad[i]}, {}});
        for (unsigned q = 0; q < 2; ++q) {  // the bell and the low line in quarters
            notes.push_back({{3, i * kHalfBar + q * kQuarter, kQuarter, kChordHigh[i]}, {}});
            notes.push_back({{4, i * kHalfBar + q * kQuarter, kQuarter, kBass[i] + 12 + 7 * static_cast<int>(q)}, {}});
        }
    }
    return notes;
}

inline const std::vector<OpmVoice> kArcadeVoices{
    {4, {1, 1, 1, 1}, {36, 0, 36, 0}, 0},      // lead: M1 > C1 and M2 > C2, modulators heard
    {4, {1, 1, 0, 1}, {127, 127, 127, 0}, 0},  // bass: C2 alone, its MUL 0 modulator silent
    {4, {2, 2, 2, 2}, {30, 0, 30, 0}, 12},     // pad: all MUL 2
    {7, {2, 2, 2, 3}, {127, 0, 127, 0}, 0},    // bell: carriers C1 MUL 2 and C2 MUL 3 heard
    {4, {1, 1, 0, 1}, {127, 127, 20, 0}, -12}, // low line: M2 MUL 0 heard on C2 MUL 1
};

// A drum pattern on the percussion channel (MIDI channel 9), each hit a frame long:
// bass drum on the beats 1 and 3, snare on 2 and 4, a closed hi-hat on the eighths
// between (when the kit has one).
constexpr int kPercussion = 9;  // General MIDI's percussion channel
constexpr int kBassDrum = 36, kSnare = 38, kHiHat = 42, kTom = 45, kTopCymbal = 49;  // percussion keys
inline void DrumKit(std::vector<ScoreNote>& score, bool hiHat) {
    for (unsigned beat = 0; beat < 8; ++beat) {
        score.push_back({kPercussion, beat * 2 * kEighth, 1, beat % 2 == 0 ? kBassDrum : kSnare});
        if (hiHat) score.push_back({kPercussion, (beat * 2 + 1) * kEighth, 1, kHiHat});
    }
}

// Two drum samples for a YM2612's DAC, unsigned 8 bit at about 8 kHz: a bass drum (a
// falling, fading sine) and a snare (fading noise).
inline std::vector<std::uint8_t> DacSample(bool snare) {
    std::vector<std::uint8_t> s(snare ? 1600 : 2000);
    std::uint32_t noise = 0x1234567;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 8000, fade = std::exp(-t * (snare ? 18 : 10));
        noise = noise * 1103515245u + 12345u;
        const double wave = snare ? static_cast<double>(noise >> 16 & 0xFF) / 128 - 1 : std::sin(2 * std::numbers::pi * (60 + 90 * std::exp(-t * 30)) * t);
        s[i] = static_cast<std::uint8_t>(std::lround(128 + 110 * fade * wave));
    }
    return s;
}

// The YM2612's DAC drums: the bass drum by a seek to its offset and a read into the DAC,
// the snare by a stream start of block 1 (stream 0, set up for register 0x2A).
inline Part DacDrumPart(std::uint32_t snareBlock) {
    return {kPercussion,
            [snareBlock](VgmWriter& v, int key) {
                if (key == kBassDrum) {
                    v.Raw({0xE0, 0, 0, 0, 0}).Raw({0x80});
                } else {
                    v.Raw({0x95, 0x00, static_cast<std::uint8_t>(snareBlock), static_cast<std::uint8_t>(snareBlock >> 8), 0x00});
                }
            },
            [](VgmWriter&) {}};
}

// NES APU parts: a pulse channel (0, 1) at constant volume 12, the triangle held by its
// control bit, the noise at period index 12; each stops at volume 0 (the triangle at a
// linear reload of 0).
constexpr std::uint32_t kNesClock = 1789772;
inline Part NesPulsePart(int ch) {
    const auto base = static_cast<std::uint8_t>(4 * ch);
    return {10 + ch,
            [=](VgmWriter& v, int note) {
                const long t = std::lround(kNesClock / (16 * Hz(note))) - 1;
                v.Nes(base, 0xBC).Nes(base + 1, 0x08).Nes(base + 2, static_cast<std::uint8_t>(t & 0xFF));
                v.Nes(base + 3, static_cast<std::uint8_t>(0x08 | t >> 8));
            },
            [=](VgmWriter& v) { v.Nes(base, 0xB0); }};
}
inline Part NesTrianglePart() {
    return {12,
            [](VgmWriter& v, int note) {
                const long t = std::lround(kNesClock / (32 * Hz(note))) - 1;
                v.Nes(0x08, 0xFF).Nes(0x0A, static_cast<std::uint8_t>(t & 0xFF));
                v.Nes(0x0B, static_cast<std::uint8_t>(0x08 | t >> 8));
            },
            [](VgmWriter& v) { v.Nes(0x08, 0x80); }};
}
constexpr std::uint8_t kNesNoisePeriod = 12;  // 762 CPU cycles: the shift rate 2349 Hz
inline int NesNoiseNote() { return NearestNote(kNesClock / 762.0); }
inline Part NesNoisePart() {
    return {13, [](VgmWriter& v, int) { v.Nes(0x0C, 0x3F).Nes(0x0E, kNesNoisePeriod).Nes(0x0F, 0x08); },
            [](VgmWriter& v) { v.Nes(0x0C, 0x30); }};
}

// Game Boy parts: a pulse channel (0, 1) at volume 12 held, the wave at full level, the
// noise at volume 15; each stops with its DAC off (the wave at level mute).
constexpr std::uint32_t kGbClock = 4194304;
inline Part GbPulsePart(int ch) {
    const auto base = static_cast<std::uint8_t>(5 * ch);
    return {10 + ch,
            [=](VgmWriter& v, int note) {
                const long x = 2048 - std::lround(kGbClock / (32 * Hz(note)));
                v.Gb(base + 2, 0xC0).Gb(base + 1, 0x80).Gb(base + 3, static_cast<std::uint8_t>(x & 0xFF));
                v.Gb(base + 4, static_cast<std::uint8_t>(0x80 | x >> 8));
            },
            [=](VgmWriter& v) { v.Gb(base + 2, 0x00); }};
}
inline Part GbWavePart() {
    return {12,
            [](VgmWriter& v, int note) {
                const long x = 2048 - std::lround(kGbClock / (64 * Hz(note)));
                v.Gb(0x0C, 0x20).Gb(0x0D, static_cast<std::uint8_t>(x & 0xFF));
                v.Gb(0x0E, static_cast<std::uint8_t>(0x80 | x >> 8));
            },
            [](VgmWriter& v) { v.Gb(0x0C, 0x00); }};
}
constexpr std::uint8_t kGbNoise = 0x57;  // s = 5, r = 7: the LFSR at 1170 Hz
inline int GbNoiseNote() { return NearestNote(kGbClock / (112.0 * 32)); }
inline Part GbNoisePart() {
    return {13, [](VgmWriter& v, int) { v.Gb(0x11, 0xF0).Gb(0x12, kGbNoise).Gb(0x13, 0x80); },
            [](VgmWriter& v) { v.Gb(0x11, 0x00); }};
}

// The NES DMC's two samples (17 bytes each at $C000 and $C040, as a RAM write of data
// block 0xC2): the first started plays as drum key 36, the second as 38. A hit stops the
// DMC and starts the sample (the pulses, the triangle and the noise stay enabled).
inline void NesSamples(VgmWriter& v) {
    std::vector<std::uint8_t> ram{0x00, 0xC0};  // start address $C000
    for (int i = 0; i < 0x80; ++i) ram.push_back(static_cast<std::uint8_t>(i < 0x40 ? 0xF0 : 0xAA));
    v.DataBlock(0xC2, ram);
    v.Nes(0x10, 0x0E).Nes(0x13, 0x01);  // rate 14, 17 bytes
}
inline Part NesDmcPart() {
    return {kPercussion,
            [](VgmWriter& v, int key) {
                v.Nes(0x15, 0x0F).Nes(0x12, key == 36 ? 0x00 : 0x01).Nes(0x15, 0x1F);
            },
            [](VgmWriter&) {}};
}

// The YM2608's rhythm section: a start (register 0x10) of the bass drum, snare or hi-hat.
inline Part RhythmPart() {
    return {kPercussion,
            [](VgmWriter& v, int key) { v.Opna(0, 0x10, key == kBassDrum ? 0x01 : key == kSnare ? 0x02 : 0x08); },
            [](VgmWriter&) {}};
}

// The PC Engine's HuC6280 and Konami's SCC (K051649).
//
// A HuC6280 wave channel (0-5), its square wave loaded (the write index back to 0 by DDA
// on and off, then 32 samples) and both balances full.
inline void HucSquareWave(VgmWriter& v, int ch) {
    v.Huc(0, static_cast<std::uint8_t>(ch)).Huc(4, 0x40).Huc(4, 0x00);
    for (int i = 0; i < 32; ++i) v.Huc(6, i < 16 ? 0x1F : 0x00);
    v.Huc(5, 0xFF);
}
// The channel's period nearest the note, on at volume 28 while it plays, off after.
inline Part HucWavePart(std::uint32_t clock, int ch, int midi) {
    return {midi,
            [=](VgmWriter& v, int note) {
                const long period = std::lround(clock / (32 * Hz(note)));
                v.Huc(0, static_cast<std::uint8_t>(ch)).Huc(2, static_cast<std::uint8_t>(period & 0xFF));
                v.Huc(3, static_cast<std::uint8_t>(period >> 8)).Huc(4, 0x80 | 28);
            },
            [=](VgmWriter& v) { v.Huc(0, static_cast<std::uint8_t>(ch)).Huc(4, 0x00); }};
}
// Channel 4's noise at frequency 0 (it steps at clock / 2048), volume 31 while a hit plays.
inline int HucNoiseNote(std::uint32_t clock) { return NearestNote(clock / (64.0 * 32)); }
inline Part HucNoisePart() {
    return {13, [](VgmWriter& v, int) { v.Huc(0, 4).Huc(7, 0x80).Huc(4, 0x80 | 31); },
            [](VgmWriter& v) { v.Huc(0, 4).Huc(4, 0x00); }};
}

// An SCC channel (0-4): the period nearest the note (clock / (16 x (period + 1))), volume
// 12, and its bit of the key register (keys, shared by the channels) on while it plays.
inline Part SccPart(std::uint32_t clock, int ch, int midi, std::shared_ptr<std::uint8_t> keys) {
    return {midi,
            [=](VgmWriter& v, int note) {
                const long period = std::lround(clock / (16 * Hz(note))) - 1;
                v.Scc(1, static_cast<std::uint8_t>(2 * ch), static_cast<std::uint8_t>(period & 0xFF));
                v.Scc(1, static_cast<std::uint8_t>(2 * ch + 1), static_cast<std::uint8_t>(period >> 8));
                v.Scc(2, static_cast<std::uint8_t>(ch), 12);
                *keys = static_cast<std::uint8_t>(*keys | 1 << ch);
                v.Scc(3, 0, *keys);
            },
            [=](VgmWriter& v) {
                *keys = static_cast<std::uint8_t>(*keys & ~(1 << ch));
                v.Scc(3, 0, *keys);
            }};
}

// The rhythm drums of the OPLL and the OPL family on the percussion channel: bass drum on
// beats 1 and 3 of each bar, snare on 2 and 4, hi-hat on every eighth, a tom and a top
// cymbal at the ends of the bars. A hit lasts one frame.
inline void RhythmDrums(std::vector<ScoreNote>& score) {
    for (unsigned eighth = 0; eighth < 16; ++eighth) {
        const unsigned frame = eighth * kEighth;
        score.push_back({kPercussion, frame, 1, kHiHat});
        if (eighth % 4 == 0) score.push_back({9, frame, 1, kBassDrum});
        if (eighth % 4 == 2) score.push_back({9, frame, 1, kSnare});
        if (eighth % 8 == 7) score.push_back({9, frame, 1, eighth == 7 ? kTom : kTopCymbal});
    }
}
// A drum's key bit in the rhythm register (0x0E on the OPLL, 0xBD on the OPL family).
inline std::uint8_t DrumBit(int key) {
    switch (key) {
        case kBassDrum: return 0x10;
        case kSnare: return 0x08;
        case kTom: return 0x04;
        case kTopCymbal: return 0x02;
        default: return 0x01;  // hi-hat
    }
}
// The drum part: rhythm mode on (bit 5) and the hit's key bit set anew, the others clear.
inline Part RhythmPart(std::function<void(VgmWriter&, std::uint8_t)> rhythm) {
    return {9,
            [=](VgmWriter& v, int key) {
                rhythm(v, 0x20);
                rhythm(v, static_cast<std::uint8_t>(0x20 | DrumBit(key)));
            },
            [](VgmWriter&) {}};
}

// An OPLL channel (0-8) playing an instrument at volume 0, the loudest: the lowest block
// whose 9-bit F-number for the note fits, f = fnum x 2^block x (clock / 72) / 2^19.
inline Part OpllPart(std::uint32_t clock, int ch, std::uint8_t instrument) {
    const auto keyBlock = std::make_shared<std::uint8_t>(0);
    return {ch,
            [=](VgmWriter& v, int note) {
                for (int block = 0; block < 8; ++block) {
                    const long f = std::lround(Hz(note) * 72 * 524288.0 / (clock * std::exp2(block)));
                    if (f >= 512) continue;
                    *keyBlock = static_cast<std::uint8_t>(block << 1 | f >> 8);
                    v.Opll(static_cast<std::uint8_t>(0x30 + ch), static_cast<std::uint8_t>(instrument << 4));
                    v.Opll(static_cast<std::uint8_t>(0x10 + ch), static_cast<std::uint8_t>(f & 0xFF));
                    v.Opll(static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(0x10 | *keyBlock));
                    return;
                }
            },
            [=](VgmWriter& v) { v.Opll(static_cast<std::uint8_t>(0x20 + ch), *keyBlock); }};
}

// An OPL family channel (0-8; 9-17 are the YMF262's port 1) with a plain voice: op 1
// modulating op 2 at feedback 4, MULT 1, held envelopes, the carrier at TL 0; on the
// YMF262 the outputs given. The lowest block whose 10-bit F-number for the note fits,
// f = fnum x 2^block x (clock / divider) / 2^20.
struct OplChannel {
    std::function<void(VgmWriter&, int port, std::uint8_t reg, std::uint8_t data)> write;
    std::uint32_t clock;
    int divider;  // 72; 288 on the YMF262
    int ch;
    int midi;                      // the MIDI channel it plays on
    std::uint8_t outputs = 0x00;   // 0xC0 bits 5-4 (right, left) on the YMF262

    int Port() const { return ch / 9; }
    std::uint8_t Reg(int base) const { return static_cast<std::uint8_t>(base + ch % 9); }
    // Operator offset of op 1 (op 2 is 3 above).
    std::uint8_t Op1() const { return static_cast<std::uint8_t>((ch % 9 / 3) * 8 + ch % 3); }
    void Operator(VgmWriter& v, std::uint8_t op, bool carrier) const {
        write(v, Port(), static_cast<std::uint8_t>(0x20 + op), 0x21);  // held, MULT 1
        write(v, Port(), static_cast<std::uint8_t>(0x40 + op), carrier ? 0x00 : 0x1C);
        write(v, Port(), static_cast<std::uint8_t>(0x60 + op), 0xF3);  // attack 15, decay 3
        write(v, Port(), static_cast<std::uint8_t>(0x80 + op), 0x25);  // sustain level 2, release 5
    }
    // Op 2 carries unless it modulates the other channel of a four-operator pair.
    void Voice(VgmWriter& v, bool carrier = true) const {
        Operator(v, Op1(), false);
        Operator(v, static_cast<std::uint8_t>(Op1() + 3), carrier);
        write(v, Port(), Reg(0xC0), static_cast<std::uint8_t>(outputs | 4 << 1));
    }
    Part AsPart() const {
        const OplChannel self = *this;
        const auto keyBlock = std::make_shared<std::uint8_t>(0);
        return {midi,
                [self, keyBlock](VgmWriter& v, int note) {
                    for (int block = 0; block < 8; ++block) {
                        const long f = std::lround(Hz(note) * self.divider * 1048576.0 / (self.clock * std::exp2(block)));
                        if (f >= 1024) continue;
                        *keyBlock = static_cast<std::uint8_t>(block << 2 | f >> 8);
                        self.write(v, self.Port(), self.Reg(0xA0), static_cast<std::uint8_t>(f & 0xFF));
                        self.write(v, self.Port(), self.Reg(0xB0), static_cast<std::uint8_t>(0x20 | *keyBlock));
                        return;
                    }
                },
                [self, keyBlock](VgmWriter& v) { self.write(v, self.Port(), self.Reg(0xB0), *keyBlock); }};
    }
};

// The drums' operators of OPL rhythm mode (channels 6-8: bass drum 0x10 and 0x13, hi-hat
// 0x11, tom 0x12, snare 0x14, top cymbal 0x15) at TL 0, with the F-numbers that tune them.
inline void OplDrumVoices(const std::function<void(VgmWriter&, std::uint8_t, std::uint8_t)>& write, VgmWriter& v) {
    for (std::uint8_t op : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) {
        write(v, static_cast<std::uint8_t>(0x20 + op), 0x01);
        write(v, static_cast<std::uint8_t>(0x40 + op), 0x00);
        write(v, static_cast<std::uint8_t>(0x60 + op), 0xF6);
        write(v, static_cast<std::uint8_t>(0x80 + op), 0x46);
    }
    const std::uint8_t tuning[3][2] = {{0x57, 0x09}, {0x01, 0x0A}, {0xD0, 0x09}};  // 0xA6-0xA8, 0xB6-0xB8
    for (int ch = 0; ch < 3; ++ch) {
        write(v, static_cast<std::uint8_t>(0xA6 + ch), tuning[ch][0]);
        write(v, static_cast<std::uint8_t>(0xB6 + ch), tuning[ch][1]);
    }
}

// The YM2610's ADPCM-A: a kick on its channel 0 and a snare on its channel 1, two
// samples of a small ROM (data block 0x82: the ROM's size, the block's start, its bytes)
// at full level, both outputs; the first sample started plays as drum key 36, the second
// as 38. A hit starts the channel again from its start address.
constexpr std::uint32_t kOpnbClock = 8000000;
inline void AdpcmASamples(VgmWriter& v) {
    std::vector<std::uint8_t> rom{0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // 1024 bytes at 0
    rom.resize(rom.size() + 0x400, 0x80);
    v.DataBlock(0x82, rom);
    v.Opnb(1, 0x01, 0x3F);  // total level: loudest
    for (std::uint8_t ch = 0; ch < 2; ++ch) {
        const auto start = static_cast<std::uint8_t>(2 * ch);  // in 256 bytes: 0x000000 and 0x000200
        v.Opnb(1, 0x10 + ch, start).Opnb(1, 0x18 + ch, 0x00);
        v.Opnb(1, 0x20 + ch, static_cast<std::uint8_t>(start + 1)).Opnb(1, 0x28 + ch, 0x00);
        v.Opnb(1, 0x08 + ch, 0xDF);  // both outputs, level 31
    }
}
inline Part AdpcmAPart() {
    return {kPercussion, [](VgmWriter& v, int key) { v.Opnb(1, 0x00, key == 36 ? 0x01 : 0x02); }, [](VgmWriter&) {}};
}

}  // namespace demo

// leadIn: frames of silence between each piece's voice setup and its first note (the
// scores stay as they are: each note then sounds leadIn frames after its start).
inline std::vector<ChipDemo> ChipDemos(unsigned leadIn = 0) {
    using namespace demo;
    std::vector<ChipDemo> demos;

    {  // Mega Drive: YM2612 FM channels 0, 1 and 4 (port 1), the SN76489's two tones and noise.
        constexpr std::uint32_t kOpn2 = 7670453, kPsg = 3579545;
        VgmWriter v;
        v.Ym2612(kOpn2).Sn76489(kPsg);
        const auto write = [](VgmWriter& w, int port, std::uint8_t reg, std::uint8_t data) { w.Opn2(port, reg, data); };
        const OpnChannel lead{write, kOpn2, 144, 0}, bass{write, kOpn2, 144, 1}, pad{write, kOpn2, 144, 4};
        for (const OpnChannel& c : {lead, bass, pad}) c.Voice(v);
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 4, kHalfBar, 0, kPad);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        Drums(score, kPsg);
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SnTonePart(kPsg, 0), SnTonePart(kPsg, 1), SnNoisePart()}, leadIn);
        demos.push_back({"megadrive", v, score});
    }
    {  // PC-88: YM2203 FM channels 0-2 and SSG A and B.
        constexpr std::uint32_t kOpn = 3993600;
        VgmWriter v;
        v.Ym2203(kOpn);
        const auto write = [](VgmWriter& w, int, std::uint8_t reg, std::uint8_t data) { w.Opn(reg, data); };
        const OpnChannel lead{write, kOpn, 72, 0}, bass{write, kOpn, 72, 1}, pad{write, kOpn, 72, 2};
        for (const OpnChannel& c : {lead, bass, pad}) c.Voice(v);
        const auto mixer = std::make_shared<std::uint8_t>(0x3F);
        const auto ssg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opn(reg, data); };
        v.Opn(7, *mixer);
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 2, kHalfBar, 0, kPad);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SsgPart(ssg, kOpn / 2, 0, mixer), SsgPart(ssg, kOpn / 2, 1, mixer)}, leadIn);
        demos.push_back({"pc88", v, score});
    }
    {  // PC-98: YM2608 FM channels 0, 1 and 3 (port 1) and SSG A and B.
        constexpr std::uint32_t kOpna = 7987200;
        VgmWriter v;
        v.Ym2608(kOpna);
        const auto write = [](VgmWriter& w, int port, std::uint8_t reg, std::uint8_t data) { w.Opna(port, reg, data); };
        const OpnChannel lead{write, kOpna, 144, 0}, bass{write, kOpna, 144, 1}, pad{write, kOpna, 144, 3};
        for (const OpnChannel& c : {lead, bass, pad}) c.Voice(v);
        v.Opna(0, 0x29, 0x80);  // all six FM channels on
        const auto mixer = std::make_shared<std::uint8_t>(0x3F);
        const auto ssg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opna(0, reg, data); };
        v.Opna(0, 7, *mixer);
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 3, kHalfBar, 0, kPad);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SsgPart(ssg, kOpna / 4, 0, mixer), SsgPart(ssg, kOpna / 4, 1, mixer)}, leadIn);
        demos.push_back({"pc98", v, score});
    }
    {  // MSX: the AY-3-8910's three tone channels, lead, chord and a bass in octaves.
        constexpr std::uint32_t kAy = 1789772;
        VgmWriter v;
        v.Ay8910(kAy);
        const auto mixer = std::make_shared<std::uint8_t>(0x3F);
        const auto psg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Psg(reg, data); };
        v.Psg(7, *mixer);
        std::vector<ScoreNote> score;
        Line(score, 10, kEighth, 3, kLead);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        std::vector<int> octaves;  // the bass in eighths, each note and its octave twice
        for (const int note : kBass) octaves.insert(octaves.end(), {note, note + 12, note, note + 12});
        Line(score, 12, kEighth, 3, octaves);
        Play(v, score, {SsgPart(psg, kAy, 0, mixer), SsgPart(psg, kAy, 1, mixer), SsgPart(psg, kAy, 2, mixer)}, leadIn);
        demos.push_back({"msx", v, score});
    }
    {  // Master System: the SN76489's lead, chord, low line and noise.
        constexpr std::uint32_t kPsg = 3579545;
        VgmWriter v;
        v.Sn76489(kPsg);
        std::vector<ScoreNote> score;
        Line(score, 10, kEighth, 3, kLead);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        Line(score, 12, kHalfBar, 5, kPad);
        Drums(score, kPsg);
        Play(v, score, {SnTonePart(kPsg, 0), SnTonePart(kPsg, 1), SnTonePart(kPsg, 2), SnNoisePart()}, leadIn);
        demos.push_back({"mastersystem", v, score});
    }
    {  // Mega Drive drums: YM2612 FM lead and bass, its DAC's drums, and two SN76489s, the
       // second's chords on free channels 14 and 15.
        constexpr std::uint32_t kOpn2 = 7670453, kPsg = 3579545;
        VgmWriter v;
        v.Ym2612(kOpn2).Sn76489(0x40000000u | kPsg);
        const std::vector<std::uint8_t> kick = DacSample(false), snare = DacSample(true);
        v.DataBlock(0x00, kick).DataBlock(0x00, snare);
        const auto write = [](VgmWriter& w, int port, std::uint8_t reg, std::uint8_t data) { w.Opn2(port, reg, data); };
        const OpnChannel lead{write, kOpn2, 144, 0}, bass{write, kOpn2, 144, 1};
        for (const OpnChannel& c : {lead, bass}) c.Voice(v);
        v.Opn2(0, 0x2B, 0x80);                                   // the DAC on, in place of channel 5
        v.Raw({0x90, 0x00, 0x02, 0x00, 0x2A});                  // stream 0: YM2612 register 0x2A
        v.Raw({0x91, 0x00, 0x00, 0x01, 0x00});                  // from bank 0, a byte a write
        v.Raw({0x92, 0x00, 0x40, 0x1F, 0x00, 0x00});            // 8000 writes a second
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 14, kHalfBar, 5, kChordHigh);
        Line(score, 15, kHalfBar, 5, kPad);
        DrumKit(score, false);
        Play(v, score, {lead.AsPart(), bass.AsPart(), SnTonePart(kPsg, 0), SnTonePart(kPsg, 0, true, 14),
                        SnTonePart(kPsg, 1, true, 15), DacDrumPart(1)}, leadIn);
        demos.push_back({"megadrive-drums", v, score});
    }
    {  // PC-98 rhythm: YM2608 FM lead and bass, SSG chords, and its rhythm section.
        constexpr std::uint32_t kOpna = 7987200;
        VgmWriter v;
        v.Ym2608(kOpna);
        const auto write = [](VgmWriter& w, int port, std::uint8_t reg, std::uint8_t data) { w.Opna(port, reg, data); };
        const OpnChannel lead{write, kOpna, 144, 0}, bass{write, kOpna, 144, 1};
        for (const OpnChannel& c : {lead, bass}) c.Voice(v);
        const auto mixer = std::make_shared<std::uint8_t>(0x3F);
        const auto ssg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opna(0, reg, data); };
        v.Opna(0, 7, *mixer);
        v.Opna(0, 0x11, 0x3F);                                                 // rhythm level: loudest
        for (std::uint8_t reg = 0x18; reg <= 0x1D; ++reg) v.Opna(0, reg, 0xDF);  // each drum both sides, loudest
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        DrumKit(score, true);
        Play(v, score, {lead.AsPart(), bass.AsPart(), SsgPart(ssg, kOpna / 4, 0, mixer), SsgPart(ssg, kOpna / 4, 1, mixer),
                        RhythmPart()}, leadIn);
        demos.push_back({"pc98-rhythm", v, score});
    }
    {  // An arcade board of two YM2203: the first's FM lead, bass and SSG chord, the
       // second's FM pad on channel 3 and SSG line on 14 (the free ones).
        constexpr std::uint32_t kOpn = 3000000;
        VgmWriter v;
        v.Ym2203(0x40000000u | kOpn);
        const auto write = [](VgmWriter& w, int, std::uint8_t reg, std::uint8_t data) { w.Opn(reg, data); };
        const auto write2 = [](VgmWriter& w, int, std::uint8_t reg, std::uint8_t data) { w.Raw({0xA5, reg, data}); };
        const OpnChannel lead{write, kOpn, 72, 0}, bass{write, kOpn, 72, 1}, pad{write2, kOpn, 72, 0, 3};
        for (const OpnChannel& c : {lead, bass, pad}) c.Voice(v);
        const auto mixer = std::make_shared<std::uint8_t>(0x3F), mixer2 = std::make_shared<std::uint8_t>(0x3F);
        const auto ssg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opn(reg, data); };
        const auto ssg2 = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Raw({0xA5, reg, data}); };
        v.Opn(7, *mixer).Raw({0xA5, 7, *mixer2});
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 3, kHalfBar, 0, kPad);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 14, kHalfBar, 5, kChordHigh);
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SsgPart(ssg, kOpn / 2, 0, mixer),
                        SsgPart(ssg2, kOpn / 2, 0, mixer2, 14)}, leadIn);
        demos.push_back({"arcade-twin", v, score});
    }
    {  // NES: the pulses' lead and chord, the triangle's bass, the noise's drum and the
       // DMC's kick and snare.
        VgmWriter v;
        v.NesApu(kNesClock);
        v.Nes(0x15, 0x0F).Nes(0x17, 0x40);
        NesSamples(v);
        std::vector<ScoreNote> score;
        Line(score, 10, kEighth, 0, kLead);
        Line(score, 11, kHalfBar, 0, kChordHigh);
        Line(score, 12, kHalfBar, 0, kBass);
        for (unsigned beat = 0; beat < 8; ++beat) {
            score.push_back({13, beat * 2 * kEighth, 10, NesNoiseNote()});
            score.push_back({kPercussion, beat * 2 * kEighth, 1, beat % 2 == 0 ? 36 : 38});
        }
        Play(v, score, {NesPulsePart(0), NesPulsePart(1), NesTrianglePart(), NesNoisePart(), NesDmcPart()}, leadIn);
        demos.push_back({"nes", v, score});
    }
    {  // Game Boy: the pulses' lead and chord, the wave's bass and the noise's drum.
        VgmWriter v;
        v.GameBoy(kGbClock);
        v.Gb(0x16, 0x80).Gb(0x14, 0x77).Gb(0x15, 0xFF).Gb(0x0A, 0x80);
        for (std::uint8_t i = 0; i < 16; ++i) {  // a triangle wave, high nibble first
            const int a = i < 8 ? 2 * i : 2 * (15 - i);
            v.Gb(static_cast<std::uint8_t>(0x20 + i), static_cast<std::uint8_t>(a << 4 | (a + 1)));
        }
        std::vector<ScoreNote> score;
        Line(score, 10, kEighth, 0, kLead);
        Line(score, 11, kHalfBar, 0, kChordHigh);
        Line(score, 12, kHalfBar, 0, kBass);
        for (unsigned beat = 0; beat < 8; ++beat) score.push_back({13, beat * 2 * kEighth, 10, GbNoiseNote()});
        Play(v, score, {GbPulsePart(0), GbPulsePart(1), GbWavePart(), GbNoisePart()}, leadIn);
        demos.push_back({"gameboy", v, score});
    }
    {  // PC Engine: the HuC6280's lead, bass, two chord voices and a low line on wave
       // channels 0-3 and 5 (MIDI 10, 11, 12, 14, 8), and channel 4's noise (MIDI 13).
        constexpr std::uint32_t kHuc = 3579545;
        VgmWriter v;
        v.HuC6280(kHuc).Huc(1, 0xFF);
        for (int ch : {0, 1, 2, 3, 5}) HucSquareWave(v, ch);
        v.Huc(0, 4).Huc(5, 0xFF);
        std::vector<ScoreNote> score;
        Line(score, 10, kEighth, 3, kLead);
        Line(score, 11, kHalfBar, 5, kBass);
        Line(score, 12, kHalfBar, 5, kChordLow);
        Line(score, 14, kHalfBar, 5, kChordHigh);
        Line(score, 8, kHalfBar, 5, kPad);
        for (unsigned beat = 0; beat < 8; ++beat) score.push_back({13, beat * 2 * kEighth, 10, HucNoiseNote(kHuc)});
        Play(v, score, {HucWavePart(kHuc, 0, 10), HucWavePart(kHuc, 1, 11), HucWavePart(kHuc, 2, 12),
                        HucWavePart(kHuc, 3, 14), HucWavePart(kHuc, 5, 8), HucNoisePart()}, leadIn);
        demos.push_back({"pcengine", v, score});
    }
    {  // MSX with Konami's SCC: the AY-3-8910's lead and chord voice on 10 and 11, the SCC
       // on the free channels after them (14, 15, 8, 0, 1): chords, a low line, the bass in
       // octaves and the lead an octave down. Channels 3 and 4 share one waveform.
        constexpr std::uint32_t kMsx = 1789772;
        VgmWriter v;
        v.Ay8910(kMsx).K051649(kMsx);
        const auto mixer = std::make_shared<std::uint8_t>(0x3F);
        const auto psg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Psg(reg, data); };
        v.Psg(7, *mixer);
        for (int at = 0; at < 0x80; ++at) v.Scc(0, static_cast<std::uint8_t>(at), (at & 0x1F) < 16 ? 0x7F : 0x80);
        const auto keys = std::make_shared<std::uint8_t>(0);
        std::vector<ScoreNote> score;
        Line(score, 10, kEighth, 3, kLead);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        Line(score, 14, kHalfBar, 5, kChordLow);
        Line(score, 15, kHalfBar, 5, kPad);
        Line(score, 8, kHalfBar, 5, kBass);
        std::vector<int> octaves, leadBelow;
        for (const int note : kBass) octaves.insert(octaves.end(), {note, note + 12, note, note + 12});
        for (const int note : kLead) leadBelow.push_back(note - 12);
        Line(score, 0, kEighth, 3, octaves);
        Line(score, 1, kEighth, 3, leadBelow);
        Play(v, score, {SsgPart(psg, kMsx, 0, mixer), SsgPart(psg, kMsx, 1, mixer), SccPart(kMsx, 0, 14, keys),
                        SccPart(kMsx, 1, 15, keys), SccPart(kMsx, 2, 8, keys), SccPart(kMsx, 3, 0, keys),
                        SccPart(kMsx, 4, 1, keys)}, leadIn);
        demos.push_back({"msx-scc", v, score});
    }
    {  // MSX-MUSIC: the YM2413's flute, acoustic bass, organ and two pianos, and its drums.
        constexpr std::uint32_t kOpll = 3579545;
        VgmWriter v;
        v.Ym2413(kOpll);
        // The application manual's drum tuning, the drums at volume 0.
        for (auto [reg, data] : {std::pair{0x16, 0x20}, {0x17, 0x50}, {0x18, 0xC0}, {0x26, 0x05}, {0x27, 0x05},
                                 {0x28, 0x01}, {0x36, 0x00}, {0x37, 0x00}, {0x38, 0x00}}) {
            v.Opll(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data));
        }
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 2, kHalfBar, 0, kPad);
        Line(score, 3, kHalfBar, 0, kChordLow);
        Line(score, 4, kHalfBar, 0, kChordHigh);
        RhythmDrums(score);
        Play(v, score, {OpllPart(kOpll, 0, 4), OpllPart(kOpll, 1, 14), OpllPart(kOpll, 2, 8), OpllPart(kOpll, 3, 3),
                        OpllPart(kOpll, 4, 3), RhythmPart([](VgmWriter& w, std::uint8_t d) { w.Opll(0x0E, d); })}, leadIn);
        demos.push_back({"msxmusic", v, score});
    }
    // The YM3526 (OPL), the YM3812 (OPL2, an AdLib card) and the Y8950 (MSX-AUDIO): a
    // lead, a bass, a pad and chords on channels 0-4, and the rhythm drums.
    const auto opl = [leadIn](const std::string& name, std::function<VgmWriter&(VgmWriter&)> clock,
                        std::function<void(VgmWriter&, std::uint8_t, std::uint8_t)> write) {
        constexpr std::uint32_t kOpl = 3579545;
        VgmWriter v;
        clock(v);
        const auto channel = [&](int ch) {
            return OplChannel{[write](VgmWriter& w, int, std::uint8_t reg, std::uint8_t data) { write(w, reg, data); }, kOpl,
                              72, ch, ch};
        };
        std::vector<Part> parts;
        for (int ch = 0; ch < 5; ++ch) {
            channel(ch).Voice(v);
            parts.push_back(channel(ch).AsPart());
        }
        OplDrumVoices(write, v);
        parts.push_back(RhythmPart([write](VgmWriter& w, std::uint8_t d) { write(w, 0xBD, d); }));
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 2, kHalfBar, 0, kPad);
        Line(score, 3, kHalfBar, 0, kChordLow);
        Line(score, 4, kHalfBar, 0, kChordHigh);
        RhythmDrums(score);
        Play(v, score, parts, leadIn);
        return ChipDemo{name, v, score};
    };
    demos.push_back(opl("opl", [](VgmWriter& v) -> VgmWriter& { return v.Ym3526(3579545); },
                        [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opl(reg, data); }));
    demos.push_back(opl("opl2", [](VgmWriter& v) -> VgmWriter& { return v.Ym3812(3579545); },
                        [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opl2(reg, data); }));
    demos.push_back(opl("msxaudio", [](VgmWriter& v) -> VgmWriter& { return v.Y8950(3579545); },
                        [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.MsxAudio(reg, data); }));
    {  // OPL3: the YMF262 in OPL3 mode, a four-operator lead (channels 0 and 3) in both
       // outputs, a bass on the left, chords on the right, port 1's channels 0 and 1 (MIDI
       // channels 14 and 15) with a pad and the high chord, and the rhythm drums.
        constexpr std::uint32_t kOpl3 = 14318180;
        VgmWriter v;
        v.Ymf262(kOpl3);
        const auto write = [](VgmWriter& w, int port, std::uint8_t reg, std::uint8_t data) { w.Opl3(port, reg, data); };
        v.Opl3(1, 0x05, 0x01).Opl3(1, 0x04, 0x01);  // NEW, then channels 0 and 3 paired
        const OplChannel lead{write, kOpl3, 288, 0, 0, 0x30}, second{write, kOpl3, 288, 3, 3, 0x30};
        const OplChannel bass{write, kOpl3, 288, 1, 1, 0x10}, chord{write, kOpl3, 288, 2, 2, 0x20};
        const OplChannel pad{write, kOpl3, 288, 9, 14, 0x30}, high{write, kOpl3, 288, 10, 15, 0x20};
        lead.Voice(v, false);  // ops 1 -> 2 -> 3 -> 4: op 4 alone carries
        second.Voice(v);
        for (const OplChannel& c : {bass, chord, pad, high}) c.Voice(v);
        OplDrumVoices([write](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { write(w, 0, reg, data); }, v);
        for (int ch = 6; ch < 9; ++ch) v.Opl3(0, static_cast<std::uint8_t>(0xC0 + ch), 0x30);
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 2, kHalfBar, 0, kChordLow);
        Line(score, 14, kHalfBar, 0, kPad);
        Line(score, 15, kHalfBar, 0, kChordHigh);
        RhythmDrums(score);
        Play(v, score, {lead.AsPart(), bass.AsPart(), chord.AsPart(), pad.AsPart(), high.AsPart(),
                        RhythmPart([](VgmWriter& w, std::uint8_t d) { w.Opl3(0, 0xBD, d); })}, leadIn);
        demos.push_back({"opl3", v, score});
    }
    {  // Neo Geo: the YM2610's FM channels 1, 2 and 4 (port 1), which play on MIDI channels
       // 0-2, SSG A and B, and the ADPCM-A's kick and snare.
        VgmWriter v;
        v.Ym2610(kOpnbClock);
        const auto write = [](VgmWriter& w, int port, std::uint8_t reg, std::uint8_t data) { w.Opnb(port, reg, data); };
        const OpnChannel lead{write, kOpnbClock, 144, 1, 0}, bass{write, kOpnbClock, 144, 2, 1}, pad{write, kOpnbClock, 144, 4, 2};
        for (const OpnChannel& c : {lead, bass, pad}) c.Voice(v);
        const auto mixer = std::make_shared<std::uint8_t>(0x3F);
        const auto ssg = [](VgmWriter& w, std::uint8_t reg, std::uint8_t data) { w.Opnb(0, reg, data); };
        v.Opnb(0, 7, *mixer);
        AdpcmASamples(v);
        std::vector<ScoreNote> score;
        Line(score, 0, kEighth, 0, kLead);
        Line(score, 1, kHalfBar, 0, kBass);
        Line(score, 2, kHalfBar, 0, kPad);
        Line(score, 10, kHalfBar, 5, kChordLow);
        Line(score, 11, kHalfBar, 5, kChordHigh);
        for (unsigned beat = 0; beat < 8; ++beat) score.push_back({kPercussion, beat * 2 * kEighth, 1, beat % 2 == 0 ? 36 : 38});
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SsgPart(ssg, kOpnbClock / 4, 0, mixer),
                        SsgPart(ssg, kOpnbClock / 4, 1, mixer), AdpcmAPart()}, leadIn);
        demos.push_back({"neogeo", v, score});
    }
    {  // Arcade board: a YM2151 at 3579545 Hz, five FM channels.
        VgmWriter v;
        v.Ym2151(kArcadeClock);
        const std::vector<OpmNote> notes = ArcadeNotes();
        PlayOpm(v, kArcadeVoices, notes, leadIn);
        std::vector<ScoreNote> score;
        for (const OpmNote& n : notes) score.push_back(n.note);
        demos.push_back({"arcade", v, score, true});
    }
    return demos;
}

}  // namespace regmidi
