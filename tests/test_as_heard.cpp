// Conversions with --as-heard: FM notes at the pitch the chip sounds, slides and vibrato
// as pitch bends; PSG tones as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "DecoderSupport.h"
#include "examples/OperatorSlots.h"
#include "examples/VgmWriter.h"

namespace regmidi {
namespace {

using test::Bytes;
using test::Message;
using test::Settings;

Settings AsHeard(bool extraMode = false) {
    Settings s;
    s.AsHeard = true;
    s.ExtraMode = extraMode;
    return s;
}

// FM channel ch with connection con and the multiples and total levels of M1, C1, M2, C2
// (attack rate 31, both outputs), as YM2151 writes to fm(reg, data).
template <class Write>
void Voice(Write fm, int ch, int con, std::array<int, 4> mul, std::array<int, 4> tl) {
    fm(static_cast<std::uint8_t>(0x20 + ch), static_cast<std::uint8_t>(0xC0 | con));
    for (int op = 0; op < 4; ++op) {
        const auto o = static_cast<std::size_t>(op);
        fm(OperatorRegister(0x40, ch, op), static_cast<std::uint8_t>(mul[o]));
        fm(OperatorRegister(0x60, ch, op), static_cast<std::uint8_t>(tl[o]));
        fm(OperatorRegister(0x80, ch, op), 0x1F);
    }
}

// The note ons, note offs and bends of a file after its setup.
struct Played {
    std::vector<int> ons;                    // notes, in order
    std::vector<int> bends;                  // 14-bit values, in order
    std::vector<std::string> order;          // "on 69", "bend 8533", "off 69"
};
Played Events(const Bytes& midi) {
    Played p;
    for (const Message& m : test::AfterSetup(test::ParseMidi(midi))) {
        const int status = m.Data[0] & 0xF0;
        if (status == 0x90) {
            p.ons.push_back(m.Data[1]);
            p.order.push_back("on " + std::to_string(m.Data[1]));
        } else if (status == 0x80) {
            p.order.push_back("off " + std::to_string(m.Data[1]));
        } else if (status == 0xE0) {
            const int value = m.Data[2] << 7 | m.Data[1];
            p.bends.push_back(value);
            p.order.push_back("bend " + std::to_string(value));
        }
    }
    return p;
}

// A register log of channel 0 with the voice given, keyed at kc and kf; then
// moves(log) and the key released.
template <class Moves>
Bytes Log(std::array<int, 4> mul, std::array<int, 4> tl, int con, std::uint8_t kc, std::uint8_t kf, Moves moves) {
    RglWriter log;
    Voice([&log](std::uint8_t reg, std::uint8_t data) { log.Fm(reg, data); }, 0, con, mul, tl);
    log.Fm(0x30, static_cast<std::uint8_t>(kf << 2)).FmKeyCode(0, kc).FmKeyOn(0).Wait(1);
    moves(log);
    log.FmKeyOff(0).Wait(1);
    return log.Bytes();
}
Bytes Log(std::array<int, 4> mul, std::array<int, 4> tl, int con, std::uint8_t kc, std::uint8_t kf = 0) {
    return Log(mul, tl, con, kc, kf, [](RglWriter&) {});
}

constexpr std::array<int, 4> kUnit{1, 1, 1, 1}, kLoud{0, 0, 0, 0};

// Key code and key fraction of a pitch in 1/64 semitone above C#0 (the chip's key code 0).
std::pair<std::uint8_t, std::uint8_t> Key(int above) {
    const int semitones = above / 64;
    const int semitone = semitones % 12;
    return {static_cast<std::uint8_t>((semitones / 12) << 4 | (semitone + semitone / 3)), static_cast<std::uint8_t>(above % 64)};
}

TEST(AsHeard, KeyCodesAreTheChipsNotes) {
    // A VGM's 3579545 Hz YM2151: key code 0x4A is A 440 Hz; the key fraction counts.
    struct Case {
        std::uint8_t kc, kf;
        int note;
    };
    const Case arcade[] = {{0x4A, 0, 69}, {0x4E, 0, 72}, {0x4C, 31, 70}, {0x4C, 32, 71}, {0x00, 0, 13}, {0x3F, 0, 61}};
    for (const Case& c : arcade) {
        VgmWriter v;
        v.Ym2151(3579545);
        Voice([&v](std::uint8_t reg, std::uint8_t data) { v.Fm(reg, data); }, 0, 7, kUnit, kLoud);
        v.Fm(0x30, static_cast<std::uint8_t>(c.kf << 2)).Fm(0x28, c.kc).Fm(0x08, 0x78).WaitNtsc().Fm(0x08, 0x00).WaitNtsc().End();
        EXPECT_EQ(Events(test::ConvertVgm(v.Bytes(), AsHeard())).ons, std::vector<int>{c.note}) << int{c.kc} << " " << int{c.kf};
    }
    // A register log's 4 MHz chip is 1.92 semitones sharper: A is 70.92, C# 0 is 14.92.
    EXPECT_EQ(Events(test::ConvertLog(Log(kUnit, kLoud, 7, 0x4A), AsHeard())).ons, std::vector<int>{71});
    EXPECT_EQ(Events(test::ConvertLog(Log(kUnit, kLoud, 7, 0x00), AsHeard())).ons, std::vector<int>{15});
}

TEST(AsHeard, TheNoteIsTheFundamentalOfTheOperatorsHeard) {
    struct Case {
        const char* name;
        int con;
        std::array<int, 4> mul, tl;
        int asHeard, byDefault;  // the notes of key code 0x4A on the 4 MHz chip
    };
    const Case cases[] = {
        {"all MUL 2: an octave up", 4, {2, 2, 2, 2}, {20, 0, 20, 0}, 83, 83},
        {"MUL 1 carrier, MUL 0 modulator at TL 127: no octave down", 4, {1, 1, 0, 1}, {127, 127, 127, 0}, 71, 59},
        {"MUL 1 carrier, MUL 0 modulator heard: an octave down", 4, {1, 1, 0, 1}, {127, 127, 20, 0}, 59, 59},
        {"MUL 2 and 3 carriers: the base", 7, {2, 2, 2, 3}, {127, 0, 127, 0}, 71, 83},
        {"MUL 3 alone: an octave and a fifth up", 0, {1, 1, 1, 3}, {127, 127, 127, 0}, 90, 71},
    };
    for (const Case& c : cases) {
        const Bytes log = Log(c.mul, c.tl, c.con, 0x4A);
        EXPECT_EQ(Events(test::ConvertLog(log, AsHeard())).ons, std::vector<int>{c.asHeard}) << c.name;
        EXPECT_EQ(Events(test::ConvertLog(log)).ons, std::vector<int>{c.byDefault}) << c.name;
    }
    // In extra mode the bank's voice carries the multiples: the key's own note.
    EXPECT_EQ(Events(test::ConvertLog(Log({2, 2, 2, 2}, {20, 0, 20, 0}, 4, 0x4A), AsHeard(true))).ons, std::vector<int>{71});
}

TEST(AsHeard, ASlideIsOneNoteAndBends) {
    // Up two semitones from A (70.92 on the 4 MHz chip), a key fraction step of 8 a
    // frame: key fraction and key code written as a driver does.
    constexpr int from = 64 * (69 - 13);
    const Bytes log = Log(kUnit, kLoud, 7, Key(from).first, Key(from).second, [](RglWriter& log) {
        for (int step = 1; step <= 16; ++step) {
            const auto [kc, kf] = Key(from + 8 * step);
            log.Fm(0x30, static_cast<std::uint8_t>(kf << 2)).FmKeyCode(0, kc).Wait(1);
        }
    });
    const Played heard = Events(test::ConvertLog(log, AsHeard()));
    EXPECT_EQ(heard.ons, std::vector<int>{71});
    ASSERT_EQ(heard.bends.size(), 16u);
    EXPECT_TRUE(std::is_sorted(heard.bends.begin(), heard.bends.end()));
    EXPECT_EQ(heard.bends.back(), 8192 + 1365);  // two semitones: 2 x 8192 / 12
    EXPECT_EQ(heard.order.back(), "off 71");
    // By default the same log is a run of notes.
    EXPECT_GT(Events(test::ConvertLog(log)).ons.size(), 1u);
}

TEST(AsHeard, VibratoBendsAroundOneNote) {
    // +-50 cents around A 440 Hz on a 3579545 Hz chip, 12 frames a cycle, on channel 1
    // (setup bend 8192 + 8).
    VgmWriter v;
    v.Ym2151(3579545);
    Voice([&v](std::uint8_t reg, std::uint8_t data) { v.Fm(reg, data); }, 1, 7, kUnit, kLoud);
    const int center = 64 * (69 - 13);
    for (int frame = 0; frame < 48; ++frame) {
        const int cents = static_cast<int>(std::lround(32 * std::sin(2 * 3.14159265358979 * frame / 12)));
        const auto [kc, kf] = Key(center + cents);
        v.Fm(0x31, static_cast<std::uint8_t>(kf << 2)).Fm(0x29, kc);
        if (frame == 0) v.Fm(0x08, 0x79);
        v.WaitNtsc();
    }
    v.Fm(0x08, 0x01).WaitNtsc().End();
    const Played heard = Events(test::ConvertVgm(v.Bytes(), AsHeard()));
    EXPECT_EQ(heard.ons, std::vector<int>{69});
    ASSERT_FALSE(heard.bends.empty());
    EXPECT_EQ(*std::min_element(heard.bends.begin(), heard.bends.end()), 8200 - 341);  // half a semitone: 8192 / 24
    EXPECT_EQ(*std::max_element(heard.bends.begin(), heard.bends.end()), 8200 + 341);
    for (std::size_t i = 1; i < heard.bends.size(); ++i) EXPECT_NE(heard.bends[i], heard.bends[i - 1]) << "a bend only when it changes";
}

TEST(AsHeard, KeyEventsAndLongMovesStartNewNotes) {
    // Released and keyed again within a frame at the same pitch; then a jump of 13
    // semitones without a key event; then back within the range: a bend of the new note.
    const Bytes log = Log(kUnit, kLoud, 7, 0x4A, 0, [](RglWriter& log) {
        log.FmKeyOff(0).FmKeyOn(0).Wait(1);
        log.FmKeyCode(0, 0x5C).Wait(1);  // octave 5, A#: 13 semitones up
        log.FmKeyCode(0, 0x5A).Wait(1);  // a semitone down
    });
    const Played heard = Events(test::ConvertLog(log, AsHeard()));
    EXPECT_EQ(heard.order, (std::vector<std::string>{"on 71", "off 71", "on 71", "off 71", "on 84", "bend 7509", "off 84"}));
}

TEST(AsHeard, OpnFnumberSlideIsOneNoteAndBends) {
    // A YM2612 at 7670453 Hz: F-number 1083 at block 4 is A 440 Hz; up to 1147 (a
    // semitone) in eight frames.
    VgmWriter v;
    v.Ym2612(7670453);
    v.Opn2(0, 0xB0, 0x07).Opn2(0, 0xB4, 0xC0);
    for (int slot = 0; slot < 4; ++slot) {
        v.Opn2(0, static_cast<std::uint8_t>(0x30 + 4 * slot), 0x01).Opn2(0, static_cast<std::uint8_t>(0x40 + 4 * slot), 0x00);
        v.Opn2(0, static_cast<std::uint8_t>(0x50 + 4 * slot), 0x1F);
    }
    for (int frame = 0; frame <= 8; ++frame) {
        const int fnum = 1083 + 8 * frame;
        v.Opn2(0, 0xA4, static_cast<std::uint8_t>(4 << 3 | fnum >> 8)).Opn2(0, 0xA0, static_cast<std::uint8_t>(fnum & 0xFF));
        if (frame == 0) v.Opn2(0, 0x28, 0xF0);
        v.WaitNtsc();
    }
    v.Opn2(0, 0x28, 0x00).WaitNtsc().End();
    const Played heard = Events(test::ConvertVgm(v.Bytes(), AsHeard()));
    EXPECT_EQ(heard.ons, std::vector<int>{69});
    ASSERT_EQ(heard.bends.size(), 8u);
    const double semitones = 12 * std::log2(1147.0 / 1083);
    EXPECT_EQ(heard.bends.back(), 8192 + static_cast<int>(std::lround(semitones * 8192 / 12)));
}

TEST(AsHeard, PsgTonesKeepTheirPeriodRule) {
    RglWriter log;
    log.Psg(7, 0x3E).Psg(8, 12);
    for (int period : {254, 240, 226, 213}) log.Psg(0, static_cast<std::uint8_t>(period)).Psg(1, 0).Wait(2);
    log.Psg(8, 0).Wait(1);
    const Bytes heard = test::ConvertLog(log.Bytes(), AsHeard());
    EXPECT_EQ(Events(heard).ons.size(), 4u) << "a note for each period";
    EXPECT_EQ(heard, test::ConvertLog(log.Bytes()));
}

}  // namespace
}  // namespace regmidi
