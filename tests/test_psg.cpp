// The PSG register decoder and what its channels become in MIDI.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/RglChips.h"
#include "engine/HeardPitch.h"
#include "engine/rglUnit.h"
#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;
using test::ConvertEvents;
using test::Message;
using test::Settings;
using test::Messages;

const Bytes& kEnd = test::kEndOfTrack;

// GoogleTest builds a new fixture for each test, so the chip state in f never carries over between
// tests; inside one test, cases are kept apart by calling f.Reset() where that matters.
class PsgDecoder : public ::testing::Test {
protected:
    test::RglChips f;
    // PSG channels A, B and C are the records 10, 11 and 12. The reference is writable so that a
    // test can clear flags between two writes.
    TChannelState& Ch(int c) { return f.Clock.Cur[static_cast<std::size_t>(c)]; }
    // Splits a period over the fine and coarse registers, fine first: 796 is 0x31C, so 0x1C and
    // then 3. Each write is decoded at once, so between the two the channel holds the new fine
    // part with the old coarse part.
    void Period(int channel, int period) {
        f.WritePsgRegister(static_cast<std::uint8_t>(2 * channel), static_cast<std::uint8_t>(period & 0xFF));
        f.WritePsgRegister(static_cast<std::uint8_t>(2 * channel + 1), static_cast<std::uint8_t>(period >> 8));
    }
};

TEST_F(PsgDecoder, CoarseRegisterKeepsFourBits) {
    f.WritePsgRegister(0, 0x1C);
    f.WritePsgRegister(1, 0xF3);
    // 0xF3 loses its upper four bits, which leaves 3 x 256 + 28 = 796.
    EXPECT_EQ(Ch(10).KeyCode, 3);
    EXPECT_EQ(Ch(10).KeyFraction, 0x1C);
    EXPECT_EQ(f.Frequency, 1567839);  // period 796
    EXPECT_EQ(NoteOfChannel(Ch(10)), 51);
}

TEST_F(PsgDecoder, PitchOfAPeriod) {
    struct Case {
        int period;
        std::int64_t pitch;  // 1/10000 Hz
        std::uint8_t note;
    };
    // The pitch is 1248000000 / period, rounded: 4095 gives 304761.9 and so 304762. The note stops
    // at 127, which periods 1 and 10 both reach.
    const Case cases[] = {{1, 1248000000, 127}, {10, 124800000, 127}, {11, 113454545, 125}, {253, 4932806, 71},
                          {284, 4394366, 69},   {796, 1567839, 51},    {4095, 304762, 23}};
    for (int channel = 0; channel < 3; ++channel) {
        for (const auto& c : cases) {
            f.Reset();
            Period(channel, c.period);
            EXPECT_EQ(f.Frequency, c.pitch) << c.period;
            EXPECT_EQ(f.ScaledPeriod, c.period * 10000LL);
            EXPECT_EQ(NoteOfChannel(Ch(10 + channel)), c.note) << c.period;
            // None of these periods has a fine part of 0. One such as 256, written fine first over
            // a coarse part of 0, would pass through period 0, which marks a retrigger.
            EXPECT_FALSE(Ch(10 + channel).Retrigger) << c.period;
            // The exact pitch of 124800 / period Hz, two roundings to 2^-20 semitone.
            const double semitones = 69 + 12 * std::log2(124800.0 / c.period / 440);
            // Pitch is not held to the note range: period 1 is about semitone 166.8 here, while
            // its note is 127.
            EXPECT_NEAR(Ch(10 + channel).Pitch, semitones * (1 << 20), 2) << c.period;
        }
    }
    // Period 0 must not reach the division; it gives no pitch, note 0 and a retrigger.
    f.Reset();
    Period(1, 0);
    EXPECT_EQ(f.Frequency, 0);
    EXPECT_EQ(NoteOfChannel(Ch(11)), 0);
    EXPECT_EQ(Ch(11).Pitch, kNoPitch);
    EXPECT_TRUE(Ch(11).Retrigger);
}

// 1248000000 / period rounded, for every period, against an exact computation done
// another way: the quotient and remainder compared with half the divisor.
TEST_F(PsgDecoder, EveryPeriodGivesTheRoundedQuotient) {
    // No reset between periods, so each result must also be independent of the period before it.
    for (int period = 1; period < 4096; ++period) {
        Period(0, period);
        const std::int64_t q = 1248000000LL / period;
        const std::int64_t r = 1248000000LL % period;
        // With an exact half, the expected value below would depend on the rounding rule; this
        // proves that none occurs.
        ASSERT_NE(2 * r, period) << "an exact half at " << period;
        // Period 11 leaves remainder 5, and 10 < 11 keeps the quotient 113454545. Period 4095
        // leaves 3705, and 7410 > 4095 adds one.
        ASSERT_EQ(f.Frequency, 2 * r > period ? q + 1 : q) << period;
        ASSERT_GE(NoteOfChannel(Ch(10)), 23);
    }
}

// A different chip clock takes effect at the next period write.
TEST_F(PsgDecoder, ClockChangeTakesEffect) {
    Period(0, 796);
    EXPECT_EQ(f.Frequency, 1567839);
    f.PsgClock = 2000000;
    // The period is the one already held, so a decoder that skipped unchanged periods would keep
    // the old frequency and fail here.
    Period(0, 796);
    EXPECT_EQ(f.Frequency, 785176);  // 2000000 / (32 x 796) Hz = 78.5176 Hz
    EXPECT_EQ(NoteOfChannel(Ch(10)), 39);
    f.PsgClock = 3993600;
    Period(0, 796);
    EXPECT_EQ(f.Frequency, 1567839);
}

TEST_F(PsgDecoder, Mixer) {
    struct Case {
        std::uint8_t data;
        std::array<std::uint8_t, 3> mode;
        std::array<std::uint8_t, 3> program;  // 255 = unchanged from the start value
    };
    // Bit n turns channel n's tone off and bit n + 3 its noise; the mode is tone off + 2 x noise
    // off. 0x1C sets bits 2, 3 and 4: A and B have noise off (mode 2), C has tone off (mode 1).
    // Bits 6 and 7 have no effect, so 0xFF equals 0x3F.
    const Case cases[] = {
        {0x38, {2, 2, 2}, {80, 80, 80}},    {0x07, {1, 1, 1}, {122, 122, 122}}, {0x00, {0, 0, 0}, {76, 76, 76}},
        {0x3F, {3, 3, 3}, {255, 255, 255}}, {0xFF, {3, 3, 3}, {255, 255, 255}}, {0x09, {3, 0, 0}, {255, 76, 76}},
        {0x1C, {2, 2, 1}, {80, 80, 122}},
    };
    for (const auto& c : cases) {
        // Mode 3 leaves the program alone, so without a reset the 255 cases would see the program
        // of the case before.
        f.Reset();
        f.WritePsgRegister(7, c.data);
        for (int ch = 0; ch < 3; ++ch) {
            const TChannelState& s = Ch(10 + ch);
            const auto k = static_cast<std::size_t>(ch);
            EXPECT_EQ(s.Algorithm, c.mode[k]) << int(c.data) << " channel " << ch;
            EXPECT_EQ(s.Program, c.program[k]) << int(c.data) << " channel " << ch;
            EXPECT_EQ(s.KeyOff, c.mode[k] == 3) << int(c.data) << " channel " << ch;
            EXPECT_TRUE(s.ProgramPending);
            // Mode 0 is the start value, so only another mode marks a retrigger.
            EXPECT_EQ(s.Retrigger, c.mode[k] != 0) << int(c.data) << " channel " << ch;
        }
    }
}

TEST_F(PsgDecoder, RepeatingTheMixerValue) {
    for (std::uint8_t data : {0x38, 0x3F}) {
        f.Reset();
        f.WritePsgRegister(7, data);
        for (int ch = 10; ch <= 12; ++ch) {
            // The first write sets these flags, so they are cleared by hand; what is checked below
            // then comes from the second write alone.
            Ch(ch).Retrigger = false;
            Ch(ch).ProgramPending = false;
        }
        f.WritePsgRegister(7, data);
        for (int ch = 10; ch <= 12; ++ch) {
            EXPECT_TRUE(Ch(ch).ProgramPending);
            // Repeating a sounding mode does not restart the note, but repeating mode 3 marks a
            // retrigger every time.
            EXPECT_EQ(Ch(ch).Retrigger, data == 0x3F) << int(data);
            EXPECT_EQ(Ch(ch).KeyOff, data == 0x3F) << int(data);
        }
    }
}

TEST_F(PsgDecoder, Amplitude) {
    // The level is 8 x amplitude + 23, at most 127: 5 gives 63, 13 gives 127 and 14 would give
    // 135. Only the low four bits count, so 0x1C is amplitude 12.
    const std::pair<std::uint8_t, std::pair<int, int>> cases[] = {
        {0x00, {0, 23}}, {0x01, {1, 31}},  {0x0C, {12, 119}}, {0x0D, {13, 127}},
        {0x0E, {14, 127}}, {0x0F, {15, 127}}, {0x1C, {12, 119}}, {0xE5, {5, 63}},
    };
    for (const auto& [data, expected] : cases) {
        for (int ch = 0; ch < 3; ++ch) {
            f.Reset();
            f.WritePsgRegister(static_cast<std::uint8_t>(8 + ch), data);
            EXPECT_EQ(Ch(10 + ch).PsgVolume, expected.first) << int(data);
            EXPECT_EQ(Ch(10 + ch).Level, expected.second) << int(data);
            EXPECT_FALSE(Ch(10 + ch).Retrigger || Ch(10 + ch).ProgramPending);
        }
    }
}

TEST_F(PsgDecoder, IgnoredRegistersChangeNothing) {
    const auto before = f.Clock.Cur;
    // Numbers from 16 up must not wrap: cut to four bits, 16 and 17 would become channel A's
    // period registers.
    for (int reg : {6, 11, 12, 13, 14, 15, 16, 17, 0x7F, 0xFF}) {
        for (int data : {0x00, 0x5A, 0xFF}) f.WritePsgRegister(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data));
    }
    EXPECT_EQ(f.Clock.Cur, before);
}

// Channel C noise only at period 200 (6240000, note 75), amplitude start, then next.
RglWriter NoiseHit(std::uint8_t start, std::uint8_t next) {
    RglWriter log;
    // 0x1C puts C in mode 1. A and B are left in tone mode but never get a period, so they stay
    // silent.
    log.Psg(7, 0x04 | 0x08 | 0x10).Psg(4, 200).Psg(5, 0).Psg(10, start).Wait(1);
    log.Psg(10, next).Wait(1);
    return log;
}

TEST(PsgFlush, NoiseHitsRestartOnARiseOfThreeOrMore) {
    // A rise of 3 ends the note and starts it again. Controller 11 carries the loudness (63 for
    // amplitude 5, 87 for 8), and the velocity stays 127.
    EXPECT_EQ(ConvertEvents(NoiseHit(5, 8)),
              (Messages{{0, {0xCC, 122}}, {0, {0xBC, 11, 63}}, {0, {0x9C, 75, 127}},  //
                        {1, {0xBC, 11, 87}}, {1, {0x8C, 75, 127}}, {1, {0x9C, 75, 127}},  //
                        {3, {0x8C, 75, 127}}, {28, kEnd}}));
    // A rise of 2 sends only the new level, 79, and the note goes on.
    EXPECT_EQ(ConvertEvents(NoiseHit(5, 7)),
              (Messages{{0, {0xCC, 122}}, {0, {0xBC, 11, 63}}, {0, {0x9C, 75, 127}},  //
                        {1, {0xBC, 11, 79}}, {3, {0x8C, 75, 127}}, {28, kEnd}}));
}

TEST(PsgFlush, TonePlaysWithItsProgramAndTheMixerSilences) {
    RglWriter log;
    log.Psg(7, 0x3E).Psg(0, 253).Psg(1, 0).Psg(8, 13).Wait(2);  // A tone only (mode 2): program 80
    // Pitch and amplitude stay as they were; the new mode alone ends note 71 and starts it again
    // under program 76.
    log.Psg(7, 0x36).Wait(1);                                   // A tone and noise: program 76
    log.Psg(7, 0x3F).Wait(1);                                   // all off
    // Waits are not ticks: the changes after 2 and 3 waits land on ticks 3 and 4.
    const Messages events = ConvertEvents(log);
    // Program 80 went out in the setup, but the channel's record says none yet (255),
    // so the first note sends it again.
    EXPECT_EQ(events, (Messages{{0, {0xCA, 80}}, {0, {0x9A, 71, 127}},
                                {3, {0xCA, 76}}, {3, {0x8A, 71, 127}}, {3, {0x9A, 71, 127}},
                                {4, {0x8A, 71, 127}}, {32, kEnd}}));
}

TEST(PsgFlush, AMixerChangeWhileSilentReachesThePreviousRecord) {
    RglWriter log;
    log.Psg(7, 0x3F).Wait(1);                       // all off
    log.Psg(7, 0x3E).Wait(1);                       // A mode 2 (program 80) while it has no period: silent
    log.Psg(0, 253).Psg(8, 15).Wait(1);             // now it sounds: program 80 equals the previous record's
    log.Psg(7, 0x3E).Wait(1);                       // same mode again: nothing
    const Messages events = ConvertEvents(log);
    // Unlike in the test above, no program message comes before the first note, as the silent step
    // had already recorded program 80. The repeated mixer value adds no event either, so the note
    // lasts until the log ends.
    EXPECT_EQ(events, (Messages{{3, {0x9A, 71, 127}}, {6, {0x8A, 71, 127}}, {32, kEnd}}));
}

}  // namespace
}  // namespace regmidi
