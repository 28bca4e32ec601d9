// The YM2151 register decoder and the tables it shares with the PSG decoder.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tests/RglChips.h"
#include "engine/ExtendedFloat.h"
#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"
#include "engine/rglUnit.h"
#include "examples/OperatorSlots.h"

namespace regmidi {
namespace {

TEST(Tables, NoteBoundariesAscendStrictly) {
    for (std::size_t i = 1; i < NoteBoundaryTable.size(); ++i) {
        EXPECT_LT(NoteBoundaryTable[i - 1], NoteBoundaryTable[i]) << i;
    }
    EXPECT_EQ(NoteBoundaryTable.front(), 84000);
    EXPECT_EQ(NoteBoundaryTable[70], 4797000);
    EXPECT_EQ(NoteBoundaryTable.back(), 129086000);
}

TEST(Tables, FactorSectionsFollowTheirFormulas) {
    EXPECT_EQ(FactorTable[0], 0);
    for (int k = 1; k < 16; ++k) EXPECT_EQ(FactorTable[k], 10000LL << (k - 1)) << k;
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(FactorTable[16 + k], std::llround(10000.0 * std::exp2(k / 16.0))) << k;
    }
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(FactorTable[32 + k], std::llround(10000.0 * std::exp2(k / 768.0))) << k;
    }
    for (std::size_t i = 0; i < LevelTable.size(); ++i) EXPECT_EQ(LevelTable[i], 127 - i) << i;
}

TEST(Tables, NoteOfBoundaries) {
    const std::pair<std::int64_t, int> cases[] = {
        {-5, 0}, {0, 0}, {84000, 0}, {84001, 1}, {4528000, 69}, {4528001, 70}, {4797000, 70}, {4798191, 71},
        {129086000, 127}, {129086001, 127}, {INT64_MAX, 127},
    };
    for (const auto& [pitch, note] : cases) EXPECT_EQ(NoteOf(pitch), note) << pitch;
    // Against a plain scan from note 0 at every boundary and its neighbours.
    for (std::size_t i = 0; i < NoteBoundaryTable.size(); ++i) {
        for (std::int64_t d : {-1, 0, 1}) {
            const std::int64_t f = NoteBoundaryTable[i] + d;
            int scan = 127;
            for (int n = 0; n < 128; ++n) {
                if (f <= NoteBoundaryTable[static_cast<std::size_t>(n)]) {
                    scan = n;
                    break;
                }
            }
            EXPECT_EQ(NoteOf(f), scan) << f;
        }
    }
}

class FmDecoder : public ::testing::Test {
protected:
    test::RglChips f;
    TChannelState& Ch(int c) { return f.Clock.Cur[static_cast<std::size_t>(c)]; }
    void AllMul(int ch, std::uint8_t mul) {
        for (int slot : {0x00, 0x08, 0x10, 0x18}) f.WriteFmRegister(static_cast<std::uint8_t>(0x40 + slot + ch), mul);
    }
};

TEST_F(FmDecoder, KeyRule) {
    struct Case {
        std::uint8_t data;
        bool keyOff;
        bool retrigger;
    };
    const Case cases[] = {{0x7B, false, false}, {0x03, true, true}, {0x83, true, true}, {0xFB, true, true},
                          {0x0B, false, false}};
    for (const auto& c : cases) {
        f.Reset();
        f.WriteFmRegister(0x08, c.data);
        EXPECT_EQ(Ch(3).KeyOff, c.keyOff) << int(c.data);
        EXPECT_EQ(Ch(3).Retrigger, c.retrigger) << int(c.data);
        for (int other : {0, 1, 2, 4, 5, 6, 7}) EXPECT_EQ(Ch(other), TChannelState{}) << other;
    }
    // Keying on again within the frame leaves the release's retrigger in place.
    f.WriteFmRegister(0x08, 0x03);
    f.WriteFmRegister(0x08, 0x7B);
    EXPECT_TRUE(Ch(3).Retrigger);
    EXPECT_FALSE(Ch(3).KeyOff);
}

TEST_F(FmDecoder, ConnectionFeedbackAndPan) {
    struct Case {
        std::uint8_t data;
        std::uint8_t pan, feedback, algorithm;
    };
    const Case cases[] = {{0xFF, 64, 7, 7}, {0x40, 0, 0, 0}, {0x80, 127, 0, 0}, {0x00, 64, 0, 0},
                          {0x38, 64, 7, 0}, {0x45, 0, 0, 5}};
    for (const auto& c : cases) {
        f.Reset();
        f.WriteFmRegister(0x22, c.data);
        EXPECT_EQ(Ch(2).Pan, c.pan) << int(c.data);
        EXPECT_EQ(Ch(2).Feedback, c.feedback) << int(c.data);
        EXPECT_EQ(Ch(2).Algorithm, c.algorithm) << int(c.data);
        EXPECT_TRUE(Ch(2).ProgramPending) << int(c.data);
    }
}

TEST_F(FmDecoder, PitchAndNoteAtMultipleOne) {
    struct Case {
        std::uint8_t kc, kf;
        std::int64_t pitch;  // 1/10000 Hz, 0 = not checked
        std::uint8_t note;
    };
    const Case cases[] = {{0x00, 0, 194454, 15},  {0x01, 0, 0, 16},         {0x02, 0, 0, 17}, {0x03, 0, 0, 17},
                          {0x48, 0, 4399950, 69}, {0x4A, 0, 4798191, 71},   {0x4E, 0, 5706058, 74},
                          {0x7F, 63, 50458211, 111}};
    for (bool extra : {false, true}) {
        for (const auto& c : cases) {
            f.Reset();
            f.SetExtraMode(extra);
            // Outside extra mode all four multiples are 1; in extra mode they stay 0 and
            // the decoder uses 1 whatever they hold.
            if (!extra) AllMul(0, 1);
            f.WriteFmRegister(0x30, static_cast<std::uint8_t>(c.kf << 2));
            f.WriteFmRegister(0x28, c.kc);
            if (c.pitch != 0) {
                EXPECT_EQ(f.Frequency, c.pitch) << int(c.kc) << " extra " << extra;
            }
            EXPECT_EQ(NoteOfChannel(Ch(0)), c.note) << int(c.kc) << " extra " << extra;
            EXPECT_EQ(Ch(0).KeyCode, c.kc);
            EXPECT_FALSE(Ch(0).Retrigger);
        }
    }
}

TEST_F(FmDecoder, SmallestMultipleSetsTheOctaveFactor) {
    // Multiple 0 at octave 0 reads factor 0: no pitch, and the note restarts.
    f.WriteFmRegister(0x28, 0x00);
    EXPECT_EQ(f.Frequency, 0);
    EXPECT_EQ(NoteOfChannel(Ch(0)), 0);
    EXPECT_TRUE(Ch(0).Retrigger);
    // In extra mode the same channel uses multiple 1.
    f.Reset();
    f.SetExtraMode(true);
    f.WriteFmRegister(0x28, 0x00);
    EXPECT_EQ(NoteOfChannel(Ch(0)), 15);
    // Smallest multiple 9 at octave 7 reads entry 16, the first note-code factor 10000.
    f.Reset();
    f.SetExtraMode(false);
    AllMul(1, 0x0F);
    f.WriteFmRegister(0x41, 0x09);  // M1 of channel 1: DT1 0, MUL 9
    f.WriteFmRegister(0x29, 0x70);
    EXPECT_EQ(f.Frequency, 194454);
    EXPECT_EQ(NoteOfChannel(Ch(1)), 15);
}

TEST_F(FmDecoder, KeyFractionWaitsForTheNextKeyCode) {
    AllMul(0, 1);
    f.WriteFmRegister(0x28, 0x48);
    EXPECT_EQ(NoteOfChannel(Ch(0)), 69);
    f.WriteFmRegister(0x30, 0xFC);  // KF 63: almost a semitone up
    EXPECT_EQ(Ch(0).KeyFraction, 63);
    EXPECT_EQ(NoteOfChannel(Ch(0)), 69);
    f.WriteFmRegister(0x28, 0x48);
    EXPECT_EQ(NoteOfChannel(Ch(0)), 70);
}

// The pitch is 194454 x F[m + octave] x F[16 + code] x F[32 + kf] / 10^12 in 80-bit
// extended arithmetic, rounded to nearest. Every combination against that arithmetic
// done independently: our 64-bit significand model and, where long double is the x87
// format, the hardware.
TEST_F(FmDecoder, EveryPitchEqualsExtendedArithmetic) {
    for (int m = 0; m < 16; ++m) {
        f.Reset();
        AllMul(0, static_cast<std::uint8_t>(m));
        for (int kf = 0; kf < 64; ++kf) {
            f.WriteFmRegister(0x30, static_cast<std::uint8_t>(kf << 2));
            for (int kc = 0; kc < 128; ++kc) {
                f.WriteFmRegister(0x28, static_cast<std::uint8_t>(kc));
                const auto i1 = static_cast<std::size_t>(m + (kc >> 4));
                const auto i2 = static_cast<std::size_t>(16 + (kc & 15));
                const auto i3 = static_cast<std::size_t>(32 + kf);
                Extended x = Extended::FromInteger(194454);
                for (auto i : {i1, i2, i3}) {
                    x = Extended::Multiply(x, Extended::FromInteger(static_cast<std::uint64_t>(FactorTable[i])));
                }
                const auto model = static_cast<std::int64_t>(Extended::Divide(x, 1000000000000ull).Round(~0ull));
                ASSERT_EQ(f.Frequency, model) << m << " " << kc << " " << kf;
#if LDBL_MANT_DIG == 64
                volatile long double h = 194454.0L;
                h = h * static_cast<long double>(FactorTable[i1]);
                h = h * static_cast<long double>(FactorTable[i2]);
                h = h * static_cast<long double>(FactorTable[i3]);
                h = h / 1e12L;
                ASSERT_EQ(f.Frequency, std::llrint(h)) << m << " " << kc << " " << kf;
#endif
                ASSERT_EQ(NoteOfChannel(Ch(0)), NoteOf(model));
            }
        }
    }
}

TEST_F(FmDecoder, LevelByConnection) {
    struct Case {
        std::uint8_t con;
        std::array<std::uint8_t, 4> tl;  // M1, C1, M2, C2
        std::uint8_t level;
    };
    const Case cases[] = {
        {7, {0, 0, 0, 0}, 127},        {7, {127, 127, 127, 127}, 0}, {4, {127, 0, 127, 0}, 127},
        {5, {127, 0, 0, 0}, 126},      {6, {0, 0, 0, 0}, 126},       {0, {0, 0, 0, 27}, 100},
        {3, {0, 0, 0, 127}, 0},        {4, {0, 20, 0, 40}, 54 + 43}, {5, {0, 10, 40, 127}, 39 + 29 + 0},
        {7, {1, 2, 3, 4}, 31 + 31 + 31 + 30},
    };
    for (const auto& c : cases) {
        f.Reset();
        f.WriteFmRegister(0x20, c.con);
        for (int op = 0; op < 4; ++op) f.WriteFmRegister(OperatorRegister(0x60, 0, op), c.tl[static_cast<std::size_t>(op)]);
        EXPECT_EQ(Ch(0).Level, c.level) << int(c.con);
    }
    // TL 127 everywhere: modulators keep level 1, the carrier C2 0.
    EXPECT_EQ(Ch(0).OpLevel, (std::array<std::int32_t, 4>{128 - 1, 128 - 2, 128 - 3, 127 - 4}));
}

// Every connection over a sweep of total levels, against the sums written out.
TEST_F(FmDecoder, LevelSweepAgainstTheSumsByConnection) {
    const int tls[] = {0, 1, 2, 3, 62, 63, 64, 100, 125, 126, 127};
    for (int con = 0; con < 8; ++con) {
        for (int a : tls) {
            for (int b : tls) {
                for (int c : tls) {
                    for (int d : tls) {
                        f.WriteFmRegister(0x21, static_cast<std::uint8_t>(con));
                        const int tl[4] = {a, b, c, d};
                        for (int op = 0; op < 4; ++op) {
                            f.WriteFmRegister(OperatorRegister(0x60, 1, op), static_cast<std::uint8_t>(tl[op]));
                        }
                        const int l0 = 128 - a, l1 = 128 - b, l2 = 128 - c, l3 = 127 - d;
                        int expected = l3;
                        if (con == 4) expected = l1 / 2 + l3 / 2;
                        if (con == 5 || con == 6) expected = l1 / 3 + l2 / 3 + l3 / 3;
                        if (con == 7) expected = l0 / 4 + l1 / 4 + l2 / 4 + l3 / 4;
                        ASSERT_EQ(Ch(1).Level, expected) << con << " " << a << " " << b << " " << c << " " << d;
                    }
                }
            }
        }
    }
}

TEST_F(FmDecoder, ConnectionChangeLeavesTheLevelUntilTheNextTotalLevel) {
    f.WriteFmRegister(0x20, 0x07);
    for (std::uint8_t reg : {0x60, 0x68, 0x70, 0x78}) f.WriteFmRegister(reg, 0x00);
    EXPECT_EQ(Ch(0).Level, 127);
    f.WriteFmRegister(0x20, 0x00);
    f.WriteFmRegister(0x78, 0x40);
    EXPECT_EQ(Ch(0).Level, 63);
    f.WriteFmRegister(0x20, 0x07);
    EXPECT_EQ(Ch(0).Level, 63);
    // An operator never written since the reset counts 0.
    f.Reset();
    f.WriteFmRegister(0x20, 0x07);
    f.WriteFmRegister(0x78, 0x00);
    EXPECT_EQ(Ch(0).Level, 31);
}

TEST_F(FmDecoder, OperatorFieldsLandInTheirSlots) {
    // Channel 5, slot C1 (0x10 group): op 1; slot M2 (0x08 group): op 2.
    f.WriteFmRegister(0x55, 0xA7);  // DT1 10, MUL 7 on C1
    f.WriteFmRegister(0x8D, 0xDF);  // KS 3, AR 31 on M2
    f.WriteFmRegister(0xB5, 0x9A);  // AMS-EN 1, D1R 26 on C1
    f.WriteFmRegister(0xDD, 0xF3);  // DT2 ignored, D2R 19 on C2
    f.WriteFmRegister(0xE5, 0x4C);  // D1L 4, RR 12 on M1
    f.WriteFmRegister(0x75, 0xFF);  // TL 127 on C1
    const auto& ops = Ch(5).Ops;
    EXPECT_EQ(ops[1].DT1, 10);
    EXPECT_EQ(ops[1].MUL, 7);
    EXPECT_EQ(ops[2].KS, 3);
    EXPECT_EQ(ops[2].AR, 31);
    EXPECT_EQ(ops[1].AMSEN, 1);
    EXPECT_EQ(ops[1].D1R, 26);
    EXPECT_EQ(ops[3].D2R, 19);
    EXPECT_EQ(ops[0].D1L, 4);
    EXPECT_EQ(ops[0].RR, 12);
    EXPECT_EQ(ops[1].TL, 127);
    EXPECT_EQ(ops[0].MUL, 0);
    EXPECT_EQ(ops[3].AR, 0);
}

// The slot table the writers and the generator share agrees with the decoder for every
// channel and operator.
TEST_F(FmDecoder, TheSharedSlotTableAddressesEachOperator) {
    for (int ch = 0; ch < 8; ++ch) {
        for (int op = 0; op < 4; ++op) f.WriteFmRegister(OperatorRegister(0x60, ch, op), static_cast<std::uint8_t>(4 * ch + op));
    }
    for (int ch = 0; ch < 8; ++ch) {
        for (int op = 0; op < 4; ++op) EXPECT_EQ(Ch(ch).Ops[static_cast<std::size_t>(op)].TL, 4 * ch + op) << ch << " " << op;
    }
}

TEST_F(FmDecoder, IgnoredRegistersChangeNothing) {
    const auto before = f.Clock.Cur;
    for (int reg : {0x00, 0x01, 0x02, 0x07, 0x09, 0x0F, 0x10, 0x14, 0x18, 0x19, 0x1B, 0x1F, 0x38, 0x3B, 0x3F}) {
        for (int data : {0x00, 0x5A, 0xFF}) f.WriteFmRegister(static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data));
    }
    EXPECT_EQ(f.Clock.Cur, before);
}

}  // namespace
}  // namespace regmidi
