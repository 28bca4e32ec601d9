// The Game Boy decoder alone against plain channel records: pitch by the frequency and
// the clock, triggers and the DAC-off rule, the length counters, envelopes and the sweep
// run by the frame sequencer, the wave level, pan from NR51 and the power switch.
#include <gtest/gtest.h>


#include "ChipBench.h"
#include "engine/HeardPitch.h"
#include "engine/chips/GameBoy.h"

namespace regmidi::test {
namespace {

// 2^22 Hz. The test formulas follow from it: a pulse runs at clock / 32 / (2048 - x), which is
// 131072 / (2048 - x), and the wave at half that, 65536 / (2048 - x).
constexpr std::uint32_t kDmg = 4194304;
// Output channels for the four sound generators, in hardware order. The same numbers are bit
// positions in gb.written, so a write to the wave channel shows up as 1u << 12.
constexpr int kPulse1 = 10, kPulse2 = 11, kWave = 12, kNoise = 13;

using Gb = ChipBench<TGameBoyDecoder>;

// A register write (0xFF10-0xFF3F), or with reg kFrame, one frame's end.
struct Step {
    // The full address, such as 0xFF14. Play turns it into the decoder's offset.
    int reg;
    int data;
};
// Negative, so it cannot collide with a register address.
constexpr int kFrame = -1;
constexpr Step Frame{kFrame, 0};

// Runs the steps strictly in order. Order matters because a volume or length has to be in place
// before the trigger that uses it, and a Frame lets the envelope, length and sweep advance with
// whatever was written so far.
void Play(Gb& gb, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (s.reg == kFrame) {
            gb.Frames(1);
        } else {
            // The decoder takes offsets from 0xFF10. Tests that call gb.Write directly use that
            // form: 0x03 and 0x04 are pulse 1's frequency low and high bytes, 0x12 is NR43 and
            // 0x15 is NR51.
            gb.Write(static_cast<std::uint8_t>(s.reg - 0xFF10), static_cast<std::uint8_t>(s.data));
        }
    }
}

void PlayFrames(Gb& gb, int frames) { gb.Frames(frames); }

// Pulse 1 triggered at A4 (x = 1750), volume 15 held, no length.
const std::vector<Step> kPulseA4{{0xFF12, 0xF0}, {0xFF11, 0x80}, {0xFF13, 0xD6}, {0xFF14, 0x86}};

TEST(GameBoy, TheA4OfEachChannel) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int channel;
        int note;
        int program;
    };
    // The 11-bit x is the low register plus the low three bits of the high one, whose bit 7 is the
    // trigger. For pulse 1, 0xD6 and 0x86 give 214 + 6 * 256 = 1750, and 131072 / 298 = 439.8 Hz.
    // Pitches outside the playable range still sound, held at note 15 or 110: the slow noise is
    // 4194304 / (112 * 8192) / 127, about 0.04 Hz, and yields 15.
    const Case cases[] = {
        {"pulse 1, x = 1750: 439.8 Hz", kPulseA4, kPulse1, 69, 80},
        {"pulse 2, x = 1750", {{0xFF17, 0xF0}, {0xFF18, 0xD6}, {0xFF19, 0x86}}, kPulse2, 69, 80},
        {"wave, x = 1899: 439.8 Hz", {{0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x6B}, {0xFF1E, 0x87}}, kWave, 69, 80},
        {"pulse at x = 2047: 131 kHz, the range's top", {{0xFF12, 0xF0}, {0xFF13, 0xFF}, {0xFF14, 0x87}}, kPulse1, 110, 80},
        {"wave at x = 0: 32 Hz", {{0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1D, 0x00}, {0xFF1E, 0x80}}, kWave, 24, 80},
        {"noise, 7-bit LFSR at s = 13, r = 7: far below the range, its bottom",
         {{0xFF21, 0xF0}, {0xFF22, 0xDF}, {0xFF23, 0x80}}, kNoise, 15, 122},
        {"noise at s = 0, r = 0: 524 kHz, the range's top", {{0xFF21, 0xF0}, {0xFF22, 0x00}, {0xFF23, 0x80}}, kNoise, 110,
         122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gb gb(kDmg);
        Play(gb, c.steps);
        EXPECT_TRUE(gb.Sounding(c.channel));
        EXPECT_EQ(NoteOfChannel(gb.Channel(c.channel)), c.note);
        EXPECT_TRUE(gb.Channel(c.channel).Retrigger) << "a trigger starts a note";
        EXPECT_EQ(gb.Channel(c.channel).Program, c.program);
        EXPECT_TRUE(gb.Channel(c.channel).ProgramPending);
        EXPECT_EQ(gb.Channel(c.channel).Pan, 64) << "every output on until NR51 is written";
        // Equality, not a bit test: playing one generator must leave the other channels unwritten.
        EXPECT_EQ(gb.written, 1u << c.channel);
    }
}

TEST(GameBoy, PitchSweepsAgainstTheFormula) {
    Gb gb(kDmg);
    // Start the pulse, wave and noise once at a held volume. The loops below then write
    // frequencies without bit 7, so they test pitch changes inside a running note rather than
    // fresh triggers.
    Play(gb, {{0xFF12, 0xF0}, {0xFF14, 0x80}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x80}, {0xFF21, 0xF0},
              {0xFF23, 0x80}});
    for (int x = 0; x <= 2047; ++x) {
        // x >> 8 is at most 7, so the trigger and length-enable bits stay clear. The new x is
        // complete after both halves are written, which is why the checks come after the pair.
        Play(gb, {{0xFF13, x & 0xFF}, {0xFF14, x >> 8}, {0xFF1D, x & 0xFF}, {0xFF1E, x >> 8}});
        EXPECT_TRUE(MatchesReference(NoteOfChannel(gb.Channel(kPulse1)), 131072.0 / (2048 - x))) << "pulse x " << x;
        EXPECT_TRUE(MatchesReference(NoteOfChannel(gb.Channel(kWave)), 65536.0 / (2048 - x))) << "wave x " << x;
        EXPECT_TRUE(ExactPitchIs(gb.Channel(kPulse1).Pitch, 131072.0 / (2048 - x))) << "pulse x " << x;
        EXPECT_TRUE(ExactPitchIs(gb.Channel(kWave).Pitch, 65536.0 / (2048 - x))) << "wave x " << x;
    }
    // Stops at 0xDF because shifts 14 and 15 give no clock; they are tested separately below.
    for (int nr43 = 0; nr43 < 0xE0; ++nr43) {
        gb.Write(0x12, static_cast<std::uint8_t>(nr43));
        const int r = nr43 & 7, s = nr43 >> 4;
        // Divider code 0 counts as one half, hence 8 instead of 16 * r. For NR43 = 0x44, r = 4 and
        // s = 4 give 4194304 / (64 * 16) = 4096 Hz. With bit 3 set the 7-bit register repeats
        // after 127 steps, so 0x4C is heard at 4096 / 127, about 32 Hz.
        const double lfsr = kDmg / ((r == 0 ? 8.0 : 16.0 * r) * std::exp2(s));
        EXPECT_TRUE(MatchesReference(NoteOfChannel(gb.Channel(kNoise)), (nr43 & 8) != 0 ? lfsr / 127 : lfsr)) << "NR43 " << nr43;
        EXPECT_TRUE(ExactPitchIs(gb.Channel(kNoise).Pitch, (nr43 & 8) != 0 ? lfsr / 127 : lfsr)) << "NR43 " << nr43;
        EXPECT_TRUE(gb.Sounding(kNoise));
    }
    // No trigger comes in between, so the write to NR43 has to silence the running noise by
    // itself.
    for (const int stopped : {0xE0, 0xF7}) {
        gb.Write(0x12, static_cast<std::uint8_t>(stopped));
        EXPECT_FALSE(gb.Sounding(kNoise)) << "s = 14, 15 stop the noise";
    }
}

TEST(GameBoy, WhatStartsAndEndsANote) {
    struct Case {
        const char* name;
        // Set where a case is about changing or ending a note that already sounds; otherwise the
        // steps start from a fresh decoder.
        bool afterA4;  // the steps follow pulse 1's A4
        std::vector<Step> steps;
        int channel;
        bool sounding;
        int level;  // -1: any
    };
    // Levels are not proportional to volume: 1, 8, 9, 11 and 15 give 31, 87, 95, 111 and 127. The
    // envelope steps 64 times a second against 60 frames, so 14 frames hold 14 steps (15 falls to
    // 1) but 15 frames hold 16, enough to reach 0. The trigger's sweep check fails on x = 1400,
    // since 1400 + 700 passes 2047. The slower sweep goes 1280, 1600, 2000 and then 2500, which is
    // too high. A fresh decoder has all outputs on, whereas a power cycle leaves NR51 at 0.
    const Case cases[] = {
        {"volume 15: full level", true, {}, kPulse1, true, 127},
        {"a trigger with the DAC off starts nothing", false, {{0xFF12, 0x00}, {0xFF13, 0xD6}, {0xFF14, 0x86}}, kPulse1,
         false, -1},
        {"volume 0 going up: the DAC is on, but silent", false, {{0xFF12, 0x08}, {0xFF14, 0x86}}, kPulse1, false, 0},
        {"until the envelope raises it", false, {{0xFF12, 0x09}, {0xFF14, 0x86}, Frame}, kPulse1, true, 31},
        {"turning the DAC off ends the note at once", true, {{0xFF12, 0x00}}, kPulse1, false, -1},
        {"turning it on again does not restart it", true, {{0xFF12, 0x00}, {0xFF12, 0xF0}}, kPulse1, false, -1},
        {"a new volume waits for the trigger", true, {{0xFF12, 0x80}}, kPulse1, true, 127},
        {"and takes effect with it", true, {{0xFF12, 0x80}, {0xFF14, 0x86}}, kPulse1, true, 87},
        {"so does a new envelope: 15 held", true, {{0xFF12, 0xF1}, Frame, Frame, Frame, Frame}, kPulse1, true, 127},
        {"15 falling after the trigger: 11 in four frames", true, {{0xFF12, 0xF1}, {0xFF14, 0x86}, Frame, Frame, Frame, Frame},
         kPulse1, true, 111},
        {"the wave's DAC off", false, {{0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x87}, {0xFF1A, 0x00}}, kWave, false, -1},
        {"the wave's trigger with its DAC off", false, {{0xFF1C, 0x20}, {0xFF1E, 0x87}}, kWave, false, -1},
        {"wave level 50 %", false, {{0xFF1A, 0x80}, {0xFF1C, 0x40}, {0xFF1E, 0x87}}, kWave, true, 87},
        {"wave level 25 %", false, {{0xFF1A, 0x80}, {0xFF1C, 0x60}, {0xFF1E, 0x87}}, kWave, true, 55},
        {"wave level mute", false, {{0xFF1A, 0x80}, {0xFF1C, 0x00}, {0xFF1E, 0x87}}, kWave, false, 0},
        {"L = 63: one length tick, over in a frame", true, {{0xFF11, 0x3F}, {0xFF14, 0xC6}, Frame}, kPulse1, false, -1},
        {"without the length enable it holds", true,
         {{0xFF11, 0x3F}, {0xFF14, 0x86}, Frame, Frame, Frame}, kPulse1, true, 127},
        {"the envelope down from 15, a step each 1/64 s: 1 after 14 frames", true,
         {{0xFF12, 0xF1}, {0xFF14, 0x86}, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame,
          Frame, Frame, Frame},
         kPulse1, true, 31},
        {"0 after 15: the note ends", true,
         {{0xFF12, 0xF1}, {0xFF14, 0x86}, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame,
          Frame, Frame, Frame, Frame},
         kPulse1, false, 0},
        {"period 0 holds the volume", true, {Frame, Frame, Frame, Frame, Frame, Frame, Frame, Frame}, kPulse1, true, 127},
        {"the sweep's overflow check at the trigger", false,
         {{0xFF10, 0x01}, {0xFF12, 0xF0}, {0xFF13, 0x78}, {0xFF14, 0x85}}, kPulse1, false, -1},
        {"the sweep up past 2047 in the second frame", false,
         {{0xFF10, 0x12}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}, Frame, Frame}, kPulse1, false, -1},
        {"NR51: left only", true, {{0xFF25, 0x10}}, kPulse1, true, 127},
        {"NR51: neither side is not heard", true, {{0xFF25, 0xEE}}, kPulse1, false, -1},
        {"power off silences", true, {{0xFF26, 0x00}}, kPulse1, false, -1},
        {"and ignores the writes", true, {{0xFF26, 0x00}, {0xFF12, 0xF0}, {0xFF14, 0x86}}, kPulse1, false, -1},
        {"power on clears NR51: not heard", true, {{0xFF26, 0x00}, {0xFF26, 0x80}, {0xFF12, 0xF0}, {0xFF14, 0x86}},
         kPulse1, false, -1},
        {"until it is written again", true,
         {{0xFF26, 0x00}, {0xFF26, 0x80}, {0xFF12, 0xF0}, {0xFF14, 0x86}, {0xFF25, 0x01}}, kPulse1, true, 127},
        {"the noise decays as the pulse does: 10 to 9 in a frame", false,
         {{0xFF21, 0xA1}, {0xFF22, 0x44}, {0xFF23, 0x80}, Frame}, kNoise, true, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gb gb(kDmg);
        if (c.afterA4) Play(gb, kPulseA4);
        Play(gb, c.steps);
        EXPECT_EQ(gb.Sounding(c.channel), c.sounding);
        if (c.level >= 0) {
            EXPECT_EQ(gb.Channel(c.channel).Level, c.level);
        }
    }
}

TEST(GameBoy, LengthsRunOutAtTheirRate) {
    // 256 length ticks a second: L = 0 gives 64 ticks (15 frames), the wave's 256 (60).
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int channel;
        // Counted from the end of the steps, so frames already played inside them are not
        // included.
        int frames;
    };
    // A frame holds about 4.27 length ticks. Fourteen frames make 59, short of 64, and the
    // fifteenth reaches it. In the retrigger case 4 frames have passed in the steps and 4 remain,
    // 8 in all for 32 ticks; a reload would have made it last longer.
    const Case cases[] = {
        {"pulse, 64 ticks", {{0xFF12, 0xF0}, {0xFF11, 0x00}, {0xFF14, 0xC6}}, kPulse1, 15},
        {"noise, 64 ticks", {{0xFF21, 0xF0}, {0xFF20, 0x00}, {0xFF23, 0xC0}}, kNoise, 15},
        {"wave, 256 ticks", {{0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1B, 0x00}, {0xFF1E, 0xC7}}, kWave, 60},
        {"pulse, L = 32: 32 ticks", {{0xFF12, 0xF0}, {0xFF11, 0x20}, {0xFF14, 0xC6}}, kPulse1, 8},
        {"a trigger does not reload a length still running: 32 ticks from the first",
         {{0xFF12, 0xF0}, {0xFF11, 0x20}, {0xFF14, 0xC6}, Frame, Frame, Frame, Frame, {0xFF14, 0xC6}}, kPulse1, 4},
        {"a trigger after it ran out gives the full 64",
         {{0xFF12, 0xF0}, {0xFF11, 0x3F}, {0xFF14, 0xC6}, Frame, {0xFF14, 0xC6}}, kPulse1, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gb gb(kDmg);
        Play(gb, c.steps);
        // Checking on both sides of the last frame catches a length that ends too early as well as
        // one that ends too late.
        PlayFrames(gb, c.frames - 1);
        EXPECT_TRUE(gb.Sounding(c.channel)) << "a frame before the end";
        PlayFrames(gb, 1);
        EXPECT_FALSE(gb.Sounding(c.channel)) << "at the end";
    }
}

TEST(GameBoy, TheSweepMovesThePitch) {
    // Period 1 (1/128 s), shift 2, up from x = 1024: 1280, 1600 in the first frame.
    Gb up(kDmg);
    Play(up, {{0xFF10, 0x12}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}});
    EXPECT_EQ(NoteOfChannel(up.Channel(kPulse1)), 48) << "x = 1024: 128 Hz";
    // Clears the flags left by the trigger. Otherwise its Retrigger would still be set and the
    // check after the frame could not tell whether the sweep had asked for a restart.
    up.Flushed();
    up.Frames(1);
    EXPECT_EQ(NoteOfChannel(up.Channel(kPulse1)), 62) << "x = 1600: 292.6 Hz";
    EXPECT_TRUE(up.Sounding(kPulse1));
    EXPECT_FALSE(up.Channel(kPulse1).Retrigger) << "the pitch change makes the new note";

    // Down by x >> 1: 512, 256.
    Gb down(kDmg);
    // Bit 3 of 0x19 makes the sweep subtract, with period 1 and shift 1.
    Play(down, {{0xFF10, 0x19}, {0xFF12, 0xF0}, {0xFF13, 0x00}, {0xFF14, 0x84}, Frame});
    EXPECT_EQ(NoteOfChannel(down.Channel(kPulse1)), 38) << "x = 256: 73.1 Hz";
    EXPECT_TRUE(down.Sounding(kPulse1));

    // Retriggering and pitch writes within a note.
    Gb gb(kDmg);
    Play(gb, kPulseA4);
    gb.Flushed();
    gb.Frames(1);
    EXPECT_EQ(gb.written, 0) << "a steady note writes nothing at the frame's end";
    // The same high frequency bits with the trigger bit set: the pitch does not change, so
    // Retrigger is what marks the new note.
    gb.Write(0x04, 0x86);
    EXPECT_TRUE(gb.Channel(kPulse1).Retrigger);
    EXPECT_FALSE(gb.Channel(kPulse1).ProgramPending) << "the program is set once";
    gb.Flushed();
    // Writes the low byte alone. The high bits stay at 6 from the earlier write, giving 6 * 256 +
    // 235 = 1771.
    gb.Write(0x03, 0xEB);  // x = 1771: 473.2 Hz
    EXPECT_EQ(NoteOfChannel(gb.Channel(kPulse1)), 70);
    EXPECT_FALSE(gb.Channel(kPulse1).Retrigger);
}

TEST(GameBoy, PanFromNr51) {
    Gb gb(kDmg);
    Play(gb, kPulseA4);
    // The remaining channels must be triggered too, since the Sounding checks below are meant to
    // depend on NR51 alone.
    Play(gb, {{0xFF17, 0xF0}, {0xFF19, 0x86}, {0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x87}, {0xFF21, 0xF0},
              {0xFF23, 0x80}});
    // Channel n goes left with bit n + 3, right with bit n - 1 (n = 1..4).
    gb.Write(0x15, 0b1001'0110);
    EXPECT_EQ(gb.Channel(kPulse1).Pan, 0) << "left only";
    EXPECT_EQ(gb.Channel(kPulse2).Pan, 127) << "right only";
    EXPECT_EQ(gb.Channel(kWave).Pan, 127);
    EXPECT_EQ(gb.Channel(kNoise).Pan, 0);
    // Bit 5 sends pulse 2 left, and bits 0 and 1 send pulses 1 and 2 right. Wave and noise have no
    // bit set.
    gb.Write(0x15, 0b0010'0011);
    EXPECT_EQ(gb.Channel(kPulse1).Pan, 127);
    EXPECT_EQ(gb.Channel(kPulse2).Pan, 64) << "both sides";
    EXPECT_FALSE(gb.Sounding(kWave)) << "neither side";
    EXPECT_FALSE(gb.Sounding(kNoise));
    // Losing both sides mutes a channel without ending its note, unlike switching its DAC off, so
    // restoring the bits is enough to hear it again.
    gb.Write(0x15, 0xFF);
    EXPECT_TRUE(gb.Sounding(kWave)) << "heard again without a trigger";
}

TEST(GameBoy, UnplayedChannels) {
    // The list gives each generator's output channel; -1 leaves the wave without one.
    Gb gb(kDmg, {10, 11, -1, 13});
    // Covers a trigger, a frame's end and an NR51 write, which concerns all four generators at
    // once. None of them may touch channel 12.
    Play(gb, {{0xFF1A, 0x80}, {0xFF1C, 0x20}, {0xFF1E, 0x87}, Frame, {0xFF25, 0x00}});
    EXPECT_EQ(gb.Channel(12), TChannelState{});
    // The shift binds tighter than &, so this tests bit 12 of written.
    EXPECT_EQ(gb.written & 1u << 12, 0u);
}

}  // namespace
}  // namespace regmidi::test
