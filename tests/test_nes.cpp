// The NES APU decoder alone against plain channel records: pitch by the timer and the
// clock, triggers, the length counter and its halt, constant volume and the envelope, the
// sweep and its muting, the triangle's linear counter, the frame counter's rates, and the
// DMC's samples as drum hits.
#include <gtest/gtest.h>


#include <string>

#include "ChipBench.h"
#include "Language.h"
#include "engine/Fields.h"
#include "engine/HeardPitch.h"
#include "engine/chips/NesApu.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

// CPU clocks in Hz; the expected pitches are these divided by the length of a wave in cycles.
constexpr std::uint32_t kNtsc = 1789772, kPal = 1662607;
constexpr int kPulse1 = 10, kPulse2 = 11, kTriangle = 12, kNoise = 13;

using Nes = ChipBench<TNesApuDecoder>;

// A register write, or with reg kFrame, one frame's end.
struct Step {
    int reg;  // CPU address $4000-$407F, or kFrame
    int data;
};
constexpr int kFrame = -1;
constexpr Step Frame{kFrame, 0};

// Carries out the steps strictly in order, which matters because an enable bit must precede its
// length load. The bench's Write takes the register as an offset from $4000, so $4015 is passed as
// 0x15.
void Play(Nes& nes, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (s.reg == kFrame) {
            nes.Frames(1);
        } else {
            nes.Write(static_cast<std::uint8_t>(s.reg - 0x4000), static_cast<std::uint8_t>(s.data));
        }
    }
}

// Pulse 1 sounding A4 (t = 253) at constant volume 15, length halted.
const std::vector<Step> kPulseA4{{0x4015, 0x0F}, {0x4000, 0x3F}, {0x4001, 0x08}, {0x4002, 0xFD}, {0x4003, 0x00}};

TEST(NesApu, TheA4OfEachChannel) {
    struct Case {
        const char* name;
        std::uint32_t clock;
        std::vector<Step> steps;
        int channel;
        int note;
        int program;
    };
    // A pulse repeats every 16 * (t + 1) CPU cycles and the triangle every 32 * (t + 1), so t =
    // 253 and t = 126 both give 4064 cycles: 1789772 / 4064 = 440.4 Hz. The short noise repeats
    // after 93 steps: 202 * 93 = 18786 cycles, 95.3 Hz. Pitches beyond the range come out as its
    // end notes, 15 and 110.
    const Case cases[] = {
        {"pulse 1, t = 253: 440.4 Hz", kNtsc, kPulseA4, kPulse1, 69, 80},
        {"pulse 2, t = 253", kNtsc, {{0x4015, 0x0F}, {0x4004, 0x3F}, {0x4005, 0x08}, {0x4006, 0xFD}, {0x4007, 0x00}},
         kPulse2, 69, 80},
        {"triangle, t = 126: 440.4 Hz", kNtsc, {{0x4015, 0x0F}, {0x4008, 0xFF}, {0x400A, 0x7E}, {0x400B, 0x00}},
         kTriangle, 69, 38},
        {"PAL pulse, t = 235: 440.3 Hz", kPal, {{0x4015, 0x0F}, {0x4000, 0x3F}, {0x4001, 0x08}, {0x4002, 0xEB}, {0x4003, 0x00}},
         kPulse1, 69, 80},
        {"noise at period 4: far above the range, its top", kNtsc, {{0x4015, 0x0F}, {0x400C, 0x3F}, {0x400E, 0x00}, {0x400F, 0x00}},
         kNoise, 110, 122},
        {"the short noise at index 8 (202): 95.3 Hz", kNtsc, {{0x4015, 0x0F}, {0x400C, 0x3F}, {0x400E, 0x88}, {0x400F, 0x00}},
         kNoise, 43, 122},
        {"the short noise at index 15: 4.7 Hz, the range's bottom", kNtsc,
         {{0x4015, 0x0F}, {0x400C, 0x3F}, {0x400E, 0x8F}, {0x400F, 0x00}}, kNoise, 15, 122},
        {"triangle at t = 2: 18.6 kHz, the range's top", kNtsc, {{0x4015, 0x0F}, {0x4008, 0xFF}, {0x400A, 0x02}, {0x400B, 0x00}},
         kTriangle, 110, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nes nes(c.clock);
        Play(nes, c.steps);
        EXPECT_TRUE(nes.Sounding(c.channel));
        EXPECT_EQ(NoteOfChannel(nes.Channel(c.channel)), c.note);
        EXPECT_TRUE(nes.Channel(c.channel).Retrigger) << "a length load starts a note";
        EXPECT_EQ(nes.Channel(c.channel).Program, c.program);
        EXPECT_TRUE(nes.Channel(c.channel).ProgramPending);
        EXPECT_EQ(nes.Channel(c.channel).Pan, 64);
        EXPECT_EQ(nes.written, 1u << c.channel) << "only the channel that sounds is written";
    }
}

TEST(NesApu, PitchSweepsAgainstTheFormula) {
    for (const std::uint32_t clock : {kNtsc, kPal}) {
        Nes nes(clock);
        // Constant volume and the halt bits keep the three channels sounding throughout, and 0x08
        // in $4001 keeps the sweep from muting the pulse at high t.
        Play(nes, {{0x4015, 0x0F}, {0x4000, 0x3F}, {0x4001, 0x08}, {0x4008, 0xFF}, {0x400C, 0x3F}});
        // A pulse timer below 8 is muted, so the run begins there; 0x7FF is the largest value of
        // the 11-bit timer.
        for (int t = 8; t <= 0x7FF; ++t) {
            nes.Write(0x02, static_cast<std::uint8_t>(t & 0xFF));
            // The high byte also loads the length counter, with index 0, since t >> 8 stays within
            // 3 bits.
            nes.Write(0x03, static_cast<std::uint8_t>(t >> 8));
            nes.Write(0x0A, static_cast<std::uint8_t>(t & 0xFF));
            nes.Write(0x0B, static_cast<std::uint8_t>(t >> 8));
            EXPECT_TRUE(MatchesReference(NoteOfChannel(nes.Channel(kPulse1)), clock / (16.0 * (t + 1)))) << "pulse t " << t;
            EXPECT_TRUE(MatchesReference(NoteOfChannel(nes.Channel(kTriangle)), clock / (32.0 * (t + 1)))) << "triangle t " << t;
            EXPECT_TRUE(ExactPitchIs(nes.Channel(kPulse1).Pitch, clock / (16.0 * (t + 1)))) << "pulse t " << t;
            EXPECT_TRUE(ExactPitchIs(nes.Channel(kTriangle).Pitch, clock / (32.0 * (t + 1)))) << "triangle t " << t;
        }
        // The noise periods in CPU cycles, as the data sheet lists them.
        const std::array<int, 16> ntsc{4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068};
        const std::array<int, 16> pal{4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778};
        // Bit 7 of $400E selects the short noise, whose pattern repeats every 93 steps, so its
        // pitch is the clock divided by 93 periods; without it the step rate itself stands for the
        // pitch.
        for (int mode = 0; mode < 2; ++mode) {
            for (int index = 0; index < 16; ++index) {
                nes.Write(0x0E, static_cast<std::uint8_t>(mode << 7 | index));
                nes.Write(0x0F, 0x08);
                const double period = (clock == kPal ? pal : ntsc)[static_cast<std::size_t>(index)] * (mode == 1 ? 93.0 : 1.0);
                EXPECT_TRUE(MatchesReference(NoteOfChannel(nes.Channel(kNoise)), clock / period)) << "noise " << mode << "/" << index;
                EXPECT_TRUE(ExactPitchIs(nes.Channel(kNoise).Pitch, clock / period)) << "noise " << mode << "/" << index;
                EXPECT_TRUE(nes.Sounding(kNoise));
            }
        }
    }
}

// Bits in $4000 that the rows rely on: 0x20 halts the length counter and loops the envelope, 0x10
// makes the low four bits a constant volume instead of the envelope's period. The top five bits of
// $4003 are the length index, so 0x18 is index 3. A frame brings two half frames for length and
// sweep and four quarter frames for envelope and linear counter.
TEST(NesApu, WhatStartsAndEndsANote) {
    struct Case {
        const char* name;
        bool afterA4;  // the steps follow pulse 1's A4
        std::vector<Step> steps;
        int channel;
        bool sounding;
        int level;  // -1: any
    };
    // In the envelope rows the first quarter frame loads 15 and later ones step down, so with
    // period 0 one frame ends at 12, three at 4 and four at 0; looping, quarter frame 17 is back
    // at 15 and 20 at 12. With $4001 = 0 the sweep's target is t + t, so t = 0x4FD gives 0x9FA,
    // beyond 0x7FF. The sweep 0x81 reaches 1917 in the third frame, and its next target, 2875, is
    // too large. With R = 8 the first quarter frame loads the linear counter and the ninth brings
    // it to 0.
    const Case cases[] = {
        {"constant volume 15: full level", true, {}, kPulse1, true, 127},
        {"constant volume 8: the PSG's level of amplitude 8", true, {{0x4000, 0x38}}, kPulse1, true, 87},
        {"constant volume 0 is silence", true, {{0x4000, 0x30}}, kPulse1, false, 0},
        {"volume back from 0 sounds again", true, {{0x4000, 0x30}, Frame, {0x4000, 0x35}}, kPulse1, true, 63},
        {"a length load while the channel is disabled is lost", false,
         {{0x4015, 0x00}, {0x4000, 0x3F}, {0x4002, 0xFD}, {0x4003, 0x00}}, kPulse1, false, -1},
        {"clearing the enable bit silences", true, {{0x4015, 0x0E}}, kPulse1, false, -1},
        {"setting it again does not: the length counter was cleared", true, {{0x4015, 0x0E}, {0x4015, 0x0F}}, kPulse1, false, -1},
        {"the halt bit holds the length through 10 frames", true,
         {{0x4003, 0x18}, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame}, kPulse1, true, 127},
        {"without halt, length index 3 (2 half frames) ends in one frame", true, {{0x4000, 0x1F}, {0x4003, 0x18}, Frame},
         kPulse1, false, -1},
        {"length index 0 (10 half frames) still sounds after 4 frames", true,
         {{0x4000, 0x1F}, {0x4003, 0x00}, Frame, Frame, Frame, Frame}, kPulse1, true, 127},
        {"and ends in the fifth", true, {{0x4000, 0x1F}, {0x4003, 0x00}, Frame, Frame, Frame, Frame, Frame}, kPulse1, false, -1},
        {"the envelope starts at 15", true, {{0x4000, 0x00}, {0x4003, 0x08}}, kPulse1, true, 127},
        {"period 0 drops one step a quarter frame: 12 after a frame", true, {{0x4000, 0x00}, {0x4003, 0x08}, Frame}, kPulse1,
         true, 119},
        {"4 after three frames", true, {{0x4000, 0x00}, {0x4003, 0x08}, Frame, Frame, Frame}, kPulse1, true, 55},
        {"0 after four: the note ends", true, {{0x4000, 0x00}, {0x4003, 0x08}, Frame, Frame, Frame, Frame}, kPulse1, false, 0},
        {"with halt set it loops back to 15: 12 after five frames", true,
         {{0x4000, 0x20}, {0x4003, 0x08}, Frame, Frame, Frame, Frame, Frame}, kPulse1, true, 119},
        {"period 3 steps every 4 quarter frames: 12 after four frames", true,
         {{0x4000, 0x03}, {0x4003, 0x08}, Frame, Frame, Frame, Frame}, kPulse1, true, 119},
        {"the sweep's target mutes t >= 0x400 even with the sweep off", true, {{0x4001, 0x00}, {0x4003, 0x04}}, kPulse1, false, -1},
        {"$4001 = 0x08 (negate) lifts the muting", true, {{0x4001, 0x00}, {0x4003, 0x04}, {0x4001, 0x08}}, kPulse1, true, 127},
        {"t below 8 mutes", true, {{0x4002, 0x07}}, kPulse1, false, -1},
        {"a sweep up past 0x7FF mutes in three frames", true, {{0x4001, 0x81}, Frame, Frame, Frame}, kPulse1, false, -1},
        {"the triangle sounds at full level", false,
         {{0x4015, 0x0F}, {0x4008, 0x08}, {0x400A, 0x7E}, {0x400B, 0x08}}, kTriangle, true, 127},
        {"control 0, R = 8: the linear counter lasts two frames", false,
         {{0x4015, 0x0F}, {0x4008, 0x08}, {0x400A, 0x7E}, {0x400B, 0x08}, Frame, Frame}, kTriangle, true, 127},
        {"and runs out in the third", false,
         {{0x4015, 0x0F}, {0x4008, 0x08}, {0x400A, 0x7E}, {0x400B, 0x08}, Frame, Frame, Frame}, kTriangle, false, -1},
        {"control 1 holds it", false,
         {{0x4015, 0x0F}, {0x4008, 0x88}, {0x400A, 0x7E}, {0x400B, 0x08}, Frame, Frame, Frame, Frame, Frame}, kTriangle,
         true, 127},
        {"R = 0 is silence", false, {{0x4015, 0x0F}, {0x4008, 0x80}, {0x400A, 0x7E}, {0x400B, 0x08}}, kTriangle, false, -1},
        {"a triangle timer below 2 is silence", false, {{0x4015, 0x0F}, {0x4008, 0xFF}, {0x400A, 0x01}, {0x400B, 0x00}}, kTriangle,
         false, -1},
        {"the noise's envelope at constant volume 4", false,
         {{0x4015, 0x0F}, {0x400C, 0x34}, {0x400E, 0x03}, {0x400F, 0x08}}, kNoise, true, 55},
        {"the noise's length counter", false,
         {{0x4015, 0x0F}, {0x400C, 0x1F}, {0x400E, 0x03}, {0x400F, 0x18}, Frame}, kNoise, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nes nes(kNtsc);
        // The note leaves $4015 at 0x0F and t at 253, which the rows that follow it change only in
        // part.
        if (c.afterA4) Play(nes, kPulseA4);
        Play(nes, c.steps);
        EXPECT_EQ(nes.Sounding(c.channel), c.sounding);
        if (c.level >= 0) {
            EXPECT_EQ(nes.Channel(c.channel).Level, c.level);
        }
    }
}

TEST(NesApu, TriggersAndPitchChangesStartNotes) {
    Nes nes(kNtsc);
    Play(nes, kPulseA4);
    // Takes the note's start out of the record first, so that the checks after the frame see just
    // what the frame adds.
    nes.Flushed();
    nes.Frames(1);
    EXPECT_FALSE(nes.Channel(kPulse1).Retrigger);
    EXPECT_EQ(nes.written, 0) << "a steady note writes nothing at the frame's end";

    nes.Write(0x03, 0x00);
    EXPECT_TRUE(nes.Channel(kPulse1).Retrigger) << "a length load at the same pitch is a new note";
    EXPECT_FALSE(nes.Channel(kPulse1).ProgramPending) << "the program is set once";
    // Clears the flag of the length load, or it would hide whether the timer writes below set it
    // again.
    nes.Flushed();

    // t = 252 is 442.1 Hz, still nearest to note 69, while t = 126 is 880.8 Hz.
    nes.Write(0x02, 0xFC);
    EXPECT_EQ(NoteOfChannel(nes.Channel(kPulse1)), 69) << "a timer change within the note";
    nes.Write(0x02, 0x7E);  // t = 126: an octave up
    EXPECT_EQ(NoteOfChannel(nes.Channel(kPulse1)), 81);
    EXPECT_FALSE(nes.Channel(kPulse1).Retrigger) << "the new note is the note number's change";

    // The sweep steps the pitch: up by t >> 1 twice a frame (P = 0), 253 -> 379 -> 568.
    Nes sweep(kNtsc);
    Play(sweep, kPulseA4);
    // Comes after the note, whose own $4001 value leaves the sweep off. 0x81 is enable, period 0
    // and a shift of 1.
    sweep.Write(0x01, 0x81);
    sweep.Frames(1);
    EXPECT_EQ(NoteOfChannel(sweep.Channel(kPulse1)), 55) << "t = 568: 196.6 Hz";
    EXPECT_TRUE(sweep.Sounding(kPulse1));

    // Negating, pulse 1 subtracts one more than pulse 2 (P = 1: one step in the frame).
    Nes negate(kNtsc);
    // 0x99 is enable, period 1, negate and a shift of 1. From t = 101 the two results lie on
    // either side of a rounding limit: t = 50 is 2193 Hz, note 97, and t = 51 is 2151 Hz, note 96,
    // so a difference of one timer step shows in the note.
    Play(negate, {{0x4015, 0x0F}, {0x4000, 0x3F}, {0x4004, 0x3F}, {0x4001, 0x99}, {0x4005, 0x99}, {0x4002, 101},
                  {0x4006, 101}, {0x4003, 0x08}, {0x4007, 0x08}, Frame});
    EXPECT_EQ(NoteOfChannel(negate.Channel(kPulse1)), 97) << "t = 101 - 50 - 1 = 50";
    EXPECT_EQ(NoteOfChannel(negate.Channel(kPulse2)), 96) << "t = 101 - 50 = 51";
}

TEST(NesApu, TheFrameCounterRunsAtItsRates) {
    // Length index 1 loads 254 half frames: 120 a second in 4-step mode on NTSC, 96 in
    // 5-step mode, 100 and 80 on PAL. The note must sound a frame before the length
    // runs out and be over a frame after.
    struct Case {
        const char* name;
        std::uint32_t clock;
        int mode;  // $4017
        double halfFramesPerSecond;
    };
    const Case cases[] = {
        {"NTSC, 4 steps", kNtsc, 0x00, 120},
        {"NTSC, 5 steps", kNtsc, 0x80, 96},
        {"PAL, 4 steps", kPal, 0x00, 100},
        {"PAL, 5 steps", kPal, 0x80, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nes nes(c.clock);
        // The mode goes first, because writing 0x80 clocks a half frame at once and would take one
        // from a length already loaded. 0x1F leaves the halt bit clear so that the length counts
        // down.
        Play(nes, {{0x4017, c.mode}, {0x4015, 0x0F}, {0x4000, 0x1F}, {0x4001, 0x08}, {0x4002, 0xFD}, {0x4003, 0x08}});
        // A bench frame is 1/60 s for PAL as well, so 254 half frames take 127 and 158.75 frames
        // on NTSC and 152.4 and 190.5 on PAL.
        const double frames = 254 / c.halfFramesPerSecond * 60;
        int sounded = 0;
        while (nes.Sounding(kPulse1) && sounded < 1000) {
            nes.Frames(1);
            ++sounded;
        }
        EXPECT_GE(sounded, static_cast<int>(frames) - 1);
        EXPECT_LE(sounded, static_cast<int>(frames) + 1);
    }

    // A header clock far beyond any NES's steps at most 32 times a frame (16 half
    // frames), not thousands: 254 half frames run out in the 16th frame.
    Nes fast(0x3FFFF900);
    Play(fast, {{0x4015, 0x0F}, {0x4000, 0x1F}, {0x4001, 0x08}, {0x4002, 0xFD}, {0x4003, 0x08}});
    int sounded = 0;
    while (fast.Sounding(kPulse1) && sounded < 1000) {
        fast.Frames(1);
        ++sounded;
    }
    // Fifteen frames use 240 of the 254 half frames, and the sixteenth the remaining 14.
    EXPECT_EQ(sounded, 16);

    // The 5-step write clocks a half frame at once: index 3 (2 half frames) has 1 left.
    Nes five(kNtsc);
    Play(five, {{0x4015, 0x0F}, {0x4000, 0x1F}, {0x4001, 0x08}, {0x4002, 0xFD}, {0x4003, 0x18}});
    five.Write(0x17, 0x80);
    EXPECT_TRUE(five.Sounding(kPulse1));
    five.Write(0x17, 0x80);
    EXPECT_FALSE(five.Sounding(kPulse1));
}

// $4012 gives the address as 0xC000 + 64 * value and $4013 the length as 16 * value + 1, so 0x01
// means address 0x00C040 in the one and 17 bytes in the other. A drum key belongs to the pair of
// address and length, and new pairs here take 36, 38 and 42 in the order they first play.
TEST(NesApu, DmcSamplesAreDrumHits) {
    Nes nes(kNtsc);
    // Rate 15 (54 cycles a bit): a one-byte sample is over within the frame.
    Play(nes, {{0x4010, 0x0F}, {0x4012, 0x01}, {0x4013, 0x00}, {0x4015, 0x10}});
    EXPECT_EQ(nes.TakeHits(), (std::vector<std::pair<int, int>>{{36, 100}}));
    // One byte lasts 8 * 54 = 432 cycles, far less than a frame. The frame lets it end, as setting
    // the bit during a sample starts nothing.
    nes.Frames(1);
    Play(nes, {{0x4012, 0x02}, {0x4015, 0x10}});
    EXPECT_EQ(nes.TakeHits(), (std::vector<std::pair<int, int>>{{38, 100}})) << "another address, another key";
    nes.Frames(1);
    Play(nes, {{0x4012, 0x01}, {0x4013, 0x01}, {0x4015, 0x10}});
    EXPECT_EQ(nes.TakeHits(), (std::vector<std::pair<int, int>>{{42, 100}})) << "another length, another sample";
    nes.Frames(1);
    Play(nes, {{0x4013, 0x00}, {0x4015, 0x10}});
    EXPECT_EQ(nes.TakeHits(), (std::vector<std::pair<int, int>>{{36, 100}})) << "the first sample again";
    EXPECT_EQ(nes.drums.SampleNames(), (std::vector<std::string>{"drum 36: sample at 0x00C040, 1 bytes",
                                                                  "drum 38: sample at 0x00C080, 1 bytes",
                                                                  "drum 42: sample at 0x00C040, 17 bytes"}));

    // Rate 0 (428 cycles a bit), 4081 bytes: 7.8 s. While it plays, setting the bit
    // again starts nothing; clearing it first restarts it.
    Nes slow(kNtsc);
    // 4081 bytes * 8 bits * 428 cycles = 13973344 cycles, which at the NTSC clock is 7.81 s or
    // about 468 frames.
    Play(slow, {{0x4010, 0x00}, {0x4012, 0x10}, {0x4013, 0xFF}, {0x4015, 0x10}, Frame});
    EXPECT_EQ(slow.TakeHits().size(), 1u);
    Play(slow, {Frame, Frame, {0x4015, 0x10}});
    EXPECT_TRUE(slow.TakeHits().empty());
    // This restart begins the time anew, so the frames below count from here: 460 are 7.67 s and
    // 470 are 7.83 s. The write between them must not restart the sample, or the last check would
    // fail.
    Play(slow, {{0x4015, 0x00}, {0x4015, 0x10}});
    EXPECT_EQ(slow.TakeHits().size(), 1u);
    slow.Frames(460);
    slow.Write(0x15, 0x10);
    EXPECT_TRUE(slow.TakeHits().empty()) << "7.7 s in, still playing";
    slow.Frames(10);
    slow.Write(0x15, 0x10);
    EXPECT_EQ(slow.TakeHits().size(), 1u) << "over after 7.8 s";

    // A looping sample plays until it is stopped.
    Nes loop(kNtsc);
    // Bit 0x40 of $4010 is the loop flag. The one hit is the start; the second setting of the bit
    // adds none because the sample still plays.
    Play(loop, {{0x4010, 0x4F}, {0x4015, 0x10}, Frame, Frame, Frame, {0x4015, 0x10}});
    EXPECT_EQ(loop.TakeHits().size(), 1u);
}

TEST(NesApu, UnplayedChannelsAndWhatIsLeftOut) {
    const ScopedLanguage english(TLanguage::English);
    // -1 leaves pulse 2 without a MIDI channel, and false leaves the samples without a drum
    // channel.
    Nes nes(kNtsc, {10, -1, 12, 13}, false);
    Play(nes, {{0x4015, 0x1F}, {0x4004, 0x3F}, {0x4005, 0x08}, {0x4006, 0xFD}, {0x4007, 0x00}, Frame});
    EXPECT_EQ(nes.written & 1u << 11, 0u) << "pulse 2 has no MIDI channel";
    EXPECT_EQ(nes.Channel(11), TChannelState{});
    Play(nes, {{0x4015, 0x00}, {0x4015, 0x10}, });
    // The FDS: $4088, $4089 and its wave RAM at $4040.
    for (const std::uint8_t reg : {0x28, 0x29, 0x40}) nes.Write(reg, 0x80);
    // 65 writes are enough to count as PCM, whereas the single one below passes as setting a
    // level.
    for (int i = 0; i < 65; ++i) nes.Write(0x11, static_cast<std::uint8_t>(i));
    std::vector<TLeftOut> out;
    nes.chip->LeftOut(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].What, "FDS");
    EXPECT_EQ(out[0].Writes, 3u);
    EXPECT_EQ(out[1].What, "DMC PCM through $4011");
    EXPECT_EQ(out[1].Writes, 65u);
    EXPECT_EQ(out[2].What, "DMC samples (no drum channel)");
    EXPECT_EQ(out[2].Writes, 2u);

    // A few $4011 writes set the resting level: nothing is left out.
    Nes quiet(kNtsc);
    quiet.Write(0x11, 0x00);
    out.clear();
    quiet.chip->LeftOut(out);
    EXPECT_TRUE(out.empty());
}

TEST(NesApu, TheVgmWriterWritesItsChipsCommands) {
    // Clocks at 0x80 (Game Boy) and 0x84 (NES APU); 0xB3 and 0xB4 with bit 7 of the
    // register for the second chip.
    const std::vector<std::uint8_t> bytes =
        VgmWriter().GameBoy(0x40000000u | 4194304).NesApu(0x80000000u | kNtsc).Gb(0x12, 0xF0).Gb2(0x12, 0xF1)
            .Nes(0x15, 0x0F).Nes2(0x15, 0x1F).End().Bytes();
    // The header takes 0x100 bytes; four commands of 3 bytes and the closing 0x66 make 13.
    ASSERT_EQ(bytes.size(), 0x100u + 13);
    EXPECT_EQ(ReadLe32(&bytes[0x80]), 0x40000000u | 4194304);
    EXPECT_EQ(ReadLe32(&bytes[0x84]), 0x80000000u | kNtsc);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 0x100, bytes.end()),
              (std::vector<std::uint8_t>{0xB3, 0x12, 0xF0, 0xB3, 0x92, 0xF1, 0xB4, 0x15, 0x0F, 0xB4, 0x95, 0x1F, 0x66}));
}

}  // namespace
}  // namespace regmidi::test
