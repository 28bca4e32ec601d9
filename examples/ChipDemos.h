// Example pieces for the VGM chips beside the YM2151 and the AY-3-8910, written with the
// VGM writer from a score: a Mega Drive (YM2612 and SN76489), a PC-88 (YM2203), a PC-98
// (YM2608), an MSX (AY-3-8910) and a Master System (SN76489). Each is four seconds of a lead, a bass and
// chords (and a noise drum on the SN76489), every note given as the MIDI note whose
// tempered pitch the chip's F-number or tone period is nearest to.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
inline void Play(VgmWriter& v, const std::vector<ScoreNote>& score, const std::vector<Part>& parts) {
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
        return {ch, [self](VgmWriter& v, int note) {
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
                    std::shared_ptr<std::uint8_t> mixer) {
    return {10 + ch,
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
inline Part SnTonePart(std::uint32_t clock, int ch) {
    return {10 + ch,
            [=](VgmWriter& v, int note) {
                const long period = std::lround(clock / (32 * Hz(note)));
                v.Sn(static_cast<std::uint8_t>(0x80 | ch << 5 | (period & 0x0F)));
                v.Sn(static_cast<std::uint8_t>(period >> 4 & 0x3F));
                v.Sn(static_cast<std::uint8_t>(0x90 | ch << 5 | 2));
            },
            [=](VgmWriter& v) { v.Sn(static_cast<std::uint8_t>(0x9F | ch << 5)); }};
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

}  // namespace demo

inline std::vector<ChipDemo> ChipDemos() {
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
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SnTonePart(kPsg, 0), SnTonePart(kPsg, 1), SnNoisePart()});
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
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SsgPart(ssg, kOpn / 2, 0, mixer), SsgPart(ssg, kOpn / 2, 1, mixer)});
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
        Play(v, score, {lead.AsPart(), bass.AsPart(), pad.AsPart(), SsgPart(ssg, kOpna / 4, 0, mixer), SsgPart(ssg, kOpna / 4, 1, mixer)});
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
        Play(v, score, {SsgPart(psg, kAy, 0, mixer), SsgPart(psg, kAy, 1, mixer), SsgPart(psg, kAy, 2, mixer)});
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
        Play(v, score, {SnTonePart(kPsg, 0), SnTonePart(kPsg, 1), SnTonePart(kPsg, 2), SnNoisePart()});
        demos.push_back({"mastersystem", v, score});
    }
    return demos;
}

}  // namespace regmidi
