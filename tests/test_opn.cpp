// The OPN family decoder (YM2612, YM2608, YM2203, the YM2610's FM and SSG) alone against channel records: each
// register family, the slot order, the key-on register, the F-number latch, the pitch at
// every F-number, block, clock and prescaler, the SSG, the DAC; and whole conversions of
// the pitch.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "DecoderSupport.h"
#include "tests/RglChips.h"
#include "engine/HeardPitch.h"
#include "engine/chips/Opn.h"
#include "engine/rglUnit.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

struct Chip {
    const char* name;
    TOpnChip chip;
    std::uint32_t clock;
    int ports;     // 2, or 1 for the YM2203
    int channels;  // 6, or 3
};
const Chip kYm2612{"YM2612", TOpnChip::Ym2612, 7670453, 2, 6};
const Chip kYm2608{"YM2608", TOpnChip::Ym2608, 7987200, 2, 6};
const Chip kYm2203{"YM2203", TOpnChip::Ym2203, 3993600, 1, 3};
const Chip kYm2610{"YM2610", TOpnChip::Ym2610, 8000000, 2, 6};  // the OPN part: all six channels, as the YM2610B's
const Chip kChips[] = {kYm2612, kYm2608, kYm2203, kYm2610};
// The chips whose prescaler is fixed at 6.
bool FixedPrescale(const Chip& chip) { return chip.chip == TOpnChip::Ym2612 || chip.chip == TOpnChip::Ym2610; }

// The register of channel ch (0-5) at base: port ch / 3, low bits ch % 3.
std::uint8_t Reg(int base, int ch) { return static_cast<std::uint8_t>(base + ch % 3); }
int Port(int ch) { return ch / 3; }

// The YM2151 operator (M1 0, C1 1, M2 2, C2 3 in the channel record) of OPN slot 1-4:
// slot 1 modulates slot 2, and so on, as M1 does C1 on the YM2151.
std::size_t OperatorOfSlot(int slot) { return static_cast<std::size_t>(slot - 1); }
// The OPN slot at a register's offset 0, 4, 8, 12 from its base.
int SlotAtOffset(int offset) {
    static constexpr int kSlots[4] = {1, 3, 2, 4};
    return kSlots[offset / 4];
}

// The MIDI channels of a chip's slots: FM channels on 0 up, the SSG's on 10 up; -1 for
// a part that does not play.
std::vector<std::int8_t> SlotChannels(const Chip& c, bool fm, bool ssg) {
    std::vector<std::int8_t> channels;
    for (int ch = 0; ch < c.channels; ++ch) channels.push_back(static_cast<std::int8_t>(fm ? ch : -1));
    if (c.chip != TOpnChip::Ym2612) {
        for (int ch = 0; ch < 3; ++ch) channels.push_back(static_cast<std::int8_t>(ssg ? 10 + ch : -1));
    }
    return channels;
}

// A decoder of a chip whose FM and SSG play (or the parts asked for), alone against a
// plain array of channel records.
struct Decoded {
    Records r;
    std::vector<std::int8_t> channels;
    TOpnDecoder opn;
    explicit Decoded(const Chip& c, bool fm = true, bool ssg = true)
        : channels(SlotChannels(c, fm, ssg)), opn(c.chip, r.View(), Setup(c, channels)) {}
    static TChipSetup Setup(const Chip& c, const std::vector<std::int8_t>& channels) {
        TChipSetup s;
        s.Clock = c.clock;
        s.Channels = channels;
        return s;
    }
    TChannelState& Ch(int c) { return r.Ch(c); }
    std::uint16_t Take() { return r.Take(); }
};

// The key code of FM channel ch after a write that marked only it.
struct KeyCodeWrite {
    int channel;
    int kc;
    bool operator==(const KeyCodeWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const KeyCodeWrite& k) {
    return os << "channel " << k.channel << " key code " << std::hex << k.kc;
}
// The key codes of the channels the write marked.
std::vector<KeyCodeWrite> KeyCodesWritten(Decoded& d) {
    std::vector<KeyCodeWrite> out;
    for (unsigned left = d.Take(); left != 0; left &= left - 1) {
        const int ch = std::countr_zero(left);
        out.push_back({ch, d.Ch(ch).KeyCode});
    }
    return out;
}

TEST(OpnDecoder, OperatorRegistersMoveToTheYm2151s) {
    // Register group, and the fields the OPN data sheet gives its data.
    using Fields = std::function<void(std::uint8_t data, TOperatorState& expected)>;
    const std::pair<int, Fields> groups[] = {
        {0x30, [](std::uint8_t d, TOperatorState& o) { o.DT1 = d >> 4 & 7; o.MUL = d & 15; }},
        {0x40, [](std::uint8_t d, TOperatorState& o) { o.TL = d & 0x7F; }},
        {0x50, [](std::uint8_t d, TOperatorState& o) { o.KS = d >> 6; o.AR = d & 31; }},
        {0x60, [](std::uint8_t d, TOperatorState& o) { o.AMSEN = d >> 7; o.D1R = d & 31; }},
        {0x70, [](std::uint8_t d, TOperatorState& o) { o.D2R = d & 31; }},
        {0x80, [](std::uint8_t d, TOperatorState& o) { o.D1L = d >> 4; o.RR = d & 15; }},
    };
    std::mt19937 rng(3);
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.name);
        for (const auto& [base, fields] : groups) {
            for (int ch = 0; ch < chip.channels; ++ch) {
                for (int offset : {0, 4, 8, 12}) {
                    for (int k = 0; k < 4; ++k) {
                        const auto data = static_cast<std::uint8_t>(k == 0 ? 0xFF : k == 1 ? 0x00 : rng());
                        Decoded d(chip);
                        const auto before = d.r.cur;
                        d.opn.Write(static_cast<std::uint8_t>(Port(ch)), Reg(base + offset, ch), data);
                        auto expected = before;
                        fields(data, expected[static_cast<std::size_t>(ch)].Ops[OperatorOfSlot(SlotAtOffset(offset))]);
                        ASSERT_EQ(d.Take(), 1u << ch);
                        for (std::size_t c = 0; c < expected.size(); ++c) {
                            ASSERT_EQ(d.r.cur[c].Ops, expected[c].Ops)
                                << std::hex << "register " << base + offset << " channel " << ch << " data " << int{data};
                        }
                    }
                }
            }
        }
    }
}

// Under every connection the slots the OPN data sheet names as carriers are the ones that
// set the channel's level: at total level 0 on them and 127 on the others the channel is
// loud, the other way round silent.
TEST(OpnDecoder, SlotOrderAgreesWithTheConnections) {
    const std::vector<int> carriers[8] = {{4}, {4}, {4}, {4}, {2, 4}, {2, 3, 4}, {2, 3, 4}, {1, 2, 3, 4}};
    for (const Chip& chip : kChips) {
        for (int con = 0; con < 8; ++con) {
            for (const bool carriersLoud : {true, false}) {
                SCOPED_TRACE(std::string(chip.name) + " CON " + std::to_string(con) + (carriersLoud ? " loud" : " silent"));
                Decoded d(chip);
                const int ch = chip.channels - 1;
                for (int offset : {0, 4, 8, 12}) {
                    const int slot = SlotAtOffset(offset);
                    const bool carrier = std::find(carriers[con].begin(), carriers[con].end(), slot) != carriers[con].end();
                    d.opn.Write(Port(ch), Reg(0x40 + offset, ch), carrier == carriersLoud ? 0x00 : 0x7F);
                }
                d.opn.Write(Port(ch), Reg(0xB0, ch), static_cast<std::uint8_t>(con));
                EXPECT_EQ(d.Ch(ch).Algorithm, con);
                if (carriersLoud) {
                    EXPECT_GE(d.Ch(ch).Level, 126);
                } else {
                    EXPECT_EQ(d.Ch(ch).Level, 0);
                }
            }
        }
    }
}

TEST(OpnDecoder, ConnectionFeedbackAndOutputs) {
    struct Case {
        std::uint8_t b0, b4;
        int pan;  // on the YM2612 and the YM2608
    };
    const Case cases[] = {{0x3F, 0xC0, 64}, {0x2A, 0x80, 0}, {0x05, 0x40, 127}, {0xFF, 0x00, 64}, {0x00, 0xFF, 64}, {0x13, 0xB7, 0}};
    for (const Chip& chip : kChips) {
        for (int ch = 0; ch < chip.channels; ++ch) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(chip.name) + " channel " + std::to_string(ch));
                Decoded d(chip);
                d.opn.Write(Port(ch), Reg(0xB4, ch), c.b4);
                d.opn.Write(Port(ch), Reg(0xB0, ch), c.b0);
                EXPECT_EQ(d.Ch(ch).Feedback, c.b0 >> 3 & 7);
                EXPECT_EQ(d.Ch(ch).Algorithm, c.b0 & 7);
                EXPECT_EQ(d.Ch(ch).Pan, chip.chip == TOpnChip::Ym2203 ? 64 : c.pan);  // the YM2203 has no outputs
                EXPECT_TRUE(d.Ch(ch).ProgramPending);
            }
        }
    }
    // Each register sets the channel's pan, feedback and connection from both.
    Decoded d(kYm2608, true, false);
    d.opn.Write(1, 0xB5, 0x7D);  // right only, and the LFO sensitivities
    EXPECT_EQ(d.Take(), 1u << 4);
    EXPECT_EQ(d.Ch(4).Pan, 127);
    d.opn.Write(1, 0xB1, 0x2C);
    EXPECT_EQ(std::tuple(d.Ch(4).Pan, d.Ch(4).Feedback, d.Ch(4).Algorithm), std::tuple(127, 5, 4));
    d.opn.Write(1, 0xB5, 0x80);  // left only
    EXPECT_EQ(std::tuple(d.Ch(4).Pan, d.Ch(4).Feedback, d.Ch(4).Algorithm), std::tuple(0, 5, 4));
    Decoded ym2203(kYm2203, true, false);
    ym2203.opn.Write(0, 0xB4, 0x00);
    EXPECT_EQ(ym2203.Take(), 0u);
}

TEST(OpnDecoder, KeyOnRegister) {
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.name);
        for (int data = 0; data < 256; ++data) {
            Decoded d(chip, true, false);
            d.opn.Write(1, 0x28, static_cast<std::uint8_t>(data));  // port 1 has no key register
            EXPECT_EQ(d.Take(), 0u);
            d.opn.Write(0, 0x28, static_cast<std::uint8_t>(data));
            const int select = data & 7;
            const int ch = select < 3 ? select : select - 1;
            if (select != 3 && select != 7 && ch < chip.channels) {
                ASSERT_EQ(d.Take(), 1u << ch) << std::hex << data;
                // Any of slots 1-4 (bits 4-7) keys the channel on, none releases it.
                EXPECT_EQ(d.Ch(ch).KeyOff, (data >> 4) == 0) << std::hex << data;
                EXPECT_EQ(d.Ch(ch).Retrigger, (data >> 4) == 0) << std::hex << data;
            } else {
                EXPECT_EQ(d.Take(), 0u) << std::hex << data;
            }
        }
    }
    // Through the decoder: any slot keys on, none releases.
    Decoded d(kYm2612);
    d.opn.Write(0, 0x28, 0x16);
    EXPECT_FALSE(d.Ch(5).KeyOff);
    d.opn.Write(0, 0x28, 0x06);
    EXPECT_TRUE(d.Ch(5).KeyOff);
}

// The tone of F-number f at block b in Hz, and the MIDI note nearest it, computed apart
// from the translator in long double; the test stops where the tone lies so near the
// middle between two notes that the answer would not be sure.
long double ToneHz(const Chip& chip, int prescale, int f, int b) {
    const int divider = (chip.chip == TOpnChip::Ym2203 ? 12 : 24) * prescale;
    return f * std::pow(2.0L, b - 1) * chip.clock / (divider * 1048576.0L);
}
int Nearest(long double hz) {
    const long double semitones = 69 + 12 * std::log2(hz / 440.0L);
    const long double rest = semitones - std::floor(semitones);
    EXPECT_GT(std::fabs(rest - 0.5L), 1e-9L) << "a tone between two notes";
    return static_cast<int>(std::floor(semitones + 0.5L));
}
// The note the FM decoder plays for a key code at key fraction 0 and multiple 1.
int DecodedNote(int kc) { return FmKeyCodeNote(TOpnDecoder::kPitchBase, static_cast<std::uint8_t>(kc)); }

TEST(OpnPitch, EveryKeyCodeOfA4MHzYm2151IsItsOwnNote) {
    // Key code octave o, note code c (C#, D, D#, -, E, F, F#, -, G, G#, A, -, A#, B, C, -):
    // 19.4454 Hz x 2^o x 2^(semitone / 12), the codes 3, 7, 11, 15 a step above the one
    // before them. At 4 MHz key code 0 (C#0 at the arcade clock) is note 15.
    std::set<int> notes;
    for (int kc = 0; kc < 128; ++kc) {
        const int code = kc & 15, semitone = code - code / 4;
        const int expected = 15 + 12 * (kc >> 4) + semitone - (code % 4 == 3 ? 1 : 0);
        EXPECT_EQ(DecodedNote(kc), expected) << std::hex << kc;
        if (code % 4 != 3) {
            EXPECT_TRUE(notes.insert(DecodedNote(kc)).second) << "two key codes of note " << DecodedNote(kc);
        }
    }
    // So every note from 15 to 110 has a key code of its own, which the translator picks;
    // the notes beyond take the nearest end.
    EXPECT_EQ(notes.size(), 96u);
    for (int note = 0; note < 128; ++note) {
        const int kc = TOpnDecoder::KeyCodeOfNote(note);
        EXPECT_NE(kc % 4, 3) << note;
        EXPECT_EQ(DecodedNote(kc), std::clamp(note, 15, 110)) << note;
    }
}

// The chips and clocks of the sweeps, at each prescaler.
struct PitchCase {
    Chip chip;
    int prescale;
};
std::vector<PitchCase> PitchCases() {
    std::vector<PitchCase> cases;
    const Chip chips[] = {kYm2612, {"YM2612 PAL", TOpnChip::Ym2612, 7600489, 2, 6}, kYm2608, {"YM2608 8 MHz", TOpnChip::Ym2608, 8000000, 2, 6},
                          kYm2203, {"YM2203 4 MHz", TOpnChip::Ym2203, 4000000, 1, 3}, {"YM2203 3 MHz", TOpnChip::Ym2203, 3000000, 1, 3},
                          kYm2610};
    for (const Chip& c : chips) {
        for (int prescale : {6, 3, 2}) {
            if (!FixedPrescale(c) || prescale == 6) cases.push_back({c, prescale});
        }
    }
    return cases;
}

// The prescaler writes that select prescale 3 or 2 from the start.
void SelectPrescale(const std::function<void(std::uint8_t reg, std::uint8_t data)>& write, int prescale) {
    if (prescale == 3) write(0x2E, 0x00);
    if (prescale == 2) write(0x2F, 0x00);
}

TEST(OpnPitch, AnchorsOfA4) {
    const std::tuple<Chip, int, int, int, int> cases[] = {
        {kYm2612, 6, 1083, 4, 69},
        {kYm2203, 6, 1040, 4, 69},
        {kYm2608, 6, 1040, 4, 69},
        {kYm2203, 2, 1040, 4, 88},  // a rip that selects 2 plays the default's F-numbers 19 semitones up
        {kYm2608, 2, 1040, 4, 88},
        {kYm2608, 3, 1040, 4, 81},
        {kYm2612, 6, 1083, 5, 81},
        {kYm2612, 6, 1083, 0, 21},
    };
    for (const auto& [chip, prescale, f, b, note] : cases) {
        Decoded d(chip, true, false);
        SelectPrescale([&](std::uint8_t reg, std::uint8_t data) { d.opn.Write(0, reg, data); }, prescale);
        d.opn.Write(0, 0xA4, static_cast<std::uint8_t>(b << 3 | f >> 8));
        d.opn.Write(0, 0xA0, static_cast<std::uint8_t>(f & 0xFF));
        const std::vector<KeyCodeWrite> w = KeyCodesWritten(d);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].channel, 0);
        EXPECT_EQ(DecodedNote(w[0].kc), note) << chip.name << " prescale " << prescale << " F-number " << f << " block " << b;
    }
}

// Every F-number at every block: the key code written plays the tempered note nearest the
// tone (the nearest end of the key codes' notes beyond them; F-number 0 has no tone).
TEST(OpnPitch, EveryFNumberAndBlockLandsOnTheNearestNote) {
    for (const PitchCase& c : PitchCases()) {
        SCOPED_TRACE(std::string(c.chip.name) + " prescale " + std::to_string(c.prescale));
        Decoded d(c.chip, true, false);
        SelectPrescale([&](std::uint8_t reg, std::uint8_t data) { d.opn.Write(0, reg, data); }, c.prescale);
        for (int b = 0; b < 8; ++b) {
            for (int f = 0; f < 2048; ++f) {
                d.opn.Write(0, 0xA5, static_cast<std::uint8_t>(b << 3 | f >> 8));
                d.opn.Write(0, 0xA1, static_cast<std::uint8_t>(f & 0xFF));
                const std::vector<KeyCodeWrite> w = KeyCodesWritten(d);
                ASSERT_EQ(w.size(), 1u);
                ASSERT_EQ(w[0].channel, 1);
                const int expected = f == 0 ? 15 : std::clamp(Nearest(ToneHz(c.chip, c.prescale, f, b)), 15, 110);
                ASSERT_EQ(DecodedNote(w[0].kc), expected) << "F-number " << f << " block " << b;
            }
        }
    }
}

// The F-number and block of a tempered note as a driver's table has it: the lowest block
// whose F-number fits 11 bits.
std::pair<int, int> FNumberOf(const Chip& chip, int prescale, int note) {
    const int divider = (chip.chip == TOpnChip::Ym2203 ? 12 : 24) * prescale;
    for (int b = 0;; ++b) {
        const long f = std::lround(440.0 * std::exp2((note - 69) / 12.0) * divider * 1048576.0 / (chip.clock * std::exp2(b - 1)));
        if (f < 2048) return {static_cast<int>(f), b};
    }
}

// Every note of octaves 1 to 7 through a whole conversion: a VGM of each chip, clock and
// prescaler that plays them one after another on FM channel 0 (and on the highest
// channel) gives a MIDI file of those notes at the frames they start and end.
TEST(OpnPitch, NotesOfOctaves1To7ThroughAConversion) {
    for (const PitchCase& c : PitchCases()) {
        SCOPED_TRACE(std::string(c.chip.name) + " prescale " + std::to_string(c.prescale));
        VgmWriter vgm;
        std::function<void(int, std::uint8_t, std::uint8_t)> write;
        switch (c.chip.chip) {
            case TOpnChip::Ym2612: vgm.Ym2612(c.chip.clock); write = [&](int p, std::uint8_t r, std::uint8_t d) { vgm.Opn2(p, r, d); }; break;
            case TOpnChip::Ym2608: vgm.Ym2608(c.chip.clock); write = [&](int p, std::uint8_t r, std::uint8_t d) { vgm.Opna(p, r, d); }; break;
            case TOpnChip::Ym2203: vgm.Ym2203(c.chip.clock); write = [&](int, std::uint8_t r, std::uint8_t d) { vgm.Opn(r, d); }; break;
            case TOpnChip::Ym2610:  // the YM2610B, whose channels 0-5 play on MIDI channels 0-5
                vgm.Ym2610(c.chip.clock | 0x80000000u);
                write = [&](int p, std::uint8_t r, std::uint8_t d) { vgm.Opnb(p, r, d); };
                break;
        }
        SelectPrescale([&](std::uint8_t reg, std::uint8_t data) { write(0, reg, data); }, c.prescale);
        const int last = c.chip.channels - 1;
        for (const int ch : {0, last}) {
            write(Port(ch), Reg(0xB0, ch), 0x07);  // every slot a carrier
            for (int offset : {0, 4, 8, 12}) {
                write(Port(ch), Reg(0x30 + offset, ch), 0x01);  // MUL 1
                write(Port(ch), Reg(0x40 + offset, ch), 0x00);
            }
        }
        std::vector<PlayedNote> expected;
        unsigned frame = 0;
        for (int note = 24; note <= 107; ++note) {
            const auto [f, b] = FNumberOf(c.chip, c.prescale, note);
            ASSERT_EQ(Nearest(ToneHz(c.chip, c.prescale, f, b)), note);
            const int ch = note % 2 == 0 ? 0 : last;
            write(Port(ch), Reg(0xA4, ch), static_cast<std::uint8_t>(b << 3 | f >> 8));
            write(Port(ch), Reg(0xA0, ch), static_cast<std::uint8_t>(f & 0xFF));
            write(0, 0x28, static_cast<std::uint8_t>(0xF0 | (ch % 3 + 4 * (ch / 3))));
            vgm.WaitFrames(5);
            write(0, 0x28, static_cast<std::uint8_t>(ch % 3 + 4 * (ch / 3)));
            vgm.WaitFrames(5);
            expected.push_back({ch, note, TickOfFrame(frame), TickOfFrame(frame + 5)});
            frame += 10;
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(PlayedNotes(ConvertVgm(vgm.End().Bytes())), expected);
    }
}

TEST(OpnDecoder, TheFNumberLatchIsSharedAndTakesEffectWithTheLowByte) {
    // Key codes of F-numbers at block 4 (the latch 0x20 | high bits).
    const auto kc = [](int f, int b) {
        return TOpnDecoder::KeyCodeOfNote(Nearest(ToneHz(kYm2612, 6, f, b)));
    };
    struct Step {
        int port;
        int reg;
        int data;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<KeyCodeWrite> expected;
    };
    const Case cases[] = {
        {"the high byte alone writes nothing", {{0, 0xA4, 0x24}}, {}},
        {"the low byte takes the latch", {{0, 0xA4, 0x24}, {0, 0xA0, 0x3B}}, {{0, kc(0x43B, 4)}}},
        {"one latch for every channel", {{0, 0xA6, 0x24}, {0, 0xA0, 0x3B}}, {{0, kc(0x43B, 4)}}},
        {"and both ports", {{1, 0xA4, 0x24}, {0, 0xA1, 0x3B}, {0, 0xA5, 0x1A}, {1, 0xA2, 0x90}},
         {{1, kc(0x43B, 4)}, {5, kc(0x290, 3)}}},
        {"the latch holds for the next low byte", {{0, 0xA4, 0x24}, {0, 0xA0, 0x3B}, {1, 0xA0, 0x3B}},
         {{0, kc(0x43B, 4)}, {3, kc(0x43B, 4)}}},
        {"the last high byte counts", {{0, 0xA4, 0x24}, {0, 0xA4, 0x2C}, {0, 0xA0, 0x3B}}, {{0, kc(0x43B, 5)}}},
        {"a low byte before any high byte: block 0", {{0, 0xA0, 0xFF}}, {{0, kc(0xFF, 0)}}},
        {"bits 7-6 of the high byte are no part of it", {{0, 0xA4, 0xE4}, {0, 0xA0, 0x3B}}, {{0, kc(0x43B, 4)}}},
        {"channel 3 special mode's F-numbers are ignored", {{0, 0xAC, 0x24}, {0, 0xA8, 0x3B}, {0, 0xAD, 0x3F}, {0, 0xA0, 0x10}},
         {{0, kc(0x010, 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d(kYm2612, true, false);
        std::vector<KeyCodeWrite> written;
        for (const Step& s : c.steps) {
            d.opn.Write(static_cast<std::uint8_t>(s.port), static_cast<std::uint8_t>(s.reg), static_cast<std::uint8_t>(s.data));
            for (const KeyCodeWrite& k : KeyCodesWritten(d)) written.push_back(k);
        }
        EXPECT_EQ(written, c.expected);
    }
}

TEST(OpnDecoder, PrescalerWrites) {
    // Writes to 0x2D-0x2F (whatever their data) and the prescale they leave.
    struct Case {
        std::vector<int> regs;
        int prescale;
    };
    const Case cases[] = {
        {{}, 6},           {{0x2F}, 2},       {{0x2E}, 3},       {{0x2D}, 6},       {{0x2E, 0x2E}, 3},
        {{0x2F, 0x2E}, 2}, {{0x2E, 0x2F}, 2}, {{0x2F, 0x2D}, 6}, {{0x2D, 0x2E}, 3}, {{0x2F, 0x2D, 0x2E}, 3},
    };
    // The pitch of a channel and the SSG's period show the prescale: F-number 1040 at block
    // 4 and SSG period 1001 (P x s / 4 at s = 4, 2, 1 for 6, 3, 2, halves up).
    const auto ssgPeriod = [](int prescale) { return prescale == 6 ? 1001 : prescale == 3 ? 501 : 250; };
    std::mt19937 rng(5);
    for (const Chip& chip : {kYm2608, kYm2203, kYm2612, kYm2610}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(chip.name) + " after " + std::to_string(c.regs.size()) + " writes");
            Decoded d(chip);
            d.opn.Write(0, 0xA4, 0x24);
            d.opn.Write(0, 0xA0, 0x10);
            d.opn.Write(0, 0x01, 1001 >> 8);
            d.opn.Write(0, 0x00, 1001 & 0xFF);
            d.Take();
            int prescale = 6;
            const auto ssg = [&] { return d.Ch(10).KeyCode << 8 | d.Ch(10).KeyFraction; };
            for (int reg : c.regs) {
                d.opn.Write(0, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(rng()));
                const int now = FixedPrescale(chip) ? 6 : reg == 0x2D ? 6 : reg == 0x2F ? 2 : prescale == 6 ? 3 : prescale;
                const std::uint16_t w = d.Take();
                if (now == prescale) {
                    EXPECT_EQ(w, 0u) << "no change, nothing written";
                } else {
                    // The FM channel's key code again, and the SSG period.
                    EXPECT_EQ(w, 1u | 1u << 10);
                    EXPECT_EQ(d.Ch(0).KeyCode, TOpnDecoder::KeyCodeOfNote(Nearest(ToneHz(chip, now, 0x410, 4))));
                    EXPECT_EQ(ssg(), ssgPeriod(now));
                }
                prescale = now;
            }
            EXPECT_EQ(prescale, FixedPrescale(chip) ? 6 : c.prescale);
            // Writing the same pitch and period now shows the prescale in force.
            d.opn.Write(0, 0xA0, 0x10);
            d.opn.Write(0, 0x00, 1001 & 0xFF);
            d.opn.Write(0, 0x01, 1001 >> 8);
            EXPECT_EQ(d.Ch(0).KeyCode, TOpnDecoder::KeyCodeOfNote(Nearest(ToneHz(chip, prescale, 0x410, 4))));
            if (chip.chip != TOpnChip::Ym2612) {
                EXPECT_EQ(ssg(), ssgPeriod(prescale));
            }
        }
    }
}

// At the default prescaler the SSG is the AY-3-8910 itself: its writes leave the PSG
// records as the same writes to the PSG decoder do.
TEST(OpnDecoder, TheSsgAtTheDefaultPrescalerIsTheAy) {
    for (const Chip& chip : {kYm2203, kYm2608}) {
        SCOPED_TRACE(chip.name);
        std::mt19937 rng(9);
        Decoded d(chip);
        test::RglChips ay;
        for (int i = 0; i < 100000; ++i) {
            const auto reg = static_cast<std::uint8_t>(rng() % 16), data = static_cast<std::uint8_t>(rng());
            d.opn.Write(0, reg, data);
            ay.WritePsgRegister(reg, data);
            ASSERT_EQ(d.r.cur, ay.Clock.Cur) << i;
        }
    }
}

TEST(OpnDecoder, SsgPeriodsFollowThePrescaler) {
    // Period P at prescale 3 and 2 as P / 2 and P / 4 rounded, halves up, 1 at least.
    const std::tuple<int, int, int> anchors[] = {
        {3, 1, 1}, {3, 2, 1}, {3, 3, 2}, {3, 1001, 501}, {3, 4095, 2048}, {2, 1, 1}, {2, 5, 1}, {2, 6, 2},
        {2, 7, 2}, {2, 1001, 250}, {2, 1002, 251}, {2, 4095, 1024}, {3, 0, 0}, {2, 0, 0},
    };
    for (const auto& [prescale, period, expected] : anchors) {
        Decoded d(kYm2203, false, true);
        SelectPrescale([&](std::uint8_t reg, std::uint8_t data) { d.opn.Write(0, reg, data); }, prescale);
        d.opn.Write(0, 0x05, static_cast<std::uint8_t>(period >> 8));
        d.opn.Write(0, 0x04, static_cast<std::uint8_t>(period & 0xFF));
        EXPECT_EQ(d.Take() & ~(1u << 12), 0u) << "only channel C";
        EXPECT_EQ(d.Ch(12).KeyCode << 8 | d.Ch(12).KeyFraction, expected) << "prescale " << prescale << " period " << period;
    }
    // Every period at both: the nearest, and never a period 0 for a tone.
    for (const int prescale : {3, 2}) {
        const int s = prescale == 3 ? 2 : 1;
        Decoded d(kYm2203);
        SelectPrescale([&](std::uint8_t reg, std::uint8_t data) { d.opn.Write(0, reg, data); }, prescale);
        for (int period = 1; period < 4096; ++period) {
            d.opn.Write(0, 0x01, static_cast<std::uint8_t>(period >> 8));
            d.opn.Write(0, 0x00, static_cast<std::uint8_t>(period & 0xFF));
            const TChannelState& a = d.Ch(10);
            const int played = a.KeyCode << 8 | a.KeyFraction;
            ASSERT_GE(played, 1) << period;
            ASSERT_LE(std::abs(4 * played - s * period), played == 1 ? 3 : 2) << period;
        }
    }
}

TEST(OpnDecoder, TheDacTurnsChannel5IntoASamplePlayer) {
    // Channel 5's voice, pitch and key, written with the DAC off or while it is on.
    const auto channel5 = [](TOpnDecoder& opn) {
        for (int offset : {0, 4, 8, 12}) {
            opn.Write(1, static_cast<std::uint8_t>(0x32 + offset), 0x71);
            opn.Write(1, static_cast<std::uint8_t>(0x42 + offset), static_cast<std::uint8_t>(offset));
            opn.Write(1, static_cast<std::uint8_t>(0x52 + offset), 0x9F);
            opn.Write(1, static_cast<std::uint8_t>(0x62 + offset), 0x85);
            opn.Write(1, static_cast<std::uint8_t>(0x72 + offset), 0x03);
            opn.Write(1, static_cast<std::uint8_t>(0x82 + offset), 0x4A);
        }
        opn.Write(1, 0xB2, 0x2C);
        opn.Write(1, 0xB6, 0x80);
        opn.Write(1, 0xA6, 0x22);
        opn.Write(1, 0xA2, 0x8A);
        opn.Write(0, 0x28, 0xF6);
    };
    Decoded plain(kYm2612);
    channel5(plain.opn);

    Decoded d(kYm2612, true, false);
    TOpnDecoder& opn = d.opn;
    opn.Write(0, 0x2B, 0x80);
    EXPECT_EQ(d.Take(), 1u << 5);
    EXPECT_TRUE(d.Ch(5).KeyOff) << "channel 5 released";
    opn.Write(0, 0x2B, 0xFF);
    channel5(opn);
    opn.Write(0, 0x2A, 0x55);  // a sample
    EXPECT_EQ(d.Take(), 0u) << "channel 5 is silent while the DAC plays";
    opn.Write(1, 0xB1, 0x07);
    opn.Write(0, 0x28, 0xF5);
    EXPECT_EQ(d.Take(), 1u << 4) << "channel 4 plays on";
    EXPECT_EQ(std::tuple(d.Ch(4).Algorithm, d.Ch(4).KeyOff), std::tuple(7, false));
    // DAC off: channel 5 sounds as its registers say.
    opn.Write(0, 0x2B, 0x00);
    EXPECT_EQ(d.Take(), 1u << 5);
    const TChannelState& a = d.Ch(5);
    const TChannelState& b = plain.Ch(5);
    EXPECT_EQ(std::tuple(a.Ops, a.Algorithm, a.Feedback, a.Pan, a.KeyCode, NoteOfChannel(a), a.KeyOff, a.Level),
              std::tuple(b.Ops, b.Algorithm, b.Feedback, b.Pan, b.KeyCode, NoteOfChannel(b), b.KeyOff, b.Level));
    // The YM2608 and the YM2203 have no DAC.
    for (const Chip& chip : {kYm2608, kYm2203}) {
        Decoded other(chip);
        other.opn.Write(0, 0x2B, 0x80);
        EXPECT_EQ(other.Take(), 0u) << chip.name;
    }
}

TEST(OpnDecoder, IgnoredRegistersWriteNothing) {
    struct Case {
        Chip chip;
        int port;
        std::vector<int> regs;
    };
    std::vector<int> everyOther;
    for (int reg = 0xB8; reg < 0x100; ++reg) everyOther.push_back(reg);
    const Case cases[] = {
        {kYm2612, 0, {0x00, 0x07, 0x0F, 0x10, 0x1F, 0x21, 0x22, 0x24, 0x25, 0x26, 0x27, 0x29, 0x2A, 0x2C, 0x2D, 0x2E, 0x2F}},
        {kYm2612, 0, {0x90, 0x94, 0x98, 0x9C, 0x9F, 0xA8, 0xA9, 0xAA, 0xAC, 0xAD, 0xAE, 0x33, 0x43, 0xA3, 0xA7, 0xB3, 0xB7}},
        {kYm2612, 1, {0x00, 0x0F, 0x20, 0x22, 0x27, 0x28, 0x2B, 0x2D, 0x2F}},
        {kYm2612, 0, everyOther},
        {kYm2608, 0, {0x10, 0x11, 0x18, 0x1F, 0x21, 0x22, 0x29, 0x2B}},
        {kYm2608, 1, {0x00, 0x01, 0x08, 0x10, 0x1F, 0x28, 0x2D, 0x2F}},
        {kYm2203, 0, {0x10, 0x1F, 0x21, 0x27, 0x2B, 0xB4, 0xB5, 0xB6, 0x90}},
        {kYm2203, 1, {0x30, 0x40, 0xA0, 0xA4, 0xB0, 0x00, 0x28}},
    };
    for (const Case& c : cases) {
        Decoded d(c.chip);
        for (int reg : c.regs) {
            d.opn.Write(static_cast<std::uint8_t>(c.port), static_cast<std::uint8_t>(reg), 0xFF);
            d.opn.Write(static_cast<std::uint8_t>(c.port), static_cast<std::uint8_t>(reg), 0x5A);
            EXPECT_EQ(d.Take(), 0u) << c.chip.name << " port " << c.port << " register " << std::hex << reg;
        }
    }
    // A chip whose FM does not play writes no FM channel, one whose SSG does not play no
    // PSG channel.
    std::mt19937 rng(1);
    for (const Chip& chip : kChips) {
        for (const auto& [fm, ssg] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
            Decoded d(chip, fm, ssg);
            std::uint16_t written = 0;
            for (int i = 0; i < 20000; ++i) {
                d.opn.Write(static_cast<std::uint8_t>(rng() % 2), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()));
                written |= d.Take();
            }
            const std::uint16_t fmChannels = static_cast<std::uint16_t>((1u << chip.channels) - 1);
            const std::uint16_t ssgChannels = chip.chip == TOpnChip::Ym2612 ? 0 : 0x1C00;
            EXPECT_EQ(written & ~((fm ? fmChannels : 0) | (ssg ? ssgChannels : 0)), 0) << chip.name;
        }
    }
}

}  // namespace
}  // namespace regmidi::test
