// The HuC6280 PSG decoder alone against plain channel records: pitch by period (0 counting
// as 4096), the channel select register, what ends and starts a sound, the level and pan
// of the volume and both balances, channels 4 and 5 moving to the noise slot, and what it
// leaves out (DDA samples, the LFO).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "DecoderSupport.h"
#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"
#include "engine/chips/HuC6280.h"

namespace regmidi {
namespace {

constexpr std::uint32_t kClock = 3579545;  // Hz, the PC Engine's
// Wave channels 0..5 on MIDI 10, 11, 12, 14, 15, 8; the noise slot on 13.
constexpr std::array<std::int8_t, 7> kChannels{10, 11, 12, 14, 15, 8, 13};
constexpr int kNoiseMidi = 13;

using Writes = std::vector<std::pair<std::uint8_t, std::uint8_t>>;  // register, data

// One decoder on its own records.
struct HuC {
    explicit HuC(std::span<const std::int8_t> channels = kChannels, std::uint32_t clock = kClock)
        : chip(records.View(), Setup(clock, channels)) {}

    HuC& W(std::uint8_t reg, std::uint8_t data) {
        chip.Write(0, reg, data);
        return *this;
    }
    HuC& Run(const Writes& writes) {
        for (auto [reg, data] : writes) W(reg, data);
        return *this;
    }
    // Channel ch selected, at the period, on at the volume, both balances full.
    HuC& Play(int ch, int period, int volume = 31) {
        return W(1, 0xFF).W(0, static_cast<std::uint8_t>(ch)).W(5, 0xFF)
            .W(2, static_cast<std::uint8_t>(period & 0xFF)).W(3, static_cast<std::uint8_t>(period >> 8))
            .W(4, static_cast<std::uint8_t>(0x80 | volume));
    }
    const TChannelState& Ch(int midi) const { return cur[static_cast<std::size_t>(midi)]; }
    bool Plays(int midi) const { return NoteOfChannel(Ch(midi)) != 0 && !Ch(midi).KeyOff && Ch(midi).Level != 0; }
    // What a flush leaves of the marks: no restart, and a program pending only where
    // nothing plays yet.
    void Flushed() {
        for (int midi = 0; midi < kMidiChannels; ++midi) {
            TChannelState& c = cur[static_cast<std::size_t>(midi)];
            if (Plays(midi)) c.ProgramPending = false;
            c.Retrigger = false;
        }
        written = 0;
    }
    std::vector<TLeftOut> LeftOut() const {
        std::vector<TLeftOut> out;
        chip.LeftOut(out);
        return out;
    }

    static TChipSetup Setup(std::uint32_t clock, std::span<const std::int8_t> channels) {
        TChipSetup setup;
        setup.Clock = clock;
        setup.Channels = channels;
        return setup;
    }

    test::Records records;
    std::array<TChannelState, kMidiChannels>& cur = records.cur;
    std::uint16_t& written = records.written;
    THuC6280Decoder chip;
};

// The note that the chip's tone of clock / divider Hz gets, found by a scan of the note
// boundaries with exact integers: the pitch in 1/10000 Hz, clock x 10000 / divider rounded
// half up, is at most boundary B exactly when 2 x clock x 10000 < (2B + 1) x divider.
int ExpectedNote(std::uint32_t clock, std::uint64_t divider) {
    const std::uint64_t twice = std::uint64_t{clock} * 20000;
    int note = 127;
    for (int i = 0; i < 128; ++i) {
        const auto boundary = static_cast<std::uint64_t>(NoteBoundaryTable[static_cast<std::size_t>(i)]);
        if (twice < (2 * boundary + 1) * divider) {
            note = i;
            break;
        }
    }
    return note < 15 ? 15 : note > 110 ? 110 : note;
}

TEST(HuC6280, PitchAnchors) {
    struct Case {
        const char* name;
        std::uint32_t clock;
        int period;
        int note;
    };
    const Case cases[] = {
        {"period 254 is 440.4 Hz, A4", kClock, 254, 69},
        {"period 127 is 880.8 Hz, A5", kClock, 127, 81},
        {"period 0 counts as 4096: 27.3 Hz, A0", kClock, 0, 21},
        {"period 4095: 27.3 Hz too", kClock, 4095, 21},
        {"period 1 is far above the range: the top end", kClock, 1, 110},
        {"a slow clock's lowest tone below the range: the bottom end", 1000000, 4095, 15},
        // At this clock 4096 and 4095 fall on either side of the boundary of notes 21 and 22.
        {"period 0 is 4096, not 4095", 3709000, 0, 21},
        {"period 4095 at that clock", 3709000, 4095, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HuC h(kChannels, c.clock);
        h.Play(2, c.period);
        EXPECT_EQ(NoteOfChannel(h.Ch(12)), c.note);
        EXPECT_TRUE(h.Plays(12));
    }
}

TEST(HuC6280, PitchSweepOverEveryPeriodAndNoiseFrequency) {
    for (std::uint32_t clock : {kClock, 7159090u}) {
        HuC h(kChannels, clock);
        h.Play(0, 1);
        for (int period = 0; period < 4096; ++period) {
            h.W(2, static_cast<std::uint8_t>(period & 0xFF)).W(3, static_cast<std::uint8_t>(period >> 8));
            ASSERT_EQ(NoteOfChannel(h.Ch(10)), ExpectedNote(clock, 32 * static_cast<std::uint64_t>(period == 0 ? 4096 : period)))
                << clock << " Hz, period " << period;
            ASSERT_TRUE(test::ExactPitchIs(h.Ch(10).Pitch, clock / (32.0 * (period == 0 ? 4096 : period))));
        }
        h.Play(4, 100);
        for (int nf = 0; nf < 32; ++nf) {
            h.W(7, static_cast<std::uint8_t>(0x80 | nf));
            ASSERT_EQ(NoteOfChannel(h.Ch(kNoiseMidi)), ExpectedNote(clock, 64 * static_cast<std::uint64_t>(32 - nf)))
                << clock << " Hz, noise frequency " << nf;
            ASSERT_TRUE(test::ExactPitchIs(h.Ch(kNoiseMidi).Pitch, clock / (64.0 * (32 - nf))));
        }
    }
}

TEST(HuC6280, ChannelsAndWhatPlays) {
    struct Plays {
        int midi;
        int note;  // 0: any
    };
    struct Case {
        const char* name;
        Writes writes;
        std::vector<Plays> plays;  // every other MIDI channel is silent
    };
    // Channel 0 at period 254 (A4), on at volume 31, balances full.
    const Writes a4{{1, 0xFF}, {0, 0}, {5, 0xFF}, {2, 0xFE}, {3, 0x00}, {4, 0x9F}};
    auto with = [&a4](Writes more) {
        Writes w = a4;
        w.insert(w.end(), more.begin(), more.end());
        return w;
    };
    const Case cases[] = {
        {"channel 0 on MIDI 10", a4, {{10, 69}}},
        {"register 3 keeps bits 3-0", with({{3, 0xF0}}), {{10, 69}}},
        {"the high period byte", with({{3, 0x01}}), {{10, 57}}},  // period 510: 219.3 Hz, A3
        {"period 0 counts as 4096", with({{2, 0x00}}), {{10, 21}}},
        {"off", with({{4, 0x1F}}), {}},
        {"volume 0", with({{4, 0x80}}), {}},
        {"DDA plays samples, no note", with({{4, 0xDF}}), {}},
        {"main balance 0", with({{1, 0x00}}), {}},
        {"channel balance 0", with({{5, 0x00}}), {}},
        {"each side silenced by one of the balances", with({{1, 0xF0}, {5, 0x0F}}), {}},
        {"the select reaches the channel written", with({{0, 3}, {5, 0xFF}, {2, 0x7F}, {4, 0x9F}}), {{10, 69}, {14, 81}}},
        {"channel 5 on MIDI 8", with({{0, 5}, {5, 0xFF}, {4, 0x9F}}), {{10, 69}, {8, 21}}},
        {"selects 6 and 7 reach no channel", with({{0, 6}, {4, 0x00}, {0, 7}, {4, 0x00}}), {{10, 69}}},
        {"select keeps bits 2-0", with({{0, 0xF8}, {4, 0x00}}), {}},
        {"noise frequency on channels 0-3 does nothing", with({{7, 0x9F}}), {{10, 69}}},
        {"channel 4 in noise mode plays on the noise slot",
         with({{0, 4}, {5, 0xFF}, {4, 0x9F}, {7, 0x80}}), {{10, 69}, {kNoiseMidi, 93}}},
        {"its wave again without the noise bit",
         with({{0, 4}, {5, 0xFF}, {4, 0x9F}, {7, 0x80}, {7, 0x1F}}), {{10, 69}, {15, 21}}},
        {"channel 5's noise", with({{0, 5}, {5, 0xFF}, {4, 0x9F}, {7, 0x9F}}), {{10, 69}, {kNoiseMidi, 110}}},
        {"both in noise mode: channel 4's plays",
         with({{0, 5}, {5, 0xFF}, {4, 0x9F}, {7, 0x9F}, {0, 4}, {5, 0xFF}, {4, 0x9F}, {7, 0x80}}),
         {{10, 69}, {kNoiseMidi, 93}}},
        {"channel 5's while channel 4's noise is off",
         with({{0, 5}, {5, 0xFF}, {4, 0x9F}, {7, 0x9F}, {0, 4}, {5, 0xFF}, {4, 0x9F}, {7, 0x80}, {4, 0x00}}),
         {{10, 69}, {kNoiseMidi, 110}}},
        {"a noise channel in DDA plays nothing", with({{0, 4}, {5, 0xFF}, {7, 0x80}, {4, 0xDF}}), {{10, 69}}},
        {"the LFO takes channel 1", with({{0, 1}, {5, 0xFF}, {4, 0x9F}, {9, 0x01}}), {{10, 69}}},
        {"every LFO mode", with({{0, 1}, {5, 0xFF}, {4, 0x9F}, {9, 0x83}}), {{10, 69}}},
        {"and gives it back", with({{0, 1}, {5, 0xFF}, {4, 0x9F}, {9, 0x02}, {9, 0x00}}), {{10, 69}, {11, 21}}},
        {"the halt bit alone takes nothing", with({{0, 1}, {5, 0xFF}, {4, 0x9F}, {9, 0x80}}), {{10, 69}, {11, 21}}},
        {"registers above 9 do nothing", with({{10, 0x00}, {0x7F, 0x00}}), {{10, 69}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HuC h;
        h.Run(c.writes);
        for (int midi = 0; midi < kMidiChannels; ++midi) {
            const Plays* p = nullptr;
            for (const Plays& q : c.plays) p = q.midi == midi ? &q : p;
            EXPECT_EQ(h.Plays(midi), p != nullptr) << "MIDI channel " << midi;
            if (p != nullptr && p->note != 0) {
                EXPECT_EQ(NoteOfChannel(h.Ch(midi)), p->note) << "MIDI channel " << midi;
            }
        }
    }
}

TEST(HuC6280, LevelAndPanFromVolumeAndBalances) {
    struct Case {
        int volume;
        std::uint8_t main, balance;  // left in bits 7-4, right in 3-0
        int level, amplitude, pan;
    };
    // Levels 23 + 4 x the louder side's volume after its balance cuts (2 volume steps per
    // balance step, main and channel added), 127 from 26 up; the pan is the louder side's
    // when the other is 4 balance steps down or silent.
    const Case cases[] = {
        {31, 0xFF, 0xFF, 127, 15, 64}, {26, 0xFF, 0xFF, 127, 13, 64}, {25, 0xFF, 0xFF, 123, 12, 64},
        {16, 0xFF, 0xFF, 87, 8, 64},   {1, 0xFF, 0xFF, 27, 0, 64},
        {20, 0xEE, 0xFF, 95, 9, 64},   // 18 heard
        {20, 0xEE, 0xEE, 87, 8, 64},   // 16 heard
        {31, 0x77, 0xFF, 83, 7, 64},   // 15 heard
        {31, 0x11, 0x11, 23, 0, 64},   // cut beyond the volume: the lowest level, still sounding
        {31, 0xFF, 0xF0, 127, 15, 0},  {31, 0xFF, 0x0F, 127, 15, 127},
        {31, 0x0F, 0xFF, 127, 15, 127}, {31, 0xF0, 0x0F, 0, 0, 0},  // each side silenced: no sound
        {31, 0xFF, 0xFB, 127, 15, 0},  {31, 0xFF, 0xFC, 127, 15, 64},
        {31, 0xBF, 0xFF, 127, 15, 127}, {31, 0xCF, 0xFF, 127, 15, 64},
        {31, 0xFD, 0xDF, 127, 13, 64},  // the cuts of both balances add on each side
        {20, 0xF7, 0xFF, 103, 10, 0},   {20, 0xF7, 0x7F, 39, 2, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << ", balances " << std::hex << int{c.main} << " "
                                        << int{c.balance});
        HuC h;
        h.W(1, c.main).W(0, 2).W(5, c.balance).W(2, 0xFE).W(4, static_cast<std::uint8_t>(0x80 | c.volume));
        EXPECT_EQ(h.Plays(12), c.level != 0);
        if (c.level == 0) continue;
        EXPECT_EQ(h.Ch(12).Level, c.level);
        EXPECT_EQ(h.Ch(12).PsgVolume, c.amplitude);
        EXPECT_EQ(h.Ch(12).Pan, c.pan);
    }
}

TEST(HuC6280, StartsWithinAFrameRestartAndPitchChangesDoNot) {
    struct Case {
        const char* name;
        Writes writes;  // after channel 0 sounded at the last flush
        bool retrigger;
    };
    const Case cases[] = {
        {"off and on again", {{4, 0x1F}, {4, 0x9F}}, true},
        {"volume 0 and up again", {{4, 0x80}, {4, 0x90}}, true},
        {"into DDA and back", {{4, 0xDF}, {4, 0x9F}}, true},
        {"a balance to 0 and back", {{5, 0x00}, {5, 0xFF}}, true},
        {"a new period", {{2, 0x7F}}, false},
        {"a new volume", {{4, 0x85}}, false},
        {"on written again", {{4, 0x9F}}, false},
        {"a waveform sample", {{6, 0x1F}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HuC h;
        h.Play(0, 254);
        h.Flushed();
        h.Run(c.writes);
        EXPECT_EQ(h.Ch(10).Retrigger, c.retrigger);
        EXPECT_TRUE(h.Plays(10));
    }
    // A noise hit: channel 4 sounding noise, off and on within the frame.
    HuC h;
    h.Play(4, 254).W(7, 0x90);
    h.Flushed();
    h.W(4, 0x00).W(4, 0x9F);
    EXPECT_TRUE(h.Ch(kNoiseMidi).Retrigger);
    // Channel 5's noise taking the slot over from channel 4's within the frame.
    h.Play(5, 254).W(7, 0x90);
    h.Flushed();
    EXPECT_FALSE(h.Ch(kNoiseMidi).Retrigger);
    h.W(0, 4).W(4, 0x00);
    EXPECT_TRUE(h.Plays(kNoiseMidi));
    EXPECT_TRUE(h.Ch(kNoiseMidi).Retrigger);
}

TEST(HuC6280, ProgramsAndTheRecordsWritten) {
    HuC h;
    h.W(0, 0).W(6, 0x10).W(8, 0x10).W(0, 3);
    EXPECT_EQ(h.written, 0) << "select, waveform and LFO frequency writes change no channel";
    h.Play(0, 254);
    EXPECT_EQ(h.Ch(10).Program, 80);
    EXPECT_TRUE(h.Ch(10).ProgramPending);
    EXPECT_EQ(h.Ch(10).Algorithm, 2) << "tone only";
    h.Flushed();
    h.W(4, 0x90).W(2, 0x80);
    EXPECT_EQ(h.written, 1u << 10);
    EXPECT_FALSE(h.Ch(10).ProgramPending) << "the program did not change";
    h.W(0, 5).W(5, 0xFF).W(7, 0x85).W(4, 0x9F);
    EXPECT_EQ(h.Ch(kNoiseMidi).Program, 122);
    EXPECT_TRUE(h.Ch(kNoiseMidi).ProgramPending);
    EXPECT_EQ(h.Ch(kNoiseMidi).Algorithm, 1) << "noise only: an amplitude jump is a new hit";
    EXPECT_EQ(h.Ch(8).Program, 80) << "its wave slot, silent, has the wave program ready";
    EXPECT_TRUE(h.Ch(8).KeyOff);
    h.written = 0;
    h.W(1, 0xFF);
    EXPECT_EQ(h.written & 0xFF00u, (1u << 8 | 1u << 10 | 1u << 11 | 1u << 12 | 1u << 13 | 1u << 14 | 1u << 15))
        << "the main balance reaches every channel";
}

TEST(HuC6280, SilentChannelKeepsItsLevelAndPan) {
    HuC h;
    h.Play(0, 254, 16).W(5, 0xF0);
    EXPECT_EQ(h.Ch(10).Level, 87);
    EXPECT_EQ(h.Ch(10).Pan, 0);
    h.W(4, 0x00).W(5, 0x0F);
    EXPECT_FALSE(h.Plays(10));
    EXPECT_EQ(h.Ch(10).Level, 87);
    EXPECT_EQ(h.Ch(10).Pan, 0);
    h.W(4, 0x9F);
    EXPECT_EQ(h.Ch(10).Level, 127);
    EXPECT_EQ(h.Ch(10).Pan, 127);
}

TEST(HuC6280, UnplayedSlotsAndShortChannelLists) {
    // No MIDI channel for the noise slot and none for channel 1; the list stops before
    // channel 5.
    constexpr std::array<std::int8_t, 5> channels{10, -1, 12, 14, 15};
    HuC h(channels);
    h.Play(1, 254).Play(5, 254).Play(4, 254).W(7, 0x80).Play(0, 127);
    EXPECT_EQ(h.written, 1u << 10 | 1u << 12 | 1u << 14 | 1u << 15) << "channels 1, 5 and the noise reach no record";
    EXPECT_TRUE(h.Plays(10));
    EXPECT_FALSE(h.Plays(15));
}

TEST(HuC6280, LeftOutWithCounts) {
    HuC h;
    EXPECT_TRUE(h.LeftOut().empty());
    // A DDA start and four samples; the 0x40-then-0x00 waveform index reset is no sample.
    h.W(0, 2).W(4, 0x40).W(4, 0x00).W(4, 0xDF);
    for (std::uint8_t s : {0x10, 0x1F, 0x08, 0x00}) h.W(6, s);
    // The LFO on, its frequency, channel 1's period as the modulator's, the LFO off.
    h.W(9, 0x01).W(8, 0x20).W(0, 1).W(2, 0x10).W(9, 0x00).W(8, 0x20);
    // Channel 5's noise under channel 4's: two writes to channel 5 while both sound.
    h.Play(4, 254).W(7, 0x80).Play(5, 254).W(7, 0x80).W(7, 0x81).W(0, 4).W(4, 0x00).W(0, 5).W(7, 0x82);
    const test::ScopedLanguage english(TLanguage::English);
    const std::vector<TLeftOut> out = h.LeftOut();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].What, "DDA samples");
    EXPECT_EQ(out[0].Writes, 5u);
    EXPECT_EQ(out[1].What, "LFO vibrato");
    EXPECT_EQ(out[1].Writes, 3u);
    EXPECT_EQ(out[2].What, "second noise at once");
    EXPECT_EQ(out[2].Writes, 2u);
}

TEST(HuC6280, AnyWritesKeepTheRecordsInRange) {
    std::mt19937 random(6280);
    HuC h;
    std::uint16_t slots = 0;
    for (std::int8_t midi : kChannels) slots = static_cast<std::uint16_t>(slots | 1u << midi);
    for (int i = 0; i < 200000; ++i) {
        // Registers 0..9 mostly, a few beyond; the selects 6 and 7 among them.
        const auto reg = static_cast<std::uint8_t>(random() % 8 == 0 ? random() % 256 : random() % 10);
        h.W(reg, static_cast<std::uint8_t>(random()));
    }
    EXPECT_EQ(h.written & ~slots, 0);
    for (std::int8_t midi : kChannels) {
        SCOPED_TRACE(testing::Message() << "MIDI channel " << int{midi});
        const TChannelState& c = h.Ch(midi);
        EXPECT_GE(NoteOfChannel(c), 15);
        EXPECT_LE(NoteOfChannel(c), 110);
        EXPECT_GE(c.Level, 23);
        EXPECT_LE(c.PsgVolume, 15);
        EXPECT_TRUE(c.Pan == 0 || c.Pan == 64 || c.Pan == 127);
        EXPECT_EQ(c.Program, midi == kNoiseMidi ? 122 : 80);
    }
}

}  // namespace
}  // namespace regmidi
