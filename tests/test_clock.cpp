/*
 * Checks how TClockEvent turns frames of a log into MIDI time and what it puts at the head of a
 * file. Start resets the clock and queues the setup messages, AdvanceFrames moves time on,
 * Complete sets the end of track, and CommitFiles then writes the result. The tests read the
 * events back with ParseMidi and compare them with bytes written out by hand, so that the code
 * under test does not supply its own expected values.
 */
#include <gtest/gtest.h>

#include "engine/ClockEvent.h"
#include "engine/Outputs.h"
#include "engine/HeardPitch.h"
#include "platform/Platform.h"
#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;
using test::Message;

// The setup that opens every file, built from the message bytes directly.
std::vector<Bytes> ExpectedSetup(std::uint8_t tempo0, std::uint8_t tempo1, std::uint8_t tempo2) {
    // A system exclusive message for full master volume, its second byte the length of the 7 bytes
    // that follow, then the tempo in microseconds per quarter note, high byte first.
    std::vector<Bytes> s{{0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7}, {0xFF, 0x51, 0x03, tempo0, tempo1, tempo2}};
    for (int c = 0; c < 16; ++c) {
        const auto cc = static_cast<std::uint8_t>(0xB0 | c);
        // Controllers 101 and 100 select the pitch bend range, and 6 and 38 then set it to 12
        // semitones and 0 cents. The selection has to come first, or the data would go to another
        // parameter.
        s.push_back({cc, 101, 0});
        s.push_back({cc, 100, 0});
        s.push_back({cc, 6, 12});
        s.push_back({cc, 38, 0});
        // The low byte sets each channel 8 steps above the one before, about 1.2 cents at this
        // bend range. Channel 15 gets 120, still within 7 bits.
        s.push_back({static_cast<std::uint8_t>(0xE0 | c), static_cast<std::uint8_t>(8 * c), 0x40});
        s.push_back({cc, 126, 0});  // mono mode, M = 0: every channel of a basic-channel receiver
        s.push_back({cc, 7, 127});
        s.push_back({cc, 11, 127});
        s.push_back({cc, 10, 64});
        if (c >= 10 && c <= 12) s.push_back({static_cast<std::uint8_t>(0xC0 | c), 80});
    }
    return s;
}

TEST(Clock, StartQueuesTheSetupInOrder) {
    TClockEvent clock;
    // Leaves a channel, the frame count and the event list dirty, so the checks below show that
    // Start clears them.
    clock.Cur[3].ToneNote = 99;
    clock.Frames = 77;
    clock.Midi.AddNoteOn(5, 0, 1, 1);
    clock.Start(TConversionSettings{}, false);
    EXPECT_EQ(clock.Frames, 0u);
    EXPECT_EQ(clock.Midi.EventCount(), 149);
    EXPECT_EQ(clock.Midi.Division(), 48);
    const auto expected = ExpectedSetup(0x07, 0xA1, 0x20);
    // 2 messages for the whole file, 9 for each of 16 channels and 3 program changes: 2 + 144 + 3.
    // The end of track set below makes it 150.
    ASSERT_EQ(expected.size(), 149u);
    clock.Midi.SetEndOfTrack(0);
    const auto messages = test::ParseMidi(clock.Midi.Image());
    ASSERT_EQ(messages.size(), 150u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(messages[i], (Message{0, expected[i]})) << "setup event " << i;
    }
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(clock.Cur[c], TChannelState{}) << c;
        EXPECT_EQ(clock.Prev[c], TChannelState{}) << c;
    }
}

TEST(Clock, StartValuesOfAChannel) {
    const TChannelState s;
    // Outside the MIDI range of 0 to 127, so no real program equals it.
    EXPECT_EQ(s.Program, 255);
    EXPECT_EQ(s.Level, 127);
    EXPECT_EQ(s.Pan, 64);
    EXPECT_FALSE(s.Sounding || s.Retrigger || s.KeyOff || s.ProgramPending);
    EXPECT_EQ(NoteOfChannel(s), 0);
    for (const auto& o : s.Ops) EXPECT_EQ(o, TOperatorState{});
    for (auto l : s.OpLevel) EXPECT_EQ(l, 0);
}

TEST(Clock, StartTakesTheSettingsAndEmptiesTheBank) {
    TClockEvent clock;
    TConversionSettings settings;
    settings.BarDelta = 96;
    clock.Voices.Count = 9;
    clock.Start(settings, true);
    EXPECT_TRUE(clock.ExtraMode());
    EXPECT_EQ(clock.Voices.Count, 0);
    EXPECT_EQ(clock.TickOf(60), 96u * 2);  // a second is two bars of 96
}

// Tempo = max(1, 23040 div BarDelta) quarter notes per minute, microseconds per
// quarter capped at 0xFFFFFF.
TEST(Clock, TempoForEveryBarLength) {
    struct Case {
        std::int32_t barDelta;
        std::uint32_t microseconds;
    };
    // 5760 gives 4 quarter notes per minute, 15000000 microseconds, which still fits in three
    // bytes; 5761 gives 3, and 20000000 is capped. From 23041 on the division yields 0, which is
    // raised to 1.
    const Case cases[] = {
        {1, 60000000 / 23040}, {96, 250000}, {192, 500000}, {384, 1000000}, {5760, 15000000},
        {5761, 0xFFFFFF},      {23040, 0xFFFFFF}, {23041, 0xFFFFFF}, {32767, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        TClockEvent clock;
        TConversionSettings settings;
        settings.BarDelta = c.barDelta;
        clock.Start(settings, false);
        const auto messages = test::ParseMidi(clock.Midi.Image());
        ASSERT_GE(messages.size(), 2u);
        const Bytes& tempo = messages[1].Data;
        ASSERT_EQ(tempo.size(), 6u);
        const std::uint32_t q = tempo[3] << 16 | tempo[4] << 8 | tempo[5];
        EXPECT_EQ(q, c.microseconds) << c.barDelta;
    }
}

TEST(Clock, BarLengthBelowOneIsRefused) {
    TClockEvent clock;
    for (std::int32_t bad : {0, -1, -32768}) {
        TConversionSettings settings;
        settings.BarDelta = bad;
        EXPECT_THROW(clock.Start(settings, false), Exception) << bad;
    }
}

TEST(Clock, FramesSaturateFarBeyondAnyLog) {
    TClockEvent clock;
    for (int i = 0; i < 1000; ++i) clock.AdvanceFrames(0xFFFFFFFF);
    EXPECT_EQ(clock.Frames, 1000ull * 0xFFFFFFFF);
    // Three frames below the limit of 2^56, so adding 255 must stop at the limit. The tick
    // saturates separately, at 32 bits.
    clock.Frames = (std::uint64_t{1} << 56) - 3;
    clock.AdvanceFrames(255);
    EXPECT_EQ(clock.Frames, std::uint64_t{1} << 56);
    EXPECT_EQ(clock.TickOf(clock.Frames), 0xFFFFFFFFu);
}

TEST(Clock, CompletePlacesTheEndOfTrack16FramesLater) {
    test::ScratchDir dir;
    TClockEvent clock;
    clock.AdvanceFrames(44);
    // No call of Start is needed before this: a new clock already holds the setup, as the 150
    // messages show. 44 + 16 frames make one second, and 120 quarter notes per minute of 48 ticks
    // make that 96 ticks.
    clock.Complete();
    CommitFiles(clock.Midi, clock.Voices.Bank, false, dir.File("x.mid"));
    EXPECT_EQ(clock.Frames, 60u);
    const auto messages = test::ParseMidi(test::ReadFile(dir.File("x.mid")));
    ASSERT_EQ(messages.size(), 150u);
    EXPECT_EQ(messages.back().Tick, 96u);
    EXPECT_FALSE(test::Exists(dir.File("x.vm3")));
}

TEST(Clock, ACommitThatCannotWriteRaises) {
    test::ScratchDir dir;
    TClockEvent clock;
    clock.Complete();
    EXPECT_THROW(CommitFiles(clock.Midi, clock.Voices.Bank, false, dir.File("no/such/folder/x.mid")), EInOutError);
}

}  // namespace
}  // namespace regmidi
