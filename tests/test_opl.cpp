// The OPL family decoder alone against plain channel records: the data sheet's A4 on the
// OPL2 and the OPL3, every F-number and block against the frequency formula, carriers'
// levels under the connection, key edges, rhythm drums, the YMF262's four-operator
// pairs, NEW = 0, stereo bits and channel table, the Y8950's ADPCM.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Language.h"
#include "ChipSupport.h"
#include "engine/HeardPitch.h"
#include "engine/chips/FnumberPitch.h"
#include "engine/chips/Opl.h"

namespace regmidi::test {
namespace {

// Drives the OPL decoder with register writes and reads back what it leaves in the channel
// records. The Opl fixture joins a decoder to its own records; W, Run, Tone and Unit send writes
// through to the chip and can be chained, so most tests are one line of writes followed by checks
// on a record. Records are indexed by MIDI channel, which differs from the chip's channel from 9
// up. Order matters in two places: NEW (0x05 on port 1) must be set before other port 1 writes,
// and a flush or TakeHits marks where the observed part begins.
constexpr std::uint32_t kOpl2Clock = 3579545;   // Hz
constexpr std::uint32_t kOpl3Clock = 14318180;  // Hz
// Chip channel n plays on MIDI channel n, so with this table a record's index is also the chip's
// channel number.
constexpr std::array<std::int8_t, 9> kNine{0, 1, 2, 3, 4, 5, 6, 7, 8};
// The YMF262's channels as the channel table gives them: 0-8, then 14 and 15.
constexpr std::array<std::int8_t, 18> kEighteen{0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 15, -1, -1, -1, -1, -1, -1, -1};

// The order here is port, register, data, while Opl::W takes register, data, port; Run swaps them
// over.
struct Write {
    std::uint8_t port, reg, data;
};

struct Opl {
    explicit Opl(TOplChip kind = TOplChip::Ym3812, bool variant = false, std::uint8_t instance = 0, bool drums = true)
        : chip(kind, r.records, Setup(kind, variant, instance, drums)) {}
    // Runs while chip is still being constructed, so it may use r but must not touch chip.
    TChipSetup Setup(TOplChip kind, bool variant, std::uint8_t instance, bool drums) {
        TChipSetup s;
        s.Instance = instance;
        s.Clock = kind == TOplChip::Ymf262 ? kOpl3Clock : kOpl2Clock;
        s.Variant = variant;
        // A span does not own its elements; both tables have static storage, so the decoder may
        // keep the span for as long as it lives.
        s.Channels = kind == TOplChip::Ymf262 ? std::span<const std::int8_t>(kEighteen) : std::span<const std::int8_t>(kNine);
        // Null stands for a conversion in which the drums are not played; SlotsAndLeftOut uses it
        // to have rhythm writes reported as left out.
        s.Drums = drums ? &r.drums : nullptr;
        return s;
    }
    // The port comes last so that it can default to 0, the only port the chips other than the
    // YMF262 are driven through here.
    Opl& W(std::uint8_t reg, std::uint8_t data, std::uint8_t port = 0) {
        chip.Write(port, reg, data);
        return *this;
    }
    Opl& Run(const std::vector<Write>& writes) {
        for (const Write& w : writes) W(w.reg, w.data, w.port);
        return *this;
    }
    // Channel ch (0..17) at F-number fnum and block, keyed on or off.
    Opl& Tone(int ch, int fnum, int block, bool key) {
        // Nine channels to a port: channel 13 is port 1's channel 4, at registers 0xA4 and 0xB4.
        const auto port = static_cast<std::uint8_t>(ch / 9);
        // The low byte goes first, so the F-number is complete by the time the second write sets
        // the key bit. F-number 580 is 0x244: with block 4 and key on this writes 0x44, then 0x20
        // | 0x10 | 0x02 = 0x32. An F-number above 1023 would spill into the block bits.
        W(static_cast<std::uint8_t>(0xA0 + ch % 9), static_cast<std::uint8_t>(fnum & 0xFF), port);
        return W(static_cast<std::uint8_t>(0xB0 + ch % 9), static_cast<std::uint8_t>((key ? 0x20 : 0) | block << 2 | fnum >> 8), port);
    }
    // Both operators of channel ch at MULT 1.
    Opl& Unit(int ch) {
        const auto port = static_cast<std::uint8_t>(ch / 9);
        // Operator offsets run in groups of three channels spaced 8 apart, with a channel's second
        // operator 3 above its first. Channel 7 gives 2 * 8 + 1 = 0x11, hence registers 0x31 and
        // 0x34.
        const int op1 = (ch % 9 / 3) * 8 + ch % 3;
        W(static_cast<std::uint8_t>(0x20 + op1), 0x01, port);
        return W(static_cast<std::uint8_t>(0x23 + op1), 0x01, port);
    }
    // Must stay declared before chip: members are constructed in this order, and chip's
    // initialiser takes r.records and the address of r.drums.
    ChipRecords r;
    TOpl chip;
};

TEST(Opl, DataSheetA4) {
    for (TOplChip kind : {TOplChip::Ym3526, TOplChip::Ym3812, TOplChip::Y8950, TOplChip::Ymf262}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Opl o(kind);
        // Checked before any register write, so the program and its pending mark come from the
        // decoder's construction alone.
        EXPECT_EQ(o.r[0].Program, 87);
        EXPECT_TRUE(o.r[0].ProgramPending);
        o.Unit(0).W(0xA0, 0x44).W(0xB0, 0x32);  // F-number 580, block 4, key on: 439.99 Hz
        EXPECT_EQ(NoteOfChannel(o.r[0]), 69);
        EXPECT_FALSE(o.r[0].KeyOff);
        EXPECT_EQ(o.r[0].Level, 127);
        EXPECT_EQ(o.r[0].Pan, 64);
        o.W(0x20, 0x00).W(0x23, 0x00).W(0xB0, 0x32);
        EXPECT_EQ(NoteOfChannel(o.r[0]), 57) << "both at MULT 0 (x1/2): an octave down";
    }
    // 439.99 Hz (in 1/10000 Hz) on both clocks.
    EXPECT_NEAR(FnumberPitch(580, 4, kOpl2Clock, 72, 20, 2), 4399900, 50);
    // Four times the clock over four times the divider gives the same sample rate of about 49716
    // Hz, so one F-number means the same tone on both chips. The tolerance of 50 is 0.005 Hz.
    EXPECT_NEAR(FnumberPitch(580, 4, kOpl3Clock, 288, 20, 2), 4399900, 50);
}

// Every F-number at every block on the OPL2's clock / 72 and the OPL3's clock / 288,
// against f = fnum x 2^block x fs / 2^20 times the fundamental of the multiples.
TEST(Opl, PitchSweep) {
    struct Case {
        const char* name;
        TOplChip kind;
        std::uint8_t mul1, mul2;
        // The largest frequency of which both multiples are whole multiples: x12 and x9 give 3, x2
        // and x1/2 give 1/2.
        double factor;
    };
    const Case cases[] = {
        {"OPL2, x1 and x1", TOplChip::Ym3812, 1, 1, 1.0},
        {"OPL3, x1 and x1", TOplChip::Ymf262, 1, 1, 1.0},
        {"OPL2, x2 on a carrier at x1/2", TOplChip::Ym3812, 2, 0, 0.5},
        {"OPL3, x4 and x2", TOplChip::Ymf262, 4, 2, 2.0},
        {"YM3526, x3 and x1", TOplChip::Ym3526, 3, 1, 1.0},
        {"Y8950, MULT 13 (x12) and 9 (x9)", TOplChip::Y8950, 13, 9, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One decoder serves the whole case with the key held throughout, so the pitch has to
        // follow the registers without a new key-on.
        Opl o(c.kind);
        o.W(0x20, c.mul1).W(0x23, c.mul2);
        const double fs = c.kind == TOplChip::Ymf262 ? kOpl3Clock / 288.0 : kOpl2Clock / 72.0;
        for (int block = 0; block < 8; ++block) {
            for (int fnum = 0; fnum < 1024; ++fnum) {
                o.Tone(0, fnum, block, true);
                // ldexp scales the sample rate by 2^(block - 20). F-number 580 at block 4 gives
                // 580 * 49716 / 65536, about 440 Hz. F-number 0 gives 0 Hz, so the sweep covers
                // the toneless case too.
                ExpectNearestNote(NoteOfChannel(o.r[0]), fnum * std::ldexp(fs, block - 20) * c.factor);
                EXPECT_TRUE(ExactPitchIs(o.r[0].Pitch, fnum * std::ldexp(fs, block - 20) * c.factor));
                // Stops at the first wrong tone, since a case has 8192 of them; the remaining
                // cases are then not run either.
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

// The carriers' total levels under the connection, as the YM2151's channel level: TL 0
// is 127, one step less per 0.75 dB; every carrier at TL 63 is silence.
TEST(Opl, CarrierLevels) {
    struct Case {
        const char* name;
        std::uint8_t connection, tl1, tl2;
        // A lone carrier gives 127 - TL, so TL 10 is 117. With two carriers the expected level is
        // a sum of shares: 63 or 64 for one at TL 0, and still 32 for one at TL 63. Silence is
        // therefore a case of its own, when every carrier is at 63.
        int level;
    };
    const Case cases[] = {
        {"CNT 0: op 2 alone", 0, 0, 0, 127},
        {"CNT 0: the modulator's TL does not count", 0, 63, 10, 117},
        {"CNT 0: KSL bits are no level", 0, 0, 0xC0 | 20, 107},
        {"CNT 0: op 2 at 63 is silent", 0, 0, 63, 0},
        {"CNT 1: both", 1, 0, 0, 127},
        {"CNT 1: op 1 at 63, op 2 at 0", 1, 63, 0, 32 + 63},
        {"CNT 1: op 2 at 63, op 1 at 0", 1, 0, 63, 64 + 32},
        {"CNT 1: both at 63 are silent", 1, 63, 63, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opl o;
        o.Unit(0).W(0xC0, c.connection).W(0x40, c.tl1).W(0x43, c.tl2).Tone(0, 580, 4, true);
        EXPECT_EQ(o.r[0].Level, c.level);
    }
}

TEST(Opl, KeyEdges) {
    struct Case {
        const char* name;
        std::vector<std::vector<Write>> frames;  // the last one is looked at
        // keyOff is the state at the end of the last frame; retrigger tells that a release
        // happened within it, even if the key came back on. A channel that was never keyed is off
        // without a retrigger, as there was no edge.
        bool keyOff, retrigger;
    };
    const Case cases[] = {
        {"key on", {{{0, 0xB0, 0x32}}}, false, false},
        {"key on twice: no restart", {{{0, 0xB0, 0x32}}, {{0, 0xB0, 0x32}}}, false, false},
        {"a new F-number while keyed: no restart here", {{{0, 0xB0, 0x32}}, {{0, 0xA0, 0x80}}}, false, false},
        {"key off", {{{0, 0xB0, 0x32}}, {{0, 0xB0, 0x12}}}, true, true},
        {"off and on in one frame: a restart", {{{0, 0xB0, 0x32}}, {{0, 0xB0, 0x12}, {0, 0xB0, 0x32}}}, false, true},
        {"never keyed", {{{0, 0xB0, 0x12}}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opl o;
        o.Unit(0).W(0xA0, 0x44);
        for (const auto& frame : c.frames) {
            // Flushed before each frame and not after the last, so the flags of the last frame are
            // still there to be checked. The 0xB0 values 0x32 and 0x12 differ in the key bit
            // alone.
            o.r.Flush();
            o.Run(frame);
        }
        EXPECT_EQ(o.r[0].KeyOff, c.keyOff);
        EXPECT_EQ(o.r[0].Retrigger, c.retrigger);
    }
}

// Rhythm mode: drums on 0→1 edges of 0xBD's key bits (or their channels' key bits), the
// TL of the operator each is heard through as its velocity.
TEST(Opl, RhythmDrums) {
    using Hits = std::map<int, int>;
    // Hits maps a drum's MIDI note to its velocity, 127 - TL. In the levels case the tom's 0x43
    // counts as TL 3, velocity 124, because the top two bits are KSL. The 0x3F at 0x50 goes to the
    // bass drum's modulator and leaves its velocity alone.
    struct Case {
        const char* name;
        TOplChip kind;
        std::vector<Write> setup, frame;
        Hits hits;
    };
    const Case cases[] = {
        {"bass drum", TOplChip::Ym3812, {}, {{0, 0xBD, 0x30}}, {{36, 127}}},
        {"each drum", TOplChip::Ym3526, {}, {{0, 0xBD, 0x3F}}, {{36, 127}, {38, 127}, {45, 127}, {49, 127}, {42, 127}}},
        {"each drum on the OPL3's port 0", TOplChip::Ymf262, {{1, 0x05, 0x01}}, {{0, 0xBD, 0x3F}},
         {{36, 127}, {38, 127}, {45, 127}, {49, 127}, {42, 127}}},
        {"no rhythm on the OPL3's port 1", TOplChip::Ymf262, {{1, 0x05, 0x01}}, {{1, 0xBD, 0x3F}}, {}},
        {"a bit held: no new hit", TOplChip::Ym3812, {{0, 0xBD, 0x30}}, {{0, 0xBD, 0x30}}, {}},
        {"cleared and set again: a hit", TOplChip::Ym3812, {{0, 0xBD, 0x30}}, {{0, 0xBD, 0x20}, {0, 0xBD, 0x30}}, {{36, 127}}},
        {"AM and vibrato depth bits are no drums", TOplChip::Ym3812, {}, {{0, 0xBD, 0xE0}}, {}},
        {"drum bits without rhythm mode", TOplChip::Ym3812, {}, {{0, 0xBD, 0x1F}}, {}},
        {"levels: BD 0x53, SD 0x54, TOM 0x52, TC 0x55, HH 0x51", TOplChip::Y8950,
         {{0, 0x53, 0x01}, {0, 0x54, 0x02}, {0, 0x52, 0x43}, {0, 0x55, 0x04}, {0, 0x51, 0x3E}, {0, 0x50, 0x3F}},
         {{0, 0xBD, 0x3F}},
         {{36, 126}, {38, 125}, {45, 124}, {49, 123}, {42, 65}}},
        {"a drum at TL 63 is not heard", TOplChip::Ym3812, {{0, 0x53, 0x3F}}, {{0, 0xBD, 0x30}}, {}},
        {"channel 6's key bit strikes the bass drum", TOplChip::Ym3812, {{0, 0xBD, 0x20}}, {{0, 0xB6, 0x20}}, {{36, 127}}},
        {"channel 7's strikes snare and hi-hat", TOplChip::Ym3812, {{0, 0xBD, 0x20}}, {{0, 0xB7, 0x20}}, {{38, 127}, {42, 127}}},
        {"channel 8's strikes tom and top cymbal", TOplChip::Ym3812, {{0, 0xBD, 0x20}}, {{0, 0xB8, 0x20}}, {{45, 127}, {49, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opl o(c.kind);
        o.Run(c.setup);
        // Discards what the setup writes struck, so a bit held over from the setup shows up as no
        // hit.
        o.r.TakeHits();
        o.Run(c.frame);
        EXPECT_EQ(o.r.TakeHits(), c.hits);
    }
}

TEST(Opl, RhythmModeTakesChannels6To8) {
    Opl o;
    for (int ch = 0; ch < 9; ++ch) o.Unit(ch).Tone(ch, 580, 4, true);
    o.r.Flush();
    // Rhythm mode on without any drum bit: the release of channels 6 to 8 comes from the mode
    // itself.
    o.W(0xBD, 0x20);
    for (int ch = 0; ch < 9; ++ch) EXPECT_EQ(o.r[ch].KeyOff, ch >= 6) << ch;
    // The key bits in 0xB6 to 0xB8 were never cleared, so the three channels must sound again with
    // no new key write.
    o.W(0xBD, 0x00);
    for (int ch = 0; ch < 9; ++ch) EXPECT_FALSE(o.r[ch].KeyOff) << ch;
}

// OPL3 four-operator pairs (0x104 with NEW = 1): the first channel's F-number, block and
// key for all four operators, the carriers by both connections, the stereo bits OR-ed.
TEST(Opl, FourOperatorPairs) {
    struct Case {
        const char* name;
        std::uint8_t cnt1, cnt2;
        std::array<std::uint8_t, 4> tl;  // ops 1-4
        // The shares of the carriers are whole numbers: three carriers at TL 0 add up to 3 * 42 =
        // 126, not 127.
        int level;
    };
    const Case cases[] = {
        {"1 -> 2 -> 3 -> 4: op 4", 0, 0, {0, 0, 0, 10}, 117},
        {"1 -> 2 -> 3 -> 4: op 4 at 63 is silent", 0, 0, {0, 0, 0, 63}, 0},
        {"1 + (2 -> 3 -> 4): ops 1 and 4", 1, 0, {0, 63, 63, 0}, 64 + 63},
        {"(1 -> 2) + (3 -> 4): ops 2 and 4", 0, 1, {63, 0, 63, 0}, 64 + 63},
        {"1 + (2 -> 3) + 4: ops 1, 3 and 4", 1, 1, {0, 63, 0, 0}, 42 + 42 + 42},
        {"1 + (2 -> 3) + 4: all three at 63", 1, 1, {63, 0, 63, 63}, 0},
    };
    // Ops 1, 2 of channel 0 at offsets 0x00, 0x03; ops 3, 4 (channel 3's) at 0x08, 0x0B.
    const std::array<std::uint8_t, 4> offsets{0x00, 0x03, 0x08, 0x0B};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opl o(TOplChip::Ymf262);
        // NEW has to be set first: while it is clear, a port 1 write to 0x04 lands on port 0's
        // timer register and no pair is made. Bit 0 of 0x104 joins channels 0 and 3.
        o.W(0x05, 0x01, 1).W(0x04, 0x01, 1);
        for (std::size_t i = 0; i < 4; ++i) {
            o.W(static_cast<std::uint8_t>(0x20 + offsets[i]), 0x01).W(static_cast<std::uint8_t>(0x40 + offsets[i]), c.tl[i]);
        }
        // Each channel of the pair enables one side only, so a centred pan can come only from both
        // registers taken together.
        o.W(0xC0, static_cast<std::uint8_t>(0x10 | c.cnt1)).W(0xC3, static_cast<std::uint8_t>(0x20 | c.cnt2));
        // Only the first channel gets a pitch and a key; channel 3's own F-number stays unwritten.
        o.Tone(0, 580, 4, true);
        EXPECT_EQ(NoteOfChannel(o.r[0]), 69);
        EXPECT_EQ(o.r[0].Level, c.level);
        EXPECT_EQ(o.r[0].Pan, 64) << "left from channel 0, right from channel 3";
    }

    Opl o(TOplChip::Ymf262);
    o.W(0x05, 0x01, 1).W(0x04, 0x01, 1).Unit(0).Unit(3).W(0xC0, 0x10).W(0xC3, 0x10);
    // A different pitch from the one channel 0 gets below, so a mix-up of the two would show in
    // the note. The decoder still has to remember it for when the pair is split.
    o.Tone(3, 300, 3, true);
    EXPECT_TRUE(o.r[3].KeyOff) << "the second channel's key is not heard";
    EXPECT_TRUE(o.r[0].KeyOff);
    o.Tone(0, 580, 4, true);
    EXPECT_FALSE(o.r[0].KeyOff);
    EXPECT_EQ(NoteOfChannel(o.r[0]), 69);
    EXPECT_EQ(o.r[0].Pan, 0) << "both channels left";
    o.W(0x28, 0x02);  // op 3 at x2, op 4 still x1: a common x1
    EXPECT_EQ(NoteOfChannel(o.r[0]), 69);
    // With op 3 already at x2, these bring the other three operators to x2, and the common
    // multiple rises from 1 to 2.
    o.W(0x20, 0x02).W(0x23, 0x02).W(0x2B, 0x02);
    EXPECT_EQ(NoteOfChannel(o.r[0]), 81) << "all four at x2: an octave up";
    o.r.Flush();
    // Splits the pair. Channel 3 then sounds from the writes made while it was joined: F-number
    // 300 at block 3 is about 113.8 Hz, doubled by its operators to 227.6 Hz, nearest to note 58.
    o.W(0x04, 0x00, 1);
    EXPECT_EQ(NoteOfChannel(o.r[3]), 58) << "apart again: channel 3 plays its own F-number (at x2)";
    EXPECT_FALSE(o.r[3].KeyOff);
    EXPECT_EQ(NoteOfChannel(o.r[0]), 81);

    Opl pairs(TOplChip::Ymf262);
    pairs.W(0x05, 0x01, 1).W(0x04, 0x38, 1);  // pairs 9+12, 10+13, 11+14
    pairs.Unit(9).Unit(12).W(0xC0, 0x30, 1).Tone(9, 580, 4, true);
    EXPECT_EQ(NoteOfChannel(pairs.r[14]), 69) << "port 1's channel 0 on MIDI channel 14";
    EXPECT_FALSE(pairs.r[14].KeyOff);
}

// NEW = 0: the YMF262 acts as an OPL2: no pairs, centre, port 1 onto port 0's registers.
TEST(Opl, Opl3NewClear) {
    Opl o(TOplChip::Ymf262);
    o.W(0x04, 0x01, 1);  // with NEW clear this lands on port 0's 0x04 (timers)
    // 0x05 on port 1 is reached even while NEW is clear; otherwise NEW could never be set.
    o.W(0x05, 0x01, 1);
    // Channel 3 is the one to key, because as the second half of a pair it would stay silent.
    o.Unit(0).Unit(3).Tone(3, 580, 4, true).W(0xC3, 0x10);
    EXPECT_FALSE(o.r[3].KeyOff) << "no pair: 0x104 was not written";
    EXPECT_EQ(o.r[3].Pan, 0);
    o.W(0xC3, 0x00);
    EXPECT_EQ(o.r[3].Level, 0) << "neither output: not heard";
    o.W(0x05, 0x00, 1);
    EXPECT_EQ(o.r[3].Pan, 64) << "NEW clear: both outputs carry every channel";
    EXPECT_EQ(o.r[3].Level, 127);
    // The same bytes that give A4 at MULT 1. Channel 1's operators were never set, so they are at
    // x1/2 and the note is 57 instead of 69.
    o.W(0xA1, 0x44, 1).W(0xB1, 0x32, 1);
    EXPECT_EQ(NoteOfChannel(o.r[1]), 57) << "port 1's write lands on channel 1 (both MULT 0)";
    EXPECT_FALSE(o.r[1].KeyOff);
    // MIDI channel 15 is where the channel table puts chip channel 10, port 1's channel 1.
    EXPECT_EQ(NoteOfChannel(o.r[15]), 0) << "port 1's channel 1 is untouched";
    // Joins channels 0 and 3 with NEW set, then clears NEW. Channel 3's key bit is still on from
    // before, so it must be heard on its own.
    o.W(0x05, 0x01, 1).W(0x04, 0x01, 1).W(0x05, 0x00, 1);
    EXPECT_FALSE(o.r[3].KeyOff) << "pairs apart while NEW is clear";
}

TEST(Opl, StereoAndFixedPan) {
    struct Case {
        const char* name;
        std::uint8_t c0;
        int pan, level;
    };
    // Pan and level are separate results: with neither A nor B enabled the pan falls back to 64,
    // and the level of 0 is what silences the channel.
    const Case cases[] = {
        {"left", 0x10, 0, 127}, {"right", 0x20, 127, 127}, {"both", 0x30, 64, 127},
        {"outputs C and D alone are not heard", 0xC0, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opl o(TOplChip::Ymf262);
        o.W(0x05, 0x01, 1).Unit(0).W(0xC0, c.c0).Tone(0, 580, 4, true);
        EXPECT_EQ(o.r[0].Pan, c.pan);
        EXPECT_EQ(o.r[0].Level, c.level);
    }
    Opl opl2(TOplChip::Ym3812);
    opl2.Unit(0).W(0xC0, 0x20).Tone(0, 580, 4, true);
    EXPECT_EQ(opl2.r[0].Pan, 64) << "the OPL2 has no stereo bits";
    // The temporary Opl lives until the end of the full expression, so the reference returned by
    // the chained calls is still valid when Pan is read.
    EXPECT_EQ(Opl(TOplChip::Ym3812, true, 0).Unit(0).Tone(0, 580, 4, true).r[0].Pan, 0) << "variant: the first chip left";
    EXPECT_EQ(Opl(TOplChip::Ym3812, true, 1).Unit(0).Tone(0, 580, 4, true).r[0].Pan, 127) << "the second right";
    // The YM3526 stays centred although variant is set, unlike the YM3812 above.
    EXPECT_EQ(Opl(TOplChip::Ym3526, true, 1).Unit(0).Tone(0, 580, 4, true).r[0].Pan, 64);
}

TEST(Opl, SlotsAndLeftOut) {
    const ScopedLanguage english(TLanguage::English);  // the texts compared are the English ones
    EXPECT_EQ(TOpl::Slots(TOplChip::Ym3526).size(), 9u);
    EXPECT_EQ(TOpl::Slots(TOplChip::Y8950).size(), 9u);
    EXPECT_EQ(TOpl::Slots(TOplChip::Ymf262).size(), 18u);
    for (const TSlot& s : TOpl::Slots(TOplChip::Ymf262)) {
        EXPECT_EQ(s.Kind, TSlotKind::Fm);
        EXPECT_FALSE(s.VoiceCapture);
    }

    Opl o(TOplChip::Ymf262);
    o.W(0x05, 0x01, 1);
    // Clears the mark of the write that set NEW, so that written reflects the dropped channels
    // alone.
    o.r.Flush();
    o.Tone(11, 580, 4, true).W(0x22, 0x01, 1).W(0x25, 0x01, 1);  // channel 11: 4 writes
    o.Tone(17, 580, 4, true);                                      // channel 17: 2
    EXPECT_EQ(o.r.written, 0) << "no MIDI channel for channels 11-17";
    o.W(0x04, 0x20, 1);                                            // pair 11 + 14
    // Port 1's 0xA5 belongs to channel 14. Joined to channel 11, it raises that channel's count
    // from 4 to 5 and leaves its own at 0.
    o.W(0xA5, 0x10, 1);                                            // channel 14's write is in 11's voice
    EXPECT_EQ(o.chip.DroppedWrites(11), 5u);
    EXPECT_EQ(o.chip.DroppedWrites(14), 0u) << "in 11's voice";
    EXPECT_EQ(o.chip.DroppedWrites(17), 2u);
    EXPECT_EQ(o.chip.DroppedWrites(18), 0u) << "no such slot";
    // The conversion names the dropped channels, once each (by DroppedWrites).
    std::vector<TLeftOut> out;
    o.chip.LeftOut(out);
    EXPECT_TRUE(out.empty());

    // A Y8950 with no drum records, so its rhythm part has nowhere to play.
    Opl y(TOplChip::Y8950, false, 0, false);
    y.W(0x09, 0x00).W(0x0A, 0x00);
    out.clear();
    y.chip.LeftOut(out);
    EXPECT_TRUE(out.empty()) << "no sample started";
    // 0x80 in 0x07 starts the sample. The two address writes made before it now count as well,
    // which gives 4 ADPCM writes, while 0xBD adds the single rhythm write.
    y.W(0x07, 0x80).W(0x12, 0xFF).W(0xBD, 0x30);
    y.chip.LeftOut(out);
    // Fatal on purpose: the lines below index out[0] and out[1].
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].What, "rhythm");
    EXPECT_EQ(out[0].Writes, 1u);
    EXPECT_EQ(out[1].What, "ADPCM");
    EXPECT_EQ(out[1].Writes, 4u);
}

}  // namespace
}  // namespace regmidi::test
