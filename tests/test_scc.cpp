// The K051649 SCC decoder (and the K052539 SCC+) alone against plain channel records:
// pitch by period, the key register, volume and the halt below period 9 ending a sound,
// the levels, and the waveform RAM, shared by channels 3 and 4 on the SCC, changing no
// note on either chip.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "DecoderSupport.h"
#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"
#include "engine/chips/K051649.h"

namespace regmidi {
namespace {

constexpr std::uint32_t kClock = 1789772;  // Hz, half the MSX's 3579545
// An MSX rip with an AY-3-8910 on 10-12: the SCC on the next free tone channels.
constexpr std::array<std::int8_t, 5> kChannels{14, 15, 8, 0, 1};

using Writes = std::vector<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>>;  // port, register, data

struct Scc {
    explicit Scc(bool plus = false, std::uint32_t clock = kClock)
        : chip(records.View(), Setup(clock, plus)) {}

    Scc& W(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
        chip.Write(port, reg, data);
        return *this;
    }
    Scc& Run(const Writes& writes) {
        for (auto [port, reg, data] : writes) W(port, reg, data);
        return *this;
    }
    Scc& Period(int ch, int period) {
        return W(1, static_cast<std::uint8_t>(2 * ch), static_cast<std::uint8_t>(period & 0xFF))
            .W(1, static_cast<std::uint8_t>(2 * ch + 1), static_cast<std::uint8_t>(period >> 8));
    }
    const TChannelState& Ch(int ch) const { return cur[static_cast<std::size_t>(kChannels[static_cast<std::size_t>(ch)])]; }
    bool Plays(int ch) const { return NoteOfChannel(Ch(ch)) != 0 && !Ch(ch).KeyOff && Ch(ch).Level != 0; }

    static TChipSetup Setup(std::uint32_t clock, bool plus) {
        TChipSetup setup;
        setup.Clock = clock;
        setup.Variant = plus;
        setup.Channels = kChannels;
        return setup;
    }

    test::Records records;
    std::array<TChannelState, kMidiChannels>& cur = records.cur;
    std::uint16_t& written = records.written;
    TK051649Decoder chip;
};

// The note of the tone clock / (16 x (period + 1)), by a scan of the note boundaries with
// exact integers (the pitch, 1/10000 Hz rounded half up, is at most boundary B exactly
// when 2 x clock x 10000 < (2B + 1) x divider), then into 15..110.
int ExpectedNote(std::uint32_t clock, int period) {
    const std::uint64_t divider = 16 * static_cast<std::uint64_t>(period + 1);
    int note = 127;
    for (int i = 127; i >= 0; --i) {
        const auto boundary = static_cast<std::uint64_t>(NoteBoundaryTable[static_cast<std::size_t>(i)]);
        if (std::uint64_t{clock} * 20000 < (2 * boundary + 1) * divider) note = i;
    }
    return note < 15 ? 15 : note > 110 ? 110 : note;
}

TEST(K051649, PitchAnchors) {
    struct Case {
        const char* name;
        int period;
        int note;
    };
    const Case cases[] = {
        {"period 253 is 440.4 Hz, A4", 253, 69},
        {"period 126 is 880.8 Hz, A5", 126, 81},
        {"period 4095: 27.3 Hz, A0", 4095, 21},
        {"period 9, the lowest that sounds, is above the range: the top end", 9, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scc s;
        s.Period(2, c.period).W(2, 2, 15).W(3, 0, 0x04);
        EXPECT_TRUE(s.Plays(2));
        EXPECT_EQ(NoteOfChannel(s.Ch(2)), c.note);
    }
}

TEST(K051649, PitchSweepOverEveryPeriod) {
    for (std::uint32_t clock : {kClock, 3579545u / 2 + 1, 1000000u}) {
        Scc s(false, clock);
        s.W(2, 4, 15).W(3, 0, 0x10);
        for (int period = 0; period < 4096; ++period) {
            s.Period(4, period);
            ASSERT_EQ(s.Plays(4), period >= 9) << clock << " Hz, period " << period;
            if (period >= 9) {
                ASSERT_EQ(NoteOfChannel(s.Ch(4)), ExpectedNote(clock, period)) << clock << " Hz, period " << period;
                ASSERT_TRUE(test::ExactPitchIs(s.Ch(4).Pitch, clock / (16.0 * (period + 1))));
            }
        }
    }
}

TEST(K051649, WhatPlays) {
    struct Case {
        const char* name;
        Writes writes;
        std::vector<std::pair<int, int>> plays;  // channel, note; the others are silent
    };
    // Channels 0 and 3 at period 253 (A4), volume 15, keyed.
    const Writes a4{{1, 0, 0xFD}, {1, 1, 0x00}, {1, 6, 0xFD}, {1, 7, 0x00}, {2, 0, 15}, {2, 3, 15}, {3, 0, 0x09}};
    auto with = [&a4](Writes more) {
        Writes w = a4;
        w.insert(w.end(), more.begin(), more.end());
        return w;
    };
    const Case cases[] = {
        {"two channels keyed", a4, {{0, 69}, {3, 69}}},
        {"key bit 0 ends a sound", with({{3, 0, 0x08}}), {{3, 69}}},
        {"key bits 7-5 are no channels", with({{3, 0, 0xE0}}), {}},
        {"volume 0 ends a sound", with({{2, 3, 0}}), {{0, 69}}},
        {"volume keeps bits 3-0", with({{2, 3, 0xF0}}), {{0, 69}}},
        {"a period below 9 halts the channel", with({{1, 6, 0x08}}), {{0, 69}}},
        {"the high byte keeps bits 3-0", with({{1, 7, 0xF1}}), {{0, 69}, {3, 57}}},
        {"a key without volume plays nothing", with({{3, 0, 0x1F}}), {{0, 69}, {3, 69}}},
        {"period registers above 9, volume registers above 4 and the test register do nothing",
         with({{1, 10, 0x00}, {1, 0xFF, 0x00}, {2, 5, 0}, {2, 0xFF, 0}, {5, 0, 0xFF}}), {{0, 69}, {3, 69}}},
        {"ports above 5 do nothing", with({{6, 0, 0}, {0x7F, 3, 0}}), {{0, 69}, {3, 69}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scc s;
        s.Run(c.writes);
        for (int ch = 0; ch < TK051649Decoder::kChannels; ++ch) {
            int note = 0;
            for (auto [p, n] : c.plays) note = p == ch ? n : note;
            EXPECT_EQ(s.Plays(ch), note != 0) << "channel " << ch;
            if (note != 0) {
                EXPECT_EQ(NoteOfChannel(s.Ch(ch)), note) << "channel " << ch;
            }
        }
    }
}

TEST(K051649, WaveformRamChangesNoNoteOnEitherChip) {
    // Channels 3 and 4 share the waveform at 0x60-0x7F on the SCC; the SCC+ has one per
    // channel, channel 4's at 0x80-0x9F of port 4. A timbre, the same program on all.
    for (bool plus : {false, true}) {
        SCOPED_TRACE(plus ? "SCC+" : "SCC");
        Scc s(plus);
        s.Period(3, 253).Period(4, 126).W(2, 3, 15).W(2, 4, 12).W(3, 0, 0x18);
        const std::array<TChannelState, kMidiChannels> before = s.cur;
        s.written = 0;
        for (int aa = 0; aa < 0x100; ++aa) {
            s.W(0, static_cast<std::uint8_t>(aa), static_cast<std::uint8_t>(aa * 7));
            s.W(4, static_cast<std::uint8_t>(aa), static_cast<std::uint8_t>(aa * 5));
        }
        EXPECT_EQ(s.written, 0);
        EXPECT_EQ(s.cur, before);
        EXPECT_EQ(NoteOfChannel(s.Ch(3)), 69);
        EXPECT_EQ(NoteOfChannel(s.Ch(4)), 81);
    }
}

TEST(K051649, LevelsAreThePsgLevelsOfTheVolume) {
    const std::array<int, 16> levels{0, 31, 39, 47, 55, 63, 71, 79, 87, 95, 103, 111, 119, 127, 127, 127};
    Scc s;
    s.Period(1, 253).W(3, 0, 0x02);
    for (int volume = 1; volume < 16; ++volume) {
        s.W(2, 1, static_cast<std::uint8_t>(volume));
        EXPECT_EQ(s.Ch(1).Level, levels[static_cast<std::size_t>(volume)]) << volume;
        EXPECT_EQ(s.Ch(1).PsgVolume, volume);
    }
    s.W(2, 1, 9).W(2, 1, 0);
    EXPECT_FALSE(s.Plays(1));
    EXPECT_EQ(s.Ch(1).Level, 95) << "a silent channel keeps its last level";
    EXPECT_EQ(s.Ch(1).Pan, 64) << "mono";
}

TEST(K051649, StartsAndProgram) {
    struct Case {
        const char* name;
        Writes writes;  // after channel 0 sounded at the last flush
        bool retrigger;
    };
    const Case cases[] = {
        {"key off and on", {{3, 0, 0x00}, {3, 0, 0x01}}, true},
        {"volume 0 and up", {{2, 0, 0}, {2, 0, 4}}, true},
        {"halted and back", {{1, 0, 0x05}, {1, 0, 0xFD}}, true},
        {"a new period", {{1, 0, 0xF0}}, false},
        {"a new volume", {{2, 0, 3}}, false},
        {"the key written again", {{3, 0, 0x01}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scc s;
        s.Period(0, 253).W(2, 0, 15).W(3, 0, 0x01);
        EXPECT_EQ(s.Ch(0).Program, 80);
        EXPECT_TRUE(s.Ch(0).ProgramPending);
        s.cur[14].Retrigger = s.cur[14].ProgramPending = false;
        s.Run(c.writes);
        EXPECT_TRUE(s.Plays(0));
        EXPECT_EQ(s.Ch(0).Retrigger, c.retrigger);
        EXPECT_FALSE(s.Ch(0).ProgramPending);
    }
    // A key write reaches the channels whose key bit it changes.
    Scc s;
    s.W(3, 0, 0x01);
    s.written = 0;
    s.W(3, 0, 0x05);
    EXPECT_EQ(s.written, 1u << kChannels[2]);
}

TEST(K051649, AnyWritesKeepTheRecordsInRange) {
    std::mt19937 random(51649);
    for (bool plus : {false, true}) {
        Scc s(plus);
        std::uint16_t slots = 0;
        for (std::int8_t midi : kChannels) slots = static_cast<std::uint16_t>(slots | 1u << midi);
        for (int i = 0; i < 200000; ++i) {
            const auto port = static_cast<std::uint8_t>(random() % 8 == 0 ? random() % 128 : random() % 6);
            s.W(port, static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()));
        }
        EXPECT_EQ(s.written & ~slots, 0);
        for (int ch = 0; ch < TK051649Decoder::kChannels; ++ch) {
            SCOPED_TRACE(testing::Message() << "channel " << ch);
            EXPECT_GE(NoteOfChannel(s.Ch(ch)), 15);
            EXPECT_LE(NoteOfChannel(s.Ch(ch)), 110);
            EXPECT_GE(s.Ch(ch).Level, 31);
            EXPECT_LE(s.Ch(ch).PsgVolume, 15);
            EXPECT_EQ(s.Ch(ch).Pan, 64);
            EXPECT_EQ(s.Ch(ch).Program, 80);
        }
    }
}

}  // namespace
}  // namespace regmidi
