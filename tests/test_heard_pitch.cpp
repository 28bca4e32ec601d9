// Pitch as the chip sounds it: the exact pitches of the FM pitch registers, the heard
// fundamental of a channel's operators, and the notes and bends that follow a pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/ClockEvent.h"
#include "engine/HeardPitch.h"
#include "engine/PitchFollower.h"
#include "tests/FmVoice.h"
#include "tests/TestSupport.h"

namespace regmidi {
namespace {

constexpr double kUnit = kPitchUnitsPerSemitone;

// An exact pitch in semitones above MIDI note 0.
double Semitones(std::int64_t pitch) { return static_cast<double>(pitch) / kUnit; }
// The MIDI pitch of f Hz, in semitones above note 0.
double MidiOfHz(double hz) { return 69 + 12 * std::log2(hz / 440); }

TEST(HeardPitch, LogarithmAnchorsAndSweep) {
    EXPECT_EQ(SemitonesOf(1, 1), 0);
    EXPECT_EQ(SemitonesOf(2, 1), 12 * kPitchUnitsPerSemitone);
    EXPECT_EQ(SemitonesOf(1, 2), -12 * kPitchUnitsPerSemitone);
    EXPECT_EQ(SemitonesOf(1u << 20, 1), 240 * kPitchUnitsPerSemitone);
    EXPECT_EQ(SemitonesOf(1, std::uint64_t{1} << 40), -480 * std::int64_t{kPitchUnitsPerSemitone});
    // Against the library's logarithm, over ratios far and near 1 and both operands wide.
    std::mt19937_64 random(22);
    for (int i = 0; i < 2000; ++i) {
        const int bits = 1 + static_cast<int>(random() % 50);
        const std::uint64_t num = 1 + random() % (std::uint64_t{1} << bits);
        const std::uint64_t den = i % 3 == 0 ? num + 1 + random() % 3 : 1 + random() % (std::uint64_t{1} << (1 + random() % 50));
        const long double exact = 12.0L * std::log2(static_cast<long double>(num) / static_cast<long double>(den)) * kUnit;
        EXPECT_NEAR(static_cast<long double>(SemitonesOf(num, den)), exact, 0.51L) << num << " / " << den;
    }
}

TEST(HeardPitch, NoteOfPitchRoundsHalvesUpAndClamps) {
    const std::pair<std::int64_t, int> cases[] = {
        {69 * kUnit, 69},          {69 * kUnit + kUnit / 2 - 1, 69}, {69 * kUnit + kUnit / 2, 70},
        {69 * kUnit - kUnit / 2, 69}, {69 * kUnit - kUnit / 2 - 1, 68}, {kUnit / 2 - 1, 0},
        {-5 * kUnit, 0},           {127 * kUnit, 127},               {200 * kUnit, 127},
    };
    for (const auto& [pitch, note] : cases) EXPECT_EQ(NoteOfPitch(pitch), note) << pitch;
}

// The note the flush takes from a record: the period rule's note held in the slot's
// range, or the followed exact pitch's; none for no tone.
TEST(HeardPitch, NoteOfARecordByItsRangeAndRule) {
    struct Case {
        bool follow;
        std::int32_t pitch;
        std::uint8_t toneNote;
        TNoteRange range;
        int note;
    };
    const std::int32_t a4 = 69 * kPitchUnitsPerSemitone;
    const Case cases[] = {
        {false, a4, kNoToneNote, TNoteRange::Full, 0},  {false, a4, kNoToneNote, TNoteRange::Tone, 0},
        {false, a4, 0, TNoteRange::Full, 0},            {false, a4, 0, TNoteRange::Tone, 15},
        {false, a4, 14, TNoteRange::Tone, 15},          {false, a4, 111, TNoteRange::Tone, 110},
        {false, a4, 127, TNoteRange::Full, 127},        {false, kNoPitch, 60, TNoteRange::Tone, 60},
        {true, kNoPitch, 60, TNoteRange::Full, 0},      {true, a4 + 3 * kPitchUnitsPerSemitone, 60, TNoteRange::Full, 72},
        {true, 5 * kPitchUnitsPerSemitone, 60, TNoteRange::Tone, 15}, {true, 120 * kPitchUnitsPerSemitone, 0, TNoteRange::Tone, 110},
        {true, kPitchUnitsPerSemitone / 2 - 1, 60, TNoteRange::Tone, 0},
    };
    for (const Case& c : cases) {
        TChannelState r;
        r.FollowPitch = c.follow;
        r.Pitch = c.pitch;
        r.ToneNote = c.toneNote;
        r.NoteRange = c.range;
        EXPECT_EQ(NoteOfChannel(r), c.note) << c.follow << " " << c.pitch << " " << int{c.toneNote};
    }
    // A new record has no tone.
    EXPECT_EQ(NoteOfChannel(TChannelState{}), 0);
}

// The semitone above C# of each YM2151 note code as the data sheet names them, the
// four unused codes sounding as the next one (15 is the next octave's C#).
constexpr const char* kNoteCodeNames[16] = {"C#", "D", "D#", "E", "E", "F", "F#", "G", "G", "G#", "A", "A#", "A#", "B", "C", "C#"};
int SemitoneOfName(const std::string& name, int code) {
    static const char* const kScale[12] = {"C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B", "C"};
    for (int s = 0; s < 12; ++s) {
        if (name == kScale[s]) return code == 15 ? 12 : s;
    }
    return -1;
}

TEST(HeardPitch, Ym2151KeyCodesAreTheChipsNoteCodes) {
    // Anchors: A 440 Hz at 3579545 Hz, and a 4 MHz chip a little sharper.
    EXPECT_EQ(Ym2151Pitch(3579545, 0x4A, 0), 69 * kPitchUnitsPerSemitone);
    EXPECT_EQ(Ym2151Pitch(3579545, 0x4E, 0), 72 * kPitchUnitsPerSemitone);  // C5
    EXPECT_EQ(Ym2151Pitch(3579545, 0x00, 0), 13 * kPitchUnitsPerSemitone);  // C#0
    EXPECT_EQ(Ym2151Pitch(3579545, 0x3F, 0), Ym2151Pitch(3579545, 0x40, 0));
    EXPECT_EQ(Ym2151Pitch(3579545, 0x4A, 32), 69 * kPitchUnitsPerSemitone + kPitchUnitsPerSemitone / 2);
    EXPECT_NEAR(Semitones(Ym2151Pitch(4000000, 0x4A, 0)), MidiOfHz(440.0 * 4000000 / 3579545), 1e-6);
    // Every key code and key fraction against the note names and the tone in Hz.
    for (std::uint32_t clock : {3579545u, 4000000u, 3000000u}) {
        for (int kc = 0; kc < 128; ++kc) {
            const int octave = kc >> 4, code = kc & 15;
            const int semitone = SemitoneOfName(kNoteCodeNames[code], code);
            for (int kf = 0; kf < 64; ++kf) {
                const double hz = 440.0 * std::exp2((octave - 4) + (semitone - 8) / 12.0 + kf / 768.0) * clock / 3579545.0;
                EXPECT_NEAR(Semitones(Ym2151Pitch(clock, static_cast<std::uint8_t>(kc), static_cast<std::uint8_t>(kf))), MidiOfHz(hz), 1e-5)
                    << clock << " " << kc << " " << kf;
            }
        }
    }
}

TEST(HeardPitch, OpnFnumberAndBlock) {
    // 8 MHz, block 4, F-number 1038: 439.96 Hz (the YM2610's divider 144).
    const auto a = OpnPitch(8000000, 144, 1038, 4);
    ASSERT_TRUE(a.has_value());
    EXPECT_NEAR(Semitones(*a), MidiOfHz(1038.0 * 8 * 8000000 / (144 * 1048576.0)), 1e-6);
    EXPECT_EQ(NoteOfPitch(*a), 69);
    EXPECT_FALSE(OpnPitch(8000000, 144, 0, 4).has_value());
    EXPECT_FALSE(OpnPitch(0, 144, 1038, 4).has_value());
    // Every F-number and block of a YM2612 and of a YM2203 at its three prescalers.
    const std::pair<std::uint32_t, std::uint32_t> chips[] = {{7670453, 144}, {3993600, 72}, {3993600, 36}, {3993600, 24}};
    for (const auto& [clock, divider] : chips) {
        for (int block = 0; block < 8; ++block) {
            for (int fnum = 1; fnum < 2048; ++fnum) {
                const double hz = fnum * std::exp2(block - 1) * clock / (divider * 1048576.0);
                const auto p = OpnPitch(clock, divider, static_cast<std::uint16_t>(fnum), static_cast<std::uint8_t>(block));
                ASSERT_TRUE(p.has_value());
                EXPECT_NEAR(Semitones(*p), MidiOfHz(hz), 1e-5) << clock << " " << divider << " " << block << " " << fnum;
            }
        }
    }
}

// A voice for the fundamental: connection and the four operators' MUL and TL (M1, C1,
// M2, C2), attack rate 31 unless rises is false.
struct VoiceCase {
    const char* name;
    int con;
    std::array<int, 4> mul, tl;
    int twice;  // twice the heard factor
    std::array<bool, 4> rises = {true, true, true, true};
    bool edge = false;  // a modulator within a few steps of the threshold, where trackers differ
};

std::array<TOperatorState, 4> Operators(const VoiceCase& v) {
    std::array<TOperatorState, 4> ops{};
    for (std::size_t i = 0; i < 4; ++i) {
        ops[i].MUL = static_cast<std::uint8_t>(v.mul[i]);
        ops[i].TL = static_cast<std::uint8_t>(v.tl[i]);
        ops[i].AR = v.rises[i] ? 31 : 0;
    }
    return ops;
}

constexpr int kA = kAudibleModulatorLevel;
const VoiceCase kVoices[] = {
    {"all MUL 2, CON 0", 0, {2, 2, 2, 2}, {20, 20, 20, 0}, 4},
    {"all MUL 2, CON 4", 4, {2, 2, 2, 2}, {20, 0, 20, 0}, 4},
    {"all MUL 2, CON 7", 7, {2, 2, 2, 2}, {0, 0, 0, 0}, 4},
    {"MUL 1 carrier, MUL 0 modulator at TL 127", 4, {1, 1, 0, 1}, {127, 127, 127, 0}, 2},
    {"MUL 1 carrier, MUL 0 modulator heard", 4, {1, 1, 0, 1}, {127, 127, 10, 0}, 1},
    {"MUL {2, 3} carriers", 7, {2, 3, 2, 3}, {0, 0, 0, 0}, 2},
    {"MUL 3 carrier, MUL 2 modulator", 4, {1, 1, 2, 3}, {127, 127, 20, 0}, 2},
    {"modulator at the threshold counts", 4, {1, 1, 1, 2}, {127, 127, kA, 0}, 2, {true, true, true, true}, true},
    {"modulator one step past it does not", 4, {1, 1, 1, 2}, {127, 127, kA + 1, 0}, 4, {true, true, true, true}, true},
    {"a carrier at TL 127 is not heard", 4, {1, 3, 1, 2}, {127, 127, 127, 0}, 4},
    {"a carrier that never rises is not heard", 4, {1, 3, 1, 2}, {127, 0, 127, 0}, 4, {true, false, true, true}},
    {"CON 0 chain reaches through a heard modulator", 0, {0, 2, 2, 2}, {10, 10, 10, 0}, 1},
    {"CON 0 chain broken by a quiet link", 0, {0, 2, 2, 2}, {10, 100, 10, 0}, 4},
    {"CON 5: M1 reaches every carrier", 5, {3, 2, 2, 2}, {30, 0, 127, 127}, 2},
    {"CON 2: M1 feeds C2 past the C1 > M2 pair", 2, {3, 1, 2, 2}, {30, 127, 127, 0}, 2},
    {"no carrier heard", 4, {3, 3, 3, 3}, {0, 127, 0, 127}, 2},
};

TEST(HeardPitch, FundamentalOfTheHeardOperators) {
    for (const VoiceCase& v : kVoices) {
        EXPECT_EQ(HeardMultipleTwice(static_cast<std::uint8_t>(v.con), Operators(v)), v.twice) << v.name;
    }
    EXPECT_EQ(MultipleOffset(2), 0);
    EXPECT_EQ(MultipleOffset(4), 12 * kPitchUnitsPerSemitone);
    EXPECT_EQ(MultipleOffset(1), -12 * kPitchUnitsPerSemitone);
    EXPECT_NEAR(Semitones(MultipleOffset(6)), 12 * std::log2(3.0), 1e-6);
}

// The voice rendered as sine operators at base Hz.
std::vector<double> Render(const VoiceCase& v, double base) {
    std::array<test::TTestOperator, 4> ops{};
    for (std::size_t i = 0; i < 4; ++i) ops[i] = {v.mul[i] == 0 ? 1 : 2 * v.mul[i], v.tl[i] < 127 ? v.tl[i] : 1000, v.rises[i]};
    return test::RenderVoice(v.con, ops, base, 8192);
}

// What a pitch tracker hears is the note the fundamental says: every voice above whose
// carriers sound, at a base of 110 Hz, but for those at the threshold (the test after
// this one measures where the tracker turns).
TEST(HeardPitch, TrackerHearsTheFundamental) {
    constexpr double kBase = 110;
    for (const VoiceCase& v : kVoices) {
        if (v.edge || std::string(v.name) == "no carrier heard") continue;
        const double heard = test::TrackPitch(Render(v, kBase), 40, 2000);
        const std::int32_t pitch = Ym2151Pitch(3579545, 0x2A, 0) + MultipleOffset(v.twice);  // A2, 110 Hz
        EXPECT_NEAR(MidiOfHz(heard), Semitones(pitch), 0.25) << v.name << ": heard " << heard << " Hz";
        EXPECT_EQ(static_cast<int>(std::lround(MidiOfHz(heard))), NoteOfPitch(pitch)) << v.name;
    }
}

// The threshold sits where the tracker's hearing of a sine pair turns: four steps
// quieter the pair sounds at its carrier's pitch, four steps louder at the lower pitch
// its sidebands make, for each pair of multiples.
TEST(HeardPitch, ModulatorThresholdIsWhereTheTrackerTurns) {
    constexpr double kBase = 110;
    const std::pair<int, int> pairs[] = {{2, 1}, {1, 0}, {3, 2}, {2, 3}, {4, 1}, {3, 1}, {5, 2}};  // carrier, modulator MUL
    for (const auto& [carrier, modulator] : pairs) {
        for (int tl : {kA - 4, kA + 4}) {
            const VoiceCase v{"pair", 4, {1, 1, modulator, carrier}, {127, 127, tl, 0}, 0};
            const int twice = HeardMultipleTwice(4, Operators(v));
            const double heard = test::TrackPitch(Render(v, kBase), 40, 4000);
            EXPECT_NEAR(heard / kBase, twice / 2.0, 0.03) << "carrier MUL " << carrier << ", modulator MUL " << modulator << " at TL " << tl;
            const int lower = std::gcd(2 * carrier, modulator == 0 ? 1 : 2 * modulator);
            EXPECT_EQ(twice, tl <= kA ? lower : 2 * carrier) << carrier << " " << modulator << " " << tl;
        }
    }
}

// The events of one follower step, as text: "off 60", "bend 8192", "on 62".
std::vector<std::string> Events(const TFollowedNote& n) {
    std::vector<std::string> out;
    if (n.NoteOff) out.push_back("off " + std::to_string(n.OffNote));
    if (n.Bend) out.push_back("bend " + std::to_string(n.BendValue));
    if (n.NoteOn) out.push_back("on " + std::to_string(n.OnNote));
    return out;
}
using Strings = std::vector<std::string>;

constexpr std::int32_t kC4 = 60 * kPitchUnitsPerSemitone;

TEST(PitchFollower, SlideIsOneNoteAndBends) {
    TPitchFollower f(8192, 12);
    EXPECT_EQ(Events(f.Follow(true, true, kC4, 0)), Strings({"on 60"}));
    // Two semitones up, a key fraction step a frame: bends only, one per new value.
    int notes = 0, bends = 0, last = 8192;
    for (int step = 1; step <= 128; ++step) {
        const TFollowedNote n = f.Follow(true, false, kC4 + step * (kPitchUnitsPerSemitone / 64), 0);
        notes += n.NoteOn + n.NoteOff;
        if (n.Bend) {
            ++bends;
            EXPECT_GT(n.BendValue, last);
            last = n.BendValue;
        }
    }
    EXPECT_EQ(notes, 0);
    EXPECT_EQ(bends, 128);
    EXPECT_EQ(last, 8192 + 1365);  // 2 x 8192 / 12, rounded
    EXPECT_EQ(f.Note(), 60);
    // The same pitch again sends nothing; the release ends the note.
    EXPECT_TRUE(Events(f.Follow(true, false, kC4 + 2 * kPitchUnitsPerSemitone, 0)).empty());
    EXPECT_EQ(Events(f.Follow(false, true, kC4 + 2 * kPitchUnitsPerSemitone, 0)), Strings({"off 60"}));
    // The next note starts at the setup bend.
    EXPECT_EQ(Events(f.Follow(true, true, kC4 + 7 * kPitchUnitsPerSemitone, 0)), Strings({"bend 8192", "on 67"}));
}

TEST(PitchFollower, VibratoBendsAroundOneNote) {
    // Channel 3's setup bend, 8192 + 24; vibrato of +-50 cents, 16 frames a cycle.
    TPitchFollower f(8216, 12);
    const std::int32_t center = 69 * kPitchUnitsPerSemitone;
    EXPECT_EQ(Events(f.Follow(true, true, center, 0)), Strings({"on 69"}));
    int low = 16383, high = 0;
    for (int frame = 1; frame <= 64; ++frame) {
        const double cents = 50 * std::sin(2 * 3.14159265358979 * frame / 16);
        const auto pitch = static_cast<std::int32_t>(center + std::lround(cents / 100 * kUnit));
        const TFollowedNote n = f.Follow(true, false, pitch, 0);
        EXPECT_FALSE(n.NoteOn || n.NoteOff) << frame;
        if (n.Bend) {
            low = std::min<int>(low, n.BendValue);
            high = std::max<int>(high, n.BendValue);
        }
    }
    EXPECT_EQ(low, 8216 - 341);   // half a semitone: 8192 / 24, rounded
    EXPECT_EQ(high, 8216 + 341);
}

TEST(PitchFollower, KeyEventsAndTheBendRangeStartNewNotes) {
    struct Step {
        bool sounding, key;
        double semitones, offset;
        Strings events;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a key event restarts, the bend back at the setup value first",
         {{true, true, 60, 0, {"on 60"}}, {true, false, 61, 0, {"bend 8875"}}, {true, true, 61, 0, {"off 60", "bend 8192", "on 61"}}}},
        {"down 12 semitones is a bend, one step beyond a new note",
         {{true, true, 60, 0, {"on 60"}}, {true, false, 48, 0, {"bend 0"}}, {true, false, 47.999, 0, {"off 60", "bend 8192", "on 48"}}}},
        {"up 12 would need bend 16384: a new note",
         {{true, true, 60, 0, {"on 60"}}, {true, false, 71.99, 0, {"bend 16377"}}, {true, false, 72, 0, {"off 60", "bend 8192", "on 72"}}}},
        {"the fundamental's offset is kept for the note",
         {{true, true, 60, -12, {"on 48"}}, {true, false, 60, 0, {}}, {true, false, 60.5, 7, {"bend 8533"}}, {true, true, 60.5, 0, {"off 48", "bend 8192", "on 61"}}}},
        {"release, then a note later",
         {{true, true, 60, 0, {"on 60"}}, {false, true, 60, 0, {"off 60"}}, {false, false, 62, 0, {}}, {true, true, 62, 0, {"on 62"}}}},
        {"no note below note 0's half", {{true, true, 0.4, 0, {}}, {true, false, 0.6, 0, {"on 1"}}}},
    };
    for (const auto& c : cases) {
        TPitchFollower f(8192, 12);
        int i = 0;
        for (const Step& s : c.steps) {
            const auto pitch = static_cast<std::int32_t>(std::lround(s.semitones * kUnit));
            const auto offset = static_cast<std::int32_t>(std::lround(s.offset * kUnit));
            EXPECT_EQ(Events(f.Follow(s.sounding, s.key, pitch, offset)), s.events) << c.name << ", step " << i;
            ++i;
        }
    }
}

// The flush of channels whose decoder gives the exact pitch: frame by frame, the record
// of channel 2 (setup bend 8192 + 16) as a decoder leaves it, then the events.
class AsHeardFlush : public ::testing::Test {
protected:
    static constexpr int kCh = 2;
    TClockEvent clock;

    // Channel 2 keyed at the given pitch (semitones) with CON 4 and the multiples of
    // M1, C1, M2, C2 (total levels 0, attack rate 31), then one frame.
    void Frame(bool keyed, double semitones, std::array<std::uint8_t, 4> mul = {1, 1, 1, 1}, bool retrigger = false) {
        TChannelState& c = clock.Written(kCh);
        c.FollowPitch = true;
        c.Pitch = static_cast<std::int32_t>(std::lround(semitones * kUnit));
        c.KeyOff = !keyed;
        c.Retrigger = c.Retrigger || retrigger || !keyed;
        c.Algorithm = 4;
        for (std::size_t op = 0; op < 4; ++op) {
            c.Ops[op].MUL = mul[op];
            c.Ops[op].AR = 31;
        }
        clock.FlushWritten();
        clock.AdvanceFrames(1);
    }
    test::Messages Events() {
        clock.Complete();
        return test::AfterSetup(test::ParseMidi(clock.Midi.Image()));
    }
};

// Ticks at BarDelta 192: frame 0 -> 0, 1 -> 1, 2 -> 3, 3 -> 4, 4 -> 6, 5 -> 8, 6 -> 9, 20 -> 32,
// 22 -> 35 (the end of track, 16 frames after the last).
TEST_F(AsHeardFlush, AHeldNoteMovesByBendsAndTheNextStartsAtTheSetupBend) {
    Frame(true, 60);
    Frame(true, 60.5);  // + 341 steps
    Frame(true, 60.5);  // unchanged: nothing
    Frame(true, 59);    // - 683
    Frame(false, 59);
    Frame(true, 64, {1, 1, 1, 1}, true);
    const test::Messages expected{
        {0, {0x92, 60, 127}},        {1, {0xE2, (8208 + 341) & 0x7F, (8208 + 341) >> 7}},
        {4, {0xE2, (8208 - 683) & 0x7F, (8208 - 683) >> 7}}, {6, {0x82, 60, 127}},
        {8, {0xE2, 8208 & 0x7F, 8208 >> 7}}, {8, {0x92, 64, 127}},
        {9, {0x82, 64, 127}},        {35, test::kEndOfTrack},
    };
    EXPECT_EQ(Events(), expected);
}

TEST_F(AsHeardFlush, TheFundamentalIsTakenWhenTheNoteStarts) {
    Frame(true, 60, {2, 2, 2, 2});  // all MUL 2: an octave up
    Frame(true, 60, {1, 1, 1, 1});  // the multiples change under the held note: nothing
    Frame(false, 60);
    Frame(true, 60, {1, 1, 1, 1}, true);
    const test::Messages expected{
        {0, {0x92, 72, 127}}, {3, {0x82, 72, 127}}, {4, {0x92, 60, 127}}, {6, {0x82, 60, 127}}, {32, test::kEndOfTrack},
    };
    EXPECT_EQ(Events(), expected);
}

TEST_F(AsHeardFlush, ExtraModeKeepsTheKeysOwnNote) {
    const TConversionSettings settings;
    clock.Start(settings, true);
    Frame(true, 60, {2, 2, 2, 2});
    const test::Messages events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), (test::Message{0, {0x92, 60, 127}}));
}

}  // namespace
}  // namespace regmidi
