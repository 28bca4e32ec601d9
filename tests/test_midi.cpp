/*
 * Builds MIDI files and checks them byte for byte. A test adds events to a TMidiFormat at absolute
 * times, sets the closing time with SetEndOfTrack where it matters, and compares Image() or the
 * saved file with expected bytes. Long lists are read back through test::ParseMidi instead, and
 * their notes carry their own insertion number so that order and time can be checked. The
 * WriteAhead tests put the same events into a list that spills to a file and one that does not,
 * and compare the results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "midi/MidiUnit.h"
#include "platform/Platform.h"
#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;

// Skips the 14 bytes of the header chunk and the 8 of the track chunk's tag and length, so the
// result begins at the first delta time. The image must have at least 22 bytes.
Bytes TrackBytes(TMidiFormat& m) {
    Bytes image = m.Image();
    return Bytes(image.begin() + 22, image.end());
}

TEST(MidiFile, EmptyListIsTheMinimalFile) {
    TMidiFormat m;
    m.SetDivision(48);
    m.SetEndOfTrack(0);
    EXPECT_EQ(m.Image(), (Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0x30,  //
                                'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00}));
}

TEST(MidiFile, NewListHasDivision480) {
    TMidiFormat m;
    EXPECT_EQ(m.Division(), 480);
    Bytes image = m.Image();
    EXPECT_EQ(image[12], 0x01);
    EXPECT_EQ(image[13], 0xE0);
}

struct MessageCase {
    const char* name;
    std::function<void(TMidiFormat&)> add;
    // Leaves out the first delta and the end of track, which the test adds, but holds the zero
    // deltas between events when a case adds several.
    Bytes message;
};

TEST(MidiFile, EachAddWritesItsMessage) {
    // Tempos are written as microseconds per beat in three bytes: 60000000 / 120 = 500000 =
    // 0x07A120. At tempo 4 the 15000000 still fits, while 60000000 at tempo 1 exceeds 0xFFFFFF and
    // is capped. A whole bend is split into 7-bit halves, low first: 0x2345 gives 0x45 and 0x46.
    // Status bytes are repeated, without running status, as the bend range's four controllers
    // show.
    const MessageCase cases[] = {
        {"note on", [](TMidiFormat& m) { m.AddNoteOn(0, 3, 60, 100); }, {0x93, 60, 100}},
        {"note off", [](TMidiFormat& m) { m.AddNoteOff(0, 3, 60); }, {0x83, 60, 0x7F}},
        {"program", [](TMidiFormat& m) { m.AddProgramChange(0, 10, 80); }, {0xCA, 80}},
        {"volume", [](TMidiFormat& m) { m.AddVolume(0, 1, 127); }, {0xB1, 7, 127}},
        {"pan", [](TMidiFormat& m) { m.AddPan(0, 2, 0); }, {0xB2, 10, 0}},
        {"expression", [](TMidiFormat& m) { m.AddExpression(0, 4, 99); }, {0xB4, 11, 99}},
        {"mono", [](TMidiFormat& m) { m.AddMonoMode(0, 5); }, {0xB5, 126, 0}},
        {"bend keeps low 7 bits", [](TMidiFormat& m) { m.AddPitchBend(0, 0, 0x88); }, {0xE0, 0x08, 0x40}},
        {"whole bend, centre", [](TMidiFormat& m) { m.AddPitchBendValue(0, 2, 8192); }, {0xE2, 0x00, 0x40}},
        {"whole bend, 0x2345", [](TMidiFormat& m) { m.AddPitchBendValue(0, 15, 0x2345); }, {0xEF, 0x45, 0x46}},
        {"whole bend, ends", [](TMidiFormat& m) { m.AddPitchBendValue(0, 0, 0); m.AddPitchBendValue(0, 0, 0x3FFF); },
         {0xE0, 0x00, 0x00, 0x00, 0xE0, 0x7F, 0x7F}},
        {"bend range", [](TMidiFormat& m) { m.AddPitchBendRange(0, 6, 12); },
         {0xB6, 101, 0, 0, 0xB6, 100, 0, 0, 0xB6, 6, 12, 0, 0xB6, 38, 0}},
        {"channel 17 is channel 1", [](TMidiFormat& m) { m.AddNoteOn(0, 17, 1, 2); }, {0x91, 1, 2}},
        {"tempo 120", [](TMidiFormat& m) { m.AddTempo(0, 120); }, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
        {"tempo 1 is capped", [](TMidiFormat& m) { m.AddTempo(0, 1); }, {0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
        {"tempo 4 fits", [](TMidiFormat& m) { m.AddTempo(0, 4); }, {0xFF, 0x51, 0x03, 0xE4, 0xE1, 0xC0}},
        {"master volume", [](TMidiFormat& m) { m.AddMasterVolume(0, 127); },
         {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, 0x7F, 0xF7}},
    };
    for (const auto& c : cases) {
        TMidiFormat m;
        c.add(m);
        Bytes expected = c.message;
        expected.insert(expected.begin(), 0x00);  // first delta
        expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
        EXPECT_EQ(TrackBytes(m), expected) << c.name;
    }
}

TEST(MidiFile, TempoZeroRaisesAndAddsNothing) {
    TMidiFormat m;
    EXPECT_THROW(m.AddTempo(0, 0), Exception);
    EXPECT_EQ(m.EventCount(), 0);
}

TEST(MidiFile, VariableLengthQuantities) {
    // Seven bits go into each byte, high group first, with bit 7 set on all but the last: 0x80
    // splits into 1 and 0, so 0x81 0x00. Four bytes hold 28 bits, so values from 0x10000000 on are
    // written as 0x0FFFFFFF.
    const std::pair<std::uint32_t, Bytes> cases[] = {
        {0, {0x00}},
        {0x7F, {0x7F}},
        {0x80, {0x81, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0x10000000, {0xFF, 0xFF, 0xFF, 0x7F}},
        {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [value, bytes] : cases) {
        Bytes out;
        AppendVariableLength(out, value);
        EXPECT_EQ(out, bytes) << value;
        EXPECT_EQ(VariableLengthSize(value), static_cast<int>(bytes.size())) << value;
    }
}

TEST(MidiFile, DeltasAreGapsBetweenSortedEvents) {
    TMidiFormat m;
    m.AddNoteOn(0x80, 0, 1, 1);
    m.AddNoteOn(0x80 + 0x80, 0, 2, 1);
    // The gap from 0x100 to this time does not fit into four bytes, so the end of track gets the
    // largest delta, 0x0FFFFFFF.
    m.SetEndOfTrack(0xFFFFFFFF);
    Bytes track = TrackBytes(m);
    EXPECT_EQ(track, (Bytes{0x81, 0x00, 0x90, 1, 1, 0x81, 0x00, 0x90, 2, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0}));
    Bytes image = m.Image();
    EXPECT_EQ(image[21], track.size());
}

// Sorting is by time only: events of equal time stay in the order they were added,
// across the halves of the sort and beyond 65536 events.
TEST(MidiFile, SortIsStableForLargeLists) {
    for (int count : {7, 65535, 65536, 200000}) {
        TMidiFormat m;
        for (int i = 0; i < count; ++i) {
            // Times run down in blocks so that equal times lie far apart.
            const auto time = static_cast<std::uint32_t>((count - i) % 97);
            // The insertion number is spread over the message: 4 bits in the channel, 7 in the
            // note and 7 in the velocity. These 18 bits reach 262143, so up to 200000 events stay
            // distinguishable.
            m.AddNoteOn(time, static_cast<std::uint8_t>(i & 15), static_cast<std::uint8_t>(i >> 4 & 0x7F),
                        static_cast<std::uint8_t>(i >> 11 & 0x7F));
        }
        m.SetEndOfTrack(96);
        auto messages = test::ParseMidi(m.Image());
        ASSERT_EQ(messages.size(), static_cast<std::size_t>(count) + 1);
        int lastIndex = -1;
        std::uint32_t lastTick = 0;
        for (int k = 0; k < count; ++k) {
            const auto& d = messages[static_cast<std::size_t>(k)].Data;
            const int index = (d[0] & 15) | d[1] << 4 | d[2] << 11;
            const std::uint32_t tick = messages[static_cast<std::size_t>(k)].Tick;
            EXPECT_EQ(tick, static_cast<std::uint32_t>((count - index) % 97));
            // Within one tick the numbers must rise; at a new tick they may start anywhere, and
            // only the time must have grown.
            if (tick == lastTick) {
                ASSERT_GT(index, lastIndex) << "order of equal times lost at " << k << " of " << count;
            } else {
                ASSERT_GT(tick, lastTick);
            }
            lastTick = tick;
            lastIndex = index;
        }
        EXPECT_EQ(messages.back().Tick, 96u) << "end of track at the largest time stays last";
    }
}

// A gap too long for a delta time is written clamped, yet sorting later still knows
// the event's real time.
TEST(MidiFile, SortingAfterAClampedGapKeepsRealTimes) {
    TMidiFormat m;
    m.AddNoteOn(0, 0, 1, 1);
    m.AddNoteOn(0x20000000, 0, 2, 1);
    m.AddNoteOn(0x1FFFFFFF, 0, 3, 1);  // out of order: between the two
    m.SetEndOfTrack(0x20000000);
    // The first gap, 0x1FFFFFFF, is clamped to 0x0FFFFFFF and the next is 1. Had the sort taken
    // times from the written deltas, the event of 0x20000000 would have counted as 0x0FFFFFFF and
    // stayed ahead of the late one.
    EXPECT_EQ(TrackBytes(m), (Bytes{0x00, 0x90, 1, 1, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 3, 1, 0x01, 0x90, 2, 1,
                                    0x00, 0xFF, 0x2F, 0}));
}

// A long list added in order, spread over several blocks of the track, then one event
// out of order: every event keeps its time and the order of equal times.
TEST(MidiFile, LateEventAfterALongOrderedList) {
    TMidiFormat m;
    constexpr int kCount = 260000;  // with a tempo after each note, about 2.8 MB of track
    for (int i = 0; i < kCount; ++i) {
        // Three notes share each tick, and 260000 stays below the 262144 numbers that 18 bits can
        // tell apart.
        const auto time = static_cast<std::uint32_t>(i / 3);
        m.AddNoteOn(time, static_cast<std::uint8_t>(i & 15), static_cast<std::uint8_t>(i >> 4 & 0x7F),
                    static_cast<std::uint8_t>(i >> 11 & 0x7F));
        m.AddTempo(time, 120);
    }
    m.AddProgramChange(1000, 0, 5);  // late
    m.SetEndOfTrack(0);
    const auto messages = test::ParseMidi(m.Image());
    ASSERT_EQ(messages.size(), 2u * kCount + 2);
    std::size_t k = 0;
    for (int i = 0; i < kCount; ++i, k += 2) {
        // Tick 1000 holds notes 3000 to 3002, so a late event of that time belongs before note
        // 3003. From there on k runs one further ahead.
        if (i == 3003) {
            EXPECT_EQ(messages[k], (test::Message{1000, {0xC0, 5}})) << "the late event after the events of tick 1000";
            ++k;
        }
        const auto& e = messages[k];
        ASSERT_EQ(e.Tick, static_cast<std::uint32_t>(i / 3)) << i;
        ASSERT_EQ((e.Data[0] & 15) | e.Data[1] << 4 | e.Data[2] << 11, i) << i;
        ASSERT_EQ(messages[k + 1].Data[0], 0xFF) << i;
    }
    // The end was asked for at 0, before the last event, so it falls on that event's tick, 259999
    // / 3 = 86666.
    EXPECT_EQ(messages.back().Tick, static_cast<std::uint32_t>((kCount - 1) / 3));
}

TEST(MidiFile, EndOfTrackBeforeTheLastEventStillCloses) {
    TMidiFormat m;
    m.AddNoteOn(50, 0, 60, 100);
    m.SetEndOfTrack(10);
    // A delta cannot be negative, so the end follows the note at delta 0 instead of going back to
    // tick 10.
    EXPECT_EQ(TrackBytes(m), (Bytes{50, 0x90, 60, 100, 0, 0xFF, 0x2F, 0}));
}

TEST(MidiFile, ClearEventsEmptiesTheList) {
    TMidiFormat m;
    m.AddNoteOn(5, 0, 60, 100);
    m.SetEndOfTrack(9);
    m.ClearEvents();
    EXPECT_EQ(m.EventCount(), 0);
    // The end's delta is 0 and not 9: clearing also drops the end time set before.
    EXPECT_EQ(TrackBytes(m), (Bytes{0, 0xFF, 0x2F, 0}));
}

TEST(MidiFile, SaveReplacesAnEarlierFileAndMissingFolderRaises) {
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.mid"), Bytes(1000, 0xAA));
    TMidiFormat m;
    m.SaveToFile(dir.File("a.mid"));
    // 22 bytes of headers and the 4 of the end of track: nothing of the 1000 old bytes may remain
    // behind them.
    EXPECT_EQ(test::ReadFile(dir.File("a.mid")).size(), 26u);
    EXPECT_THROW(m.SaveToFile(dir.File("missing/a.mid")), EInOutError);
}

// Blocks written ahead into the file: the file, Image() and the list after an event
// out of order are what a list kept in memory gives, and no temporary file remains.
class WriteAhead : public ::testing::Test {
protected:
    // About 2.6 MB of track: the blocks of 1 MB go into the file as they fill.
    static void Fill(TMidiFormat& m) {
        // A note takes 4 bytes with its one-byte delta. The index runs past the 18 bits a message
        // holds, which does no harm because whole images are compared here.
        for (int i = 0; i < 650000; ++i) {
            m.AddNoteOn(static_cast<std::uint32_t>(i / 4), static_cast<std::uint8_t>(i & 15),
                        static_cast<std::uint8_t>(i >> 4 & 0x7F), static_cast<std::uint8_t>(i >> 11 & 0x7F));
        }
        // The last note is at tick 162499, so this delta is 37501 and takes three bytes.
        m.AddTempo(200000, 90);  // a long delta near the end
    }
    test::ScratchDir dir;
};

TEST_F(WriteAhead, SavedFileAndImageMatchAListInMemory) {
    TMidiFormat reference, m;
    for (TMidiFormat* list : {&reference, &m}) list->AddMasterVolume(0, 127);
    test::WriteBytes(dir.File("a.mid"), Bytes(10, 1));
    m.WriteAheadTo(dir.File("a.mid"));  // one event already queued in memory
    for (TMidiFormat* list : {&reference, &m}) {
        Fill(*list);
        list->SetEndOfTrack(250000);
    }
    EXPECT_EQ(test::ReadFile(dir.File("a.mid")), Bytes(10, 1)) << "the earlier file stays until the save";
    m.SaveToFile(dir.File("a.mid"));
    EXPECT_EQ(test::ReadFile(dir.File("a.mid")), reference.Image());
    EXPECT_EQ(m.Image(), reference.Image());
    EXPECT_EQ(m.EventCount(), reference.EventCount());
    EXPECT_EQ(test::FilesIn(dir.Folder()), 1u);
}

TEST_F(WriteAhead, LateEventOtherNameAndStoppingKeepTheListWhole) {
    // 0: a late event, 1: stopped, 2: saved under another name, 3: begun again elsewhere.
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(variant);
        test::ScratchDir folder;
        TMidiFormat m;
        m.WriteAheadTo(folder.File("a.mid"));
        Fill(m);
        m.SetEndOfTrack(250000);
        TMidiFormat expected;
        Fill(expected);
        expected.SetEndOfTrack(250000);
        if (variant == 0) {
            m.AddProgramChange(10, 3, 4);  // out of order: the blocks written are read back
            expected.AddProgramChange(10, 3, 4);
        } else if (variant == 1) {
            // Nothing bears the final name before the save, and the list must still give the
            // blocks already written for the save below to match.
            m.StopWritingAhead();
            EXPECT_FALSE(std::filesystem::exists(folder.File("a.mid")));
        } else if (variant == 3) {
            m.WriteAheadTo(folder.File("b.mid"));  // the blocks written so far move along
        }
        // Variant 2 was writing ahead for a.mid but saves as b.mid; variant 3 has already moved to
        // b.mid.
        const std::string name = variant >= 2 ? folder.File("b.mid") : folder.File("a.mid");
        m.SaveToFile(name);
        EXPECT_EQ(test::ReadFile(name), expected.Image());
        EXPECT_EQ(test::FilesIn(folder.Folder()), 1u) << "a temporary file was left";
    }
}

}  // namespace
}  // namespace regmidi
