// The YM2610 and YM2610B decoder alone against plain channel records: the A4 of the FM
// and the SSG at the Neo Geo's clock, which FM channels each variant plays and on which
// MIDI channels, the ADPCM-A starts as drum hits (keys by start address, velocity by the
// levels, what is not heard), and the ADPCM-B left out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ChipBench.h"
#include "Language.h"
#include "engine/HeardPitch.h"
#include "engine/chips/Ym2610.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

constexpr std::uint32_t kNeoGeo = 8000000;
const std::vector<std::int8_t> kChannels{0, 1, 2, 3, 4, 5, 10, 11, 12};

struct Opnb : ChipBench<TYm2610Decoder> {
    explicit Opnb(bool ym2610b = false, bool withDrums = true) : ChipBench(kNeoGeo, kChannels, withDrums, ym2610b) {}
    Opnb& W(int port, int reg, int data) {
        chip->Write(static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data));
        return *this;
    }
    // OPNB FM channel ch (0-5) at multiple 1, F-number fnum and block, keyed on with
    // every slot.
    Opnb& Fm(int ch, int fnum, int block) {
        const int port = ch / 3, low = ch % 3;
        for (int offset : {0, 4, 8, 12}) W(port, 0x30 + offset + low, 0x01);
        W(port, 0xA4 + low, block << 3 | fnum >> 8).W(port, 0xA0 + low, fnum & 0xFF);
        return W(0, 0x28, 0xF0 | (ch % 3 + 4 * (ch / 3)));
    }
    // ADPCM-A channel ch's sample from start to end (address registers, 256 bytes a step)
    // at instrument level il with outputs lr (bits 7 L, 6 R).
    Opnb& Sample(int ch, int start, int end, int il = 0x1F, int lr = 0xC0) {
        W(1, 0x10 + ch, start & 0xFF).W(1, 0x18 + ch, start >> 8);
        W(1, 0x20 + ch, end & 0xFF).W(1, 0x28 + ch, end >> 8);
        return W(1, 0x08 + ch, lr | il);
    }
    std::vector<TLeftOut> LeftOut() const {
        std::vector<TLeftOut> out;
        chip->LeftOut(out);
        return out;
    }
};

TEST(Ym2610, TheA4OfTheFmAndTheSsg) {
    // Block 4, F-number 1038 at 8 MHz: 1038 x 2^3 x 8000000 / (144 x 2^20) = 439.96 Hz.
    for (const bool ym2610b : {false, true}) {
        SCOPED_TRACE(ym2610b ? "YM2610B" : "YM2610");
        Opnb fm(ym2610b);
        fm.Fm(1, 1038, 4);
        const int midi = ym2610b ? 1 : 0;
        EXPECT_TRUE(fm.Sounding(midi));
        EXPECT_EQ(NoteOfChannel(fm.Channel(midi)), 69);
        EXPECT_EQ(fm.Channel(midi).Pan, 64) << "both outputs until a driver says otherwise";
        EXPECT_EQ(fm.written, 1u << midi);
        // The SSG at clock / 4: tone period 284 gives 440.1 Hz.
        Opnb ssg(ym2610b);
        ssg.W(0, 0x07, 0x3E).Flushed();
        ssg.W(0, 0x00, 284 & 0xFF).W(0, 0x01, 284 >> 8).W(0, 0x08, 15);
        EXPECT_TRUE(ssg.Sounding(10));
        EXPECT_EQ(NoteOfChannel(ssg.Channel(10)), 69);
        EXPECT_EQ(ssg.written, 1u << 10);
    }
    // Against the formula at the YM2610's dividers (clock / 144 for the FM, clock / 64
    // for the SSG's tone period), over the middle octaves.
    Opnb d;
    d.W(0, 0x08, 15).W(0, 0x07, 0x3E);
    for (int block = 2; block <= 6; ++block) {
        for (int fnum = 600; fnum < 1300; fnum += 7) {
            d.Fm(2, fnum, block);
            EXPECT_TRUE(MatchesReference(NoteOfChannel(d.Channel(1)), fnum * std::exp2(block - 1) * kNeoGeo / (144.0 * 1048576)))
                << "F-number " << fnum << " block " << block;
            EXPECT_TRUE(ExactPitchIs(d.Channel(1).Pitch, fnum * std::exp2(block - 1) * kNeoGeo / (144.0 * 1048576)));
        }
    }
    for (int period = 40; period < 4096; period += 13) {
        d.W(0, 0x00, period & 0xFF).W(0, 0x01, period >> 8);
        EXPECT_TRUE(MatchesReference(NoteOfChannel(d.Channel(10)), kNeoGeo / (64.0 * period))) << "period " << period;
        EXPECT_TRUE(ExactPitchIs(d.Channel(10).Pitch, kNeoGeo / (64.0 * period))) << "period " << period;
    }
}

// The YM2610 plays its FM channels 1, 2, 4 and 5 on MIDI channels 0-3 and does not sound
// 0 and 3; the YM2610B plays all six on 0-5. Each channel's L/R bits give its pan.
TEST(Ym2610, FourOrSixFmChannels) {
    const int ym2610[6] = {-1, 0, 1, -1, 2, 3};
    for (const bool ym2610b : {false, true}) {
        for (int ch = 0; ch < 6; ++ch) {
            SCOPED_TRACE(std::string(ym2610b ? "YM2610B" : "YM2610") + " channel " + std::to_string(ch));
            const int midi = ym2610b ? ch : ym2610[ch];
            Opnb d(ym2610b);
            d.W(ch / 3, 0xB4 + ch % 3, 0x80);  // left only
            d.Fm(ch, 1038, 4);
            if (midi < 0) {
                EXPECT_EQ(d.written, 0u) << "not wired to the output";
                continue;
            }
            EXPECT_EQ(d.written, 1u << midi);
            EXPECT_TRUE(d.Sounding(midi));
            EXPECT_EQ(d.Channel(midi).Pan, 0);
            d.W(0, 0x28, ch % 3 + 4 * (ch / 3));
            EXPECT_FALSE(d.Sounding(midi)) << "key off";
        }
    }
    // Whatever a YM2610 is written, MIDI channels 4 and 5 stay unused, and the decoder
    // writes no channel it was not given.
    for (const bool ym2610b : {false, true}) {
        Opnb d(ym2610b);
        std::mt19937 rng(2610);
        std::uint16_t written = 0;
        for (int i = 0; i < 100000; ++i) {
            d.W(static_cast<int>(rng() % 2), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256));
            written |= d.written;
            d.Flushed();
        }
        EXPECT_EQ(written, ym2610b ? 0x1C3F : 0x1C0F) << (ym2610b ? "YM2610B" : "YM2610");
    }
}

TEST(Ym2610, AdpcmAStartsAreDrumHits) {
    // A start (port 1 0x00, bit 7 clear) hits each channel whose bit is set; the start
    // address names the sample.
    Opnb d;
    d.W(1, 0x01, 0x3F);
    d.Sample(0, 0x01F2, 0x01FB).Sample(1, 0x0400, 0x0400).Sample(2, 0x01F2, 0x0200);
    d.W(1, 0x00, 0x01);
    EXPECT_EQ(d.TakeHits(), (std::vector<std::pair<int, int>>{{36, 127}}));
    d.W(1, 0x00, 0x02).W(1, 0x00, 0x04);
    EXPECT_EQ(d.TakeHits(), (std::vector<std::pair<int, int>>{{36, 127}, {38, 127}}))
        << "channel 2's sample starts where channel 0's does: the same key";
    d.W(1, 0x00, 0x07);
    EXPECT_EQ(d.TakeHits(), (std::vector<std::pair<int, int>>{{36, 127}, {38, 127}}));
    d.W(1, 0x00, 0x81).W(1, 0x00, 0xBF);
    EXPECT_EQ(d.TakeHits(), (std::vector<std::pair<int, int>>{})) << "a dump starts nothing";
    d.W(1, 0x00, 0x01).W(1, 0x00, 0x01);
    EXPECT_EQ(d.TakeHits(), (std::vector<std::pair<int, int>>{{36, 127}})) << "a start while playing restarts it";
    d.Sample(3, 0xFFFF, 0x0000).W(1, 0x00, 0x08);
    EXPECT_EQ(d.TakeHits(), (std::vector<std::pair<int, int>>{{42, 127}}));
    EXPECT_EQ(d.drums.SampleNames(), (std::vector<std::string>{"drum 36: sample at 0x01F200, 2,560 bytes",
                                                               "drum 38: sample at 0x040000, 256 bytes",
                                                               "drum 42: sample at 0xFFFF00, 512 bytes"}));
    EXPECT_EQ(d.written, 0u) << "the ADPCM-A writes no tone channel";
    EXPECT_TRUE(d.LeftOut().empty());
}

// Velocity from the attenuation (63 - ATL) + (31 - IL) steps of 0.75 dB, as General MIDI
// velocities fall by 40 log10(127 / v) dB: v = 127 x 10^(-0.75 steps / 40).
TEST(Ym2610, AdpcmAVelocityFromTheLevels) {
    struct Case {
        int atl, il, lr;
        int velocity;  // 0: no hit
    };
    const Case cases[] = {
        {0x3F, 0x1F, 0xC0, 127}, {0x3F, 0x1B, 0xC0, 107},  // 4 steps: 106.9
        {0x30, 0x1F, 0x80, 66},                            // 15 steps: 66.5, left only
        {0x1F, 0x1F, 0x40, 32},                            // 32 steps: 31.9, right only
        {0x3F, 0x00, 0xC0, 33},                            // 31 steps: 33.3
        {0x01, 0x1F, 0xC0, 9},                             // 62 steps: 8.7
        {0x00, 0x1F, 0xC0, 0},                             // 63 steps: muted
        {0x10, 0x05, 0xC0, 0},                             // 73 steps
        {0x3F, 0x1F, 0x00, 0},                             // neither output
        {0x00, 0x00, 0x00, 0},                             // the registers at reset
    };
    for (const Case& c : cases) {
        const int steps = (63 - c.atl) + (31 - c.il);
        SCOPED_TRACE(std::to_string(steps) + " steps");
        Opnb d;
        d.W(1, 0x01, c.atl).Sample(5, 0x0100, 0x0180, c.il, c.lr).W(1, 0x00, 0x20);
        const auto hits = d.TakeHits();
        if (c.velocity == 0) {
            EXPECT_TRUE(hits.empty());
        } else {
            EXPECT_EQ(hits, (std::vector<std::pair<int, int>>{{36, c.velocity}}));
        }
    }
}

TEST(Ym2610, WhatIsLeftOut) {
    // ADPCM-B (port 0 0x10-0x1B): counted once it has started, and no channel written.
    Opnb d;
    d.W(0, 0x12, 0x00).W(0, 0x13, 0x10).W(0, 0x19, 0x00).W(0, 0x1A, 0x40).W(0, 0x1B, 0xFF).W(0, 0x11, 0xC0);
    d.W(0, 0x1C, 0x80);  // the status flags are no ADPCM-B write
    EXPECT_TRUE(d.LeftOut().empty()) << "set up, never started";
    d.W(0, 0x10, 0x80).W(0, 0x10, 0x01);
    const ScopedLanguage english(TLanguage::English);
    const std::vector<TLeftOut> out = d.LeftOut();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].What, "ADPCM-B");
    EXPECT_EQ(out[0].Writes, 8u);
    EXPECT_EQ(d.written, 0u);
    EXPECT_TRUE(d.TakeHits().empty());
    // ADPCM-A starts with no drum channel are counted.
    Opnb silent(false, false);
    silent.W(1, 0x01, 0x3F).Sample(0, 0x0100, 0x0110).W(1, 0x00, 0x01).W(1, 0x00, 0x01);
    const std::vector<TLeftOut> unplayed = silent.LeftOut();
    ASSERT_EQ(unplayed.size(), 1u);
    EXPECT_EQ(unplayed[0].What, "ADPCM-A samples (no drum channel)");
    EXPECT_EQ(unplayed[0].Writes, 2u);
    // A slot left without a free MIDI channel counts the writes to its chip channel: the
    // YM2610's slot 1 is its FM channel 2, the YM2610B's its channel 1.
    for (const bool ym2610b : {false, true}) {
        SCOPED_TRACE(ym2610b ? "YM2610B" : "YM2610");
        const std::vector<std::int8_t> channels{0, kNoFreeChannel, 2, 3, 4, 5, 10, 11, kNoFreeChannel};
        ChipBench<TYm2610Decoder> d(kNeoGeo, channels, true, ym2610b);
        d.chip->Write(0, 0xA6, 0x24);
        d.chip->Write(0, 0xA2, 0x0E);
        d.chip->Write(0, 0x28, 0xF2);
        d.chip->Write(0, 0x05, 0x01);
        EXPECT_EQ(d.chip->DroppedWrites(1), ym2610b ? 0u : 2u);
        EXPECT_EQ(d.chip->DroppedWrites(8), 1u) << "SSG C";
        EXPECT_EQ(d.written, ym2610b ? 1u << 2 : 0u) << "the YM2610B's channel 2 plays on slot 2's MIDI channel";
        d.chip->Write(0, 0xA1, 0x0E);
        EXPECT_EQ(d.chip->DroppedWrites(1), ym2610b ? 1u : 2u);
        EXPECT_EQ(d.chip->DroppedWrites(9), 0u) << "no such slot";
    }
}

TEST(Ym2610, TheVgmWriterWritesItsCommands) {
    const std::vector<std::uint8_t> bytes = VgmWriter().Ym2610(kNeoGeo | 0x80000000u).Opnb(0, 0x28, 0xF1).Opnb(1, 0x00, 0x01)
                                                .Opnb2(0, 0x08, 0x0F).Opnb2(1, 0x01, 0x3F).End().Bytes();
    EXPECT_EQ(bytes[0x4C] | bytes[0x4D] << 8 | bytes[0x4E] << 16 | static_cast<std::uint32_t>(bytes[0x4F]) << 24,
              kNeoGeo | 0x80000000u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 0x100, bytes.end()),
              (std::vector<std::uint8_t>{0x58, 0x28, 0xF1, 0x59, 0x00, 0x01, 0xA8, 0x08, 0x0F, 0xA9, 0x01, 0x3F, 0x66}));
}

}  // namespace
}  // namespace regmidi::test
