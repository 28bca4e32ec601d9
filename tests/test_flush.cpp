// Frame flush: what the differences between two frames' channel states become in MIDI.
#include <gtest/gtest.h>

#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;
using test::ConvertEvents;
using test::Message;
using test::Settings;
using test::Messages;

const Bytes& kEnd = test::kEndOfTrack;

// FM channel ch ready to sound: connection 7, all multiples 1, all total levels 0
// (level 127), both outputs (pan 64).
RglWriter& FmVoice(RglWriter& log, int ch, int con = 7, std::uint8_t tl = 0) {
    // The voice write also makes a program change due. Level 127 and pan 64 are what a channel
    // starts with, so neither is sent and the expected lists below stay short.
    log.FmVoice(ch, con, 0);
    for (int op = 0; op < 4; ++op) log.FmOp(0x40, ch, op, 0x01).FmOp(0x60, ch, op, tl);
    return log;
}

// Ticks at BarDelta 192: frame 1 -> 1, 2 -> 3, 3 -> 4, 4 -> 6, 5 -> 8, 18 -> 28, 19 -> 30, 20 -> 32, 21 -> 33.
TEST(Flush, FmNotesFollowTheKey) {
    // Ticks are frames times 1.6, rounded down. The end of track comes 16 frames after the last
    // wait: two single waits give frame 18, and 28.8 becomes tick 28. Writes made before a wait
    // appear at the frame where that wait begins.
    struct Case {
        const char* name;
        RglWriter log;
        Messages events;
    };
    // Leaves note 71 (key code 0x4A) sounding since frame 0 with the clock at frame 1, so what a
    // case adds first lands on tick 1.
    auto start = [] {
        RglWriter log;
        FmVoice(log, 0).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1);
        return log;
    };
    const Case cases[] = {
        {"release and press again within a frame", start().FmKeyOff(0).FmKeyOn(0).Wait(1),
         {{0, {0xC0, 87}}, {0, {0x90, 71, 127}}, {1, {0x80, 71, 127}}, {1, {0x90, 71, 127}},
          {3, {0x80, 71, 127}}, {28, kEnd}}},
        {"pitch change", start().FmKeyCode(0, 0x4E).Wait(1),
         {{0, {0xC0, 87}}, {0, {0x90, 71, 127}}, {1, {0x80, 71, 127}}, {1, {0x90, 74, 127}},
          {3, {0x80, 71 + 3, 127}}, {28, kEnd}}},
        {"release in one frame, press in a later one", start().FmKeyOff(0).Wait(1).Wait(1).FmKeyOn(0).Wait(2),
         {{0, {0xC0, 87}}, {0, {0x90, 71, 127}}, {1, {0x80, 71, 127}}, {4, {0x90, 71, 127}},
          {8, {0x80, 71, 127}}, {33, kEnd}}},
        {"unchanged state sends nothing", start().FmKeyOn(0).Wait(1).FmKeyCode(0, 0x4A).Wait(1),
         {{0, {0xC0, 87}}, {0, {0x90, 71, 127}}, {4, {0x80, 71, 127}}, {30, kEnd}}},
        {"program 87 again after a voice write", start().FmVoice(0, 7, 0).Wait(1),
         {{0, {0xC0, 87}}, {0, {0x90, 71, 127}}, {1, {0xC0, 87}}, {3, {0x80, 71, 127}}, {28, kEnd}}},
        {"no voice write, no program", RglWriter().FmOp(0x40, 0, 0, 1).FmOp(0x40, 0, 1, 1).FmOp(0x40, 0, 2, 1)
                                              .FmOp(0x40, 0, 3, 1).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1),
         {{0, {0x90, 71, 127}}, {1, {0x80, 71, 127}}, {27, kEnd}}},
    };
    // ConvertEvents leaves out the setup messages, so each list starts with the channel's own
    // events.
    for (const auto& c : cases) EXPECT_EQ(ConvertEvents(c.log), c.events) << c.name;
}

// The key stays down the whole time, yet the note is released at tick 1. Finish must not release
// it again, so only the end of track follows.
TEST(Flush, LevelFallingToZeroEndsTheNoteWithoutExpressionZero) {
    RglWriter log;
    FmVoice(log, 0).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1);
    for (int op = 0; op < 4; ++op) log.FmOp(0x60, 0, op, 127);  // CON 7: levels 1, 1, 1, 0 sum to 0
    log.Wait(1);
    const Messages events = ConvertEvents(log);
    EXPECT_EQ(events, (Messages{{0, {0xC0, 87}}, {0, {0x90, 71, 127}}, {1, {0x80, 71, 127}}, {28, kEnd}}));
}

// Connection 0: the carrier C2 alone sets the level, 127 - TL.
RglWriter LevelDance(std::uint8_t silentLevelTl) {
    // The key goes down at frame 0 and up at frame 1, the level changes at frame 2 and the key
    // returns at frame 3, which is tick 4. The second note is released at frame 4, tick 6.
    RglWriter log;
    FmVoice(log, 0, 0).FmOp(0x60, 0, 3, 27).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1);  // level 100
    log.FmKeyOff(0).Wait(1);
    log.FmOp(0x60, 0, 3, silentLevelTl).Wait(1);  // changes while silent send nothing
    log.FmKeyOn(0).Wait(1);
    return log;
}

TEST(Flush, ExpressionOfAChannelThatReturns) {
    // 127 - 67 = 60 differs from the 100 last sent. The new expression has to precede the note-on,
    // or the note would start at the old loudness.
    EXPECT_EQ(ConvertEvents(LevelDance(67)),  // back at level 60: expression first
              (Messages{{0, {0xC0, 87}}, {0, {0xB0, 11, 100}}, {0, {0x90, 71, 127}}, {1, {0x80, 71, 127}},
                        {4, {0xB0, 11, 60}}, {4, {0x90, 71, 127}}, {6, {0x80, 71, 127}}, {32, kEnd}}));
    EXPECT_EQ(ConvertEvents(LevelDance(27)),  // back at level 100: nothing to send
              (Messages{{0, {0xC0, 87}}, {0, {0xB0, 11, 100}}, {0, {0x90, 71, 127}}, {1, {0x80, 71, 127}},
                        {4, {0x90, 71, 127}}, {6, {0x80, 71, 127}}, {32, kEnd}}));
}

// The same log now gives velocities 100 and 60 and no expression at all. The final write raises
// the level to 127 at frame 4 but sends nothing, so the second note simply lasts until frame 5,
// tick 8.
TEST(Flush, IgnoringTheSoftEnvelopePutsTheLevelInTheVelocity) {
    RglWriter log = LevelDance(67);
    log.FmOp(0x60, 0, 3, 0).Wait(1);  // a level change during a note waits for the next note-on
    Settings s;
    s.IgnoreSoftEnvelope = true;
    EXPECT_EQ(ConvertEvents(log, s), (Messages{{0, {0xC0, 87}}, {0, {0x90, 71, 100}}, {1, {0x80, 71, 127}},
                                               {4, {0x90, 71, 60}}, {8, {0x80, 71, 127}}, {33, kEnd}}));
}

TEST(Flush, PanFollowsTheOutputsUnlessSwitchedOff) {
    RglWriter log;
    // Nothing is sent for this frame: pan 64 is already in force, and the program change waits
    // until the channel sounds. That is why three voice writes give a single program change, at
    // tick 3.
    FmVoice(log, 0).Wait(1);
    log.FmVoice(0, 7, 0, 1).Wait(1);  // left only: 0, even while silent
    log.FmVoice(0, 7, 0, 2).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1);  // right only: 127
    EXPECT_EQ(ConvertEvents(log), (Messages{{1, {0xB0, 10, 0}}, {3, {0xC0, 87}}, {3, {0xB0, 10, 127}},
                                            {3, {0x90, 71, 127}}, {4, {0x80, 71, 127}}, {30, kEnd}}));
    Settings s;
    // Switching pan off must remove the two controller 10 messages and leave the other events and
    // their ticks alone.
    s.PanOutput = false;
    EXPECT_EQ(ConvertEvents(log, s),
              (Messages{{3, {0xC0, 87}}, {3, {0x90, 71, 127}}, {4, {0x80, 71, 127}}, {30, kEnd}}));
}

// Channel 3 is written first but channel 1 is sent first. Within a channel the order is program,
// pan, expression, note-on, so a note starts with its settings in place. The pan write comes after
// the key-on in the log and still precedes the note, because only the state at the end of the
// frame counts.
TEST(Flush, EventsOfOneTickGoChannelByChannelInTheirOrder) {
    RglWriter log;
    FmVoice(log, 3, 0).FmOp(0x60, 3, 3, 27).FmKeyCode(3, 0x4A).FmKeyOn(3);
    FmVoice(log, 1).FmKeyCode(1, 0x4E).FmKeyOn(1);
    log.FmVoice(3, 0, 0, 1);
    log.Wait(1);
    EXPECT_EQ(ConvertEvents(log),
              (Messages{{0, {0xC1, 87}}, {0, {0x91, 74, 127}}, {0, {0xC3, 87}}, {0, {0xB3, 10, 0}},
                        {0, {0xB3, 11, 100}}, {0, {0x93, 71, 127}}, {1, {0x81, 74, 127}}, {1, {0x83, 71, 127}},
                        {27, kEnd}}));
}

TEST(Flush, FinishReleasesEveryNoteAtTheLastFrame) {
    RglWriter log;
    for (int ch = 0; ch < 8; ++ch) FmVoice(log, ch).FmKeyCode(ch, static_cast<std::uint8_t>(0x40 + ch)).FmKeyOn(ch);
    log.Wait(60);
    // This voice write also makes a program change due, but the channel is being released, so only
    // the pan goes out.
    log.FmVoice(2, 7, 0, 1);  // a pan change since the last flush still goes out
    const Messages events = ConvertEvents(log);
    // Eight programs and eight note-ons, then eight releases, the one pan change and the end of
    // track: 26 in all.
    ASSERT_EQ(events.size(), 8u * 2 + 8 + 1 + 1);
    // Events 16 to 24 are the releases and the pan, all at frame 60, and 60 * 1.6 is exactly 96.
    // Channels 0 and 1 take 16 and 17, so channel 2 has its pan at 18 and its release at 19.
    for (std::size_t i = 16; i < 25; ++i) EXPECT_EQ(events[i].Tick, 96u) << i;
    EXPECT_EQ(events[18], (Message{96, {0xB2, 10, 0}}));
    EXPECT_EQ(events[19].Data[0], 0x82);
    EXPECT_EQ(events.back(), (Message{121, kEnd}));  // frame 76
    for (const auto& e : events) {
        const int ch = e.Data[0] & 15;
        // The end of track starts with 0xFF, whose low four bits would read as channel 15, so only
        // channel messages are checked. The channels from 8 up never sounded and must get no
        // release.
        if (e.Data[0] < 0xF0) {
            EXPECT_LT(ch, 8) << e;
        }
    }
}

}  // namespace
}  // namespace regmidi
