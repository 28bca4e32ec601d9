// The YM2413 (OPLL) decoder alone against plain channel records: the data sheet's A4,
// every F-number and block against the frequency formula, the instruments' programs and
// multiples, key edges, the volume as the level, rhythm mode and its drums, the VRC7.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "Language.h"
#include "ChipSupport.h"
#include "engine/HeardPitch.h"
#include "engine/chips/FnumberPitch.h"
#include "engine/chips/Ym2413.h"

namespace regmidi::test {
namespace {

// Feeds register writes to the decoder and checks the records it fills in. Each test builds an
// Opll bench, chains W and Tone calls on it, then reads a channel's fields, the mask of channels
// written, or the drum hits. Register state builds up inside one bench, so the order of writes
// matters and a fresh case needs a fresh bench. Flush marks the end of a frame: it drops per-frame
// marks such as Retrigger and ProgramPending but leaves keys and tones as they were. TakeHits
// hands over the hits so far and empties the list, so tests also call it to discard those of a
// setup.
constexpr std::uint32_t kClock = 3579545;  // Hz
constexpr std::array<std::int8_t, 9> kChannels{0, 1, 2, 3, 4, 5, 6, 7, 8};

struct Opll {
    // The chip is built on r.records and, through Setup, on the address of r.drums. Members are
    // constructed in order of declaration, so r must stay declared before chip.
    explicit Opll(bool vrc7 = false, std::span<const std::int8_t> channels = kChannels, bool drums = true)
        : chip(r.records, Setup(vrc7, channels, drums)) {}
    TChipSetup Setup(bool vrc7, std::span<const std::int8_t> channels, bool drums) {
        TChipSetup s;
        s.Clock = kClock;
        s.Variant = vrc7;
        s.Channels = channels;
        // A null drum channel stands for a conversion with nowhere to play the rhythm section;
        // LeftOut relies on it.
        s.Drums = drums ? &r.drums : nullptr;
        return s;
    }
    Opll& W(std::uint8_t reg, std::uint8_t data) {
        chip.Write(0, reg, data);
        return *this;
    }
    // Channel ch at F-number fnum and block, keyed on or off.
    Opll& Tone(int ch, int fnum, int block, bool key) {
        W(static_cast<std::uint8_t>(0x10 + ch), static_cast<std::uint8_t>(fnum & 0xFF));
        // Bit 4 is the key, bits 1-3 the block and bit 0 the F-number's ninth bit, so fnum must
        // stay below 512 and block below 8. F-number 0x122 at block 4 with the key on writes 0x22,
        // then 0x10 | 0x08 | 0x01 = 0x19. The low byte goes first, so the key goes on with the
        // whole F-number in place.
        return W(static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>((key ? 0x10 : 0) | block << 1 | fnum >> 8));
    }
    ChipRecords r;
    TYm2413 chip;
};

TEST(Ym2413, DataSheetA4) {
    Opll o;
    o.W(0x30, 0x30);  // piano, volume 0
    o.W(0x10, 0x22).W(0x20, 0x19);  // F-number 290, block 4, key on: 439.99 Hz
    EXPECT_EQ(NoteOfChannel(o.r[0]), 69);
    EXPECT_FALSE(o.r[0].KeyOff);
    EXPECT_EQ(o.r[0].Level, 127);
    EXPECT_EQ(o.r[0].Program, 0);
    EXPECT_TRUE(o.r[0].ProgramPending);
    EXPECT_EQ(o.r.written & 1, 1);
    EXPECT_EQ(o.r[0].Pan, 64);
    EXPECT_NEAR(FnumberPitch(290, 4, kClock, 72, 19, 2), 4399900, 50) << "439.99 Hz, in 1/10000 Hz";
}

// Every F-number at every block, on a preset, the octave-down preset and the user
// instrument at a few multiples, against f = fnum x 2^block x (clock / 72) / 2^19.
TEST(Ym2413, PitchSweep) {
    struct Case {
        const char* name;
        std::uint8_t instrument;
        std::uint8_t modulatorMul, carrierMul;  // of the user instrument
        // For the user instrument this is the largest step that divides both multiples: 3 and 2
        // give 1, 10 and 5 give 5, 1 and 1/2 give 1/2.
        double factor;                          // the fundamental against f
    };
    const Case cases[] = {
        {"preset violin", 1, 0, 0, 1.0},
        {"preset synthesizer bass: an octave down", 13, 0, 0, 0.5},
        {"user, both at x1", 0, 1, 1, 1.0},
        {"user, carrier x1/2", 0, 1, 0, 0.5},
        {"user, both at x2", 0, 2, 2, 2.0},
        {"user, x3 on x2", 0, 3, 2, 1.0},
        {"user, MULT 11 plays as 10, on x5", 0, 11, 5, 5.0},
        {"user, both MULT 14: x15", 0, 14, 15, 15.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opll o;
        // The multiples are written for the presets too. Both are 0 there, which would halve the
        // pitch of the user instrument, so the violin's factor of 1 also shows that a preset
        // ignores these registers.
        o.W(0x00, c.modulatorMul).W(0x01, c.carrierMul).W(0x30, static_cast<std::uint8_t>(c.instrument << 4));
        for (int block = 0; block < 8; ++block) {
            for (int fnum = 0; fnum < 512; ++fnum) {
                o.Tone(0, fnum, block, true);
                // ldexp applies 2^(block - 19) in one step. F-number 0 gives 0 Hz, so the sweep
                // includes a pitch that has no note.
                const double hz = fnum * std::ldexp(kClock / 72.0, block - 19) * c.factor;
                ExpectNearestNote(NoteOfChannel(o.r[0]), hz);
                EXPECT_TRUE(ExactPitchIs(o.r[0].Pitch, hz));
                // Leaves the whole test at the first mismatch, since one wrong rule could
                // otherwise report thousands of the 32,768 tones.
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(Ym2413, InstrumentPrograms) {
    // The user instrument, then violin, guitar, piano, flute, clarinet, oboe, trumpet,
    // organ, horn, synthesizer, harpsichord, vibraphone, synthesizer bass, acoustic
    // bass and electric guitar, as General MIDI programs counted from 0.
    const std::array<int, 16> programs{87, 40, 24, 0, 73, 71, 68, 56, 16, 60, 80, 6, 11, 38, 32, 27};
    Opll o;
    EXPECT_EQ(o.r[4].Program, 87) << "the user instrument from the start";
    EXPECT_TRUE(o.r[4].ProgramPending);
    for (int i = 0; i < 16; ++i) {
        // Clears the pending mark, so that the check below sees only what this write did.
        // Instrument 0 is already selected and changes nothing; each later entry's program differs
        // from the one before.
        o.r.Flush();
        o.W(0x34, static_cast<std::uint8_t>(i << 4));
        EXPECT_EQ(o.r[4].Program, programs[static_cast<std::size_t>(i)]) << "instrument " << i;
        EXPECT_EQ(o.r[4].ProgramPending, i != 0) << "instrument " << i << ": pending only when it changes";
    }
    Opll vrc7(true);
    // Instrument 3 is the piano, program 0, on the YM2413. Here the program has to stay that of
    // the user instrument.
    vrc7.W(0x30, 0x30);
    EXPECT_EQ(vrc7.r[0].Program, 87) << "the VRC7's presets are not the YM2413's";
}

TEST(Ym2413, KeyEdgesAndVolume) {
    struct Step {
        std::uint8_t reg, data;
        // True starts a new frame before the write. Without it, an off and an on fall in the same
        // frame and Retrigger is still set at the end.
        bool flushBefore;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool keyOff, retrigger;
        int level;
    };
    // The data bytes keep block 4 throughout: 0x18 is key on, 0x08 key off, and 0x28 the sustain
    // bit without the key. The levels fit 143 - 8 x volume, capped at 127: volume 3 gives 119,
    // volume 14 gives 31, and volume 1 is capped. Volume 15 stands apart as 0.
    const Case cases[] = {
        {"key on", {{0x20, 0x18, false}}, false, false, 127},
        {"key on twice: no restart", {{0x20, 0x18, false}, {0x20, 0x18, true}}, false, false, 127},
        {"key off", {{0x20, 0x18, false}, {0x20, 0x08, true}}, true, true, 127},
        {"off and on in one frame: a restart", {{0x20, 0x18, false}, {0x20, 0x08, true}, {0x20, 0x18, false}}, false, true, 127},
        {"sustain bit alone: no key", {{0x20, 0x28, false}}, true, false, 127},
        {"volume 1", {{0x30, 0x31, false}, {0x20, 0x18, false}}, false, false, 127},
        {"volume 3", {{0x30, 0x33, false}, {0x20, 0x18, false}}, false, false, 119},
        {"volume 14", {{0x30, 0x3E, false}, {0x20, 0x18, false}}, false, false, 31},
        {"volume 15 is silence", {{0x30, 0x3F, false}, {0x20, 0x18, false}}, false, false, 0},
        {"0x29 is 0x20", {{0x29, 0x18, false}}, false, false, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opll o;
        o.W(0x10, 0x22);
        for (const Step& s : c.steps) {
            if (s.flushBefore) o.r.Flush();
            o.W(s.reg, s.data);
        }
        EXPECT_EQ(o.r[0].KeyOff, c.keyOff);
        EXPECT_EQ(o.r[0].Retrigger, c.retrigger);
        EXPECT_EQ(o.r[0].Level, c.level);
        // The tone is kept through a key off, so a released channel still has its note.
        EXPECT_NE(NoteOfChannel(o.r[0]), 0);
    }
    Opll o;
    // If 0x19 were ignored, the F-number would stay 0 and the notes would differ. The temporary
    // Opll in the comparison lives until the statement ends, which keeps the reference that Tone
    // returns valid.
    o.W(0x19, 0x22).W(0x20, 0x18);
    EXPECT_EQ(NoteOfChannel(o.r[0]), NoteOfChannel(Opll().Tone(0, 0x22, 4, true).r[0])) << "0x19 writes 0x10";
}

// Rhythm mode: drums on 0→1 edges of 0x0E's key bits (or their channels' key bits),
// with their volumes as velocities, whatever F-numbers tune channels 6-8.
TEST(Ym2413, RhythmDrums) {
    using Hits = std::map<int, int>;
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> setup;  // before the frame
        std::vector<std::pair<std::uint8_t, std::uint8_t>> frame;
        Hits hits;
    };
    // The application manual's F-numbers for the drums, and another tuning.
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> manual{{0x16, 0x20}, {0x17, 0x50}, {0x18, 0xC0},
                                                                    {0x26, 0x05}, {0x27, 0x05}, {0x28, 0x01}};
    const std::vector<std::pair<std::uint8_t, std::uint8_t>> retuned{{0x16, 0x90}, {0x17, 0x10}, {0x18, 0x33},
                                                                     {0x26, 0x0B}, {0x27, 0x03}, {0x28, 0x0E}};
    // A drum counts as held while rhythm mode (0x20) is on and either its bit in 0x0E or its
    // channel's key bit is set, and only the change from not held to held is a hit. That is why
    // switching the mode on over a held bit strikes, while adding the second bit to the first does
    // not. Velocities follow the channel levels: 0x37 = 0x3A gives the snare 143 - 8 x 10 = 63
    // from the low nibble and the hi-hat 119 from the high one.
    const Case cases[] = {
        {"bass drum", manual, {{0x0E, 0x30}}, {{36, 127}}},
        {"each drum", manual, {{0x0E, 0x3F}}, {{36, 127}, {38, 127}, {45, 127}, {49, 127}, {42, 127}}},
        {"the same drums on another tuning", retuned, {{0x0E, 0x3F}}, {{36, 127}, {38, 127}, {45, 127}, {49, 127}, {42, 127}}},
        {"snare, hi-hat", manual, {{0x0E, 0x29}}, {{38, 127}, {42, 127}}},
        {"tom, top cymbal", manual, {{0x0E, 0x26}}, {{45, 127}, {49, 127}}},
        {"a bit held: no new hit", {{0x0E, 0x30}}, {{0x0E, 0x30}}, {}},
        {"a bit cleared and set again: a hit", {{0x0E, 0x30}}, {{0x0E, 0x20}, {0x0E, 0x30}}, {{36, 127}}},
        {"drum bits without rhythm mode", {}, {{0x0E, 0x1F}}, {}},
        {"rhythm mode on a held drum bit", {{0x0E, 0x10}}, {{0x0E, 0x30}}, {{36, 127}}},
        {"volumes: bass drum 0x36, snare and hi-hat 0x37, tom and cymbal 0x38",
         {{0x36, 0x05}, {0x37, 0x3A}, {0x38, 0x7E}},
         {{0x0E, 0x3F}},
         {{36, 103}, {38, 63}, {42, 119}, {45, 87}, {49, 31}}},
        {"a drum at volume 15 is not heard", {{0x36, 0x0F}}, {{0x0E, 0x30}}, {}},
        {"channel 6's key bit strikes the bass drum", {{0x0E, 0x20}}, {{0x26, 0x10}}, {{36, 127}}},
        {"channel 7's strikes snare and hi-hat", {{0x0E, 0x20}}, {{0x27, 0x10}}, {{38, 127}, {42, 127}}},
        {"channel 8's strikes tom and top cymbal", {{0x0E, 0x20}}, {{0x28, 0x10}}, {{45, 127}, {49, 127}}},
        {"a key bit held with the drum bit: no new hit", {{0x0E, 0x20}, {0x26, 0x10}}, {{0x0E, 0x30}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opll o;
        for (auto [reg, data] : c.setup) o.W(reg, data);
        // Discards the hits of the setup; otherwise a bit struck there and merely held in the
        // frame would look like a new hit.
        o.r.TakeHits();
        for (auto [reg, data] : c.frame) o.W(reg, data);
        EXPECT_EQ(o.r.TakeHits(), c.hits);
    }
}

TEST(Ym2413, RhythmModeTakesChannels6To8) {
    Opll o;
    for (int ch = 0; ch < 9; ++ch) o.Tone(ch, 0x122, 4, true);
    for (int ch = 0; ch < 9; ++ch) EXPECT_FALSE(o.r[ch].KeyOff) << ch;
    o.r.Flush();
    // Only the mode bit is set, no drum bit. The three channels were sounding, so losing them to
    // the drums must end their notes.
    o.W(0x0E, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
        EXPECT_EQ(o.r[ch].KeyOff, ch >= 6) << ch;
        EXPECT_EQ(o.r[ch].Retrigger, ch >= 6) << ch;
    }
    // From here to the end no drum may strike: channel 6's key bit is already set, so the Tone
    // below brings no new edge.
    o.r.TakeHits();
    o.Tone(6, 0x20, 2, true);  // a drum channel's tone: tunes the bass drum, no note
    EXPECT_TRUE(o.r[6].KeyOff);
    o.W(0x36, 0x40);  // a drum volume is no instrument
    EXPECT_EQ(o.r[6].Program, 87);
    // Leaving the mode applies what was stored meanwhile: the key bit sounds the note without
    // another key write, and the 4 in 0x36's high nibble selects program 73.
    o.W(0x0E, 0x00);
    EXPECT_FALSE(o.r[6].KeyOff) << "melodic again, its key bit set";
    EXPECT_EQ(o.r[6].Program, 73) << "0x36's high nibble (flute) is an instrument again";
    EXPECT_TRUE(o.r.TakeHits().empty());
}

TEST(Ym2413, Vrc7) {
    for (const TSlot& s : TYm2413::kSlots) {
        EXPECT_EQ(s.Kind, TSlotKind::Fm);
        EXPECT_FALSE(s.VoiceCapture);
    }
    Opll o(true);
    // Clears the marks left by construction, so that written shows only the writes below.
    o.r.Flush();
    o.Tone(6, 0x122, 4, true).W(0x0E, 0x3F);
    EXPECT_EQ(o.r.written, 0) << "no channel 6, no rhythm";
    EXPECT_TRUE(o.r.TakeHits().empty());
    // Channel 5 is the last one the VRC7 has; its A4 shows that the ignored writes did not disturb
    // the decoder.
    o.W(0x35, 0x10).Tone(5, 0x122, 4, true);
    EXPECT_EQ(NoteOfChannel(o.r[5]), 69);
}

TEST(Ym2413, LeftOut) {
    const ScopedLanguage english(TLanguage::English);  // the texts compared are the English ones
    const std::array<std::int8_t, 9> table{0, 1, 2, 3, 4, 5, 6, -1, -1};
    Opll o(false, table, false);
    // These three writes, to 0x17, 0x27 and 0x37, are the ones counted as dropped for channel 7.
    // The later write to 0x27 comes in rhythm mode and must not make it four.
    o.Tone(7, 0x122, 4, false).W(0x37, 0x30);
    EXPECT_EQ(o.r.written & 0x180, 0) << "channels 7 and 8 have no MIDI channel";
    o.W(0x0E, 0x30).W(0x0E, 0x20).W(0x0E, 0x30).W(0x27, 0x10);  // in rhythm mode: drums, not channel 7
    EXPECT_EQ(o.chip.DroppedWrites(7), 3u);
    EXPECT_EQ(o.chip.DroppedWrites(8), 0u);
    std::vector<TLeftOut> out;
    o.chip.LeftOut(out);
    // Stops the test here on a wrong size, because out[0] below would be read from an empty
    // vector.
    ASSERT_EQ(out.size(), 1u) << "the conversion names the dropped channels";
    EXPECT_EQ(out[0].What, "rhythm");
    EXPECT_EQ(out[0].Writes, 3u);
}

}  // namespace
}  // namespace regmidi::test
