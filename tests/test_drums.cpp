// What used to go missing in silence: the YM2608's rhythm and the YM2612's DAC samples
// as drums on the percussion channel (MIDI channel 9), the texts naming the samples, and
// the notice line of what a conversion still leaves out.
#include <gtest/gtest.h>

#include <cmath>

#include "DecoderSupport.h"
#include "engine/Notices.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

// The note ons of channel 9: tick, key, velocity.
struct Hit {
    std::uint32_t tick;
    int key, velocity;
    bool operator==(const Hit&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Hit& h) { return os << "@" << h.tick << " key " << h.key << " v" << h.velocity; }

std::vector<Hit> DrumHits(const Bytes& midi) {
    std::vector<Hit> hits;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Data[0] == 0x99) hits.push_back({m.Tick, m.Data[1], m.Data[2]});
    }
    return hits;
}

// The text events (FF 01) at tick 0 that name drum samples.
std::vector<std::string> SampleTexts(const Bytes& midi) {
    std::vector<std::string> texts;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Data.size() > 3 && m.Data[0] == 0xFF && m.Data[1] == 0x01) {
            const std::string text(m.Data.begin() + 3, m.Data.end());
            if (text.rfind("drum ", 0) == 0) {
                EXPECT_EQ(m.Tick, 0u);
                texts.push_back(text);
            }
        }
    }
    return texts;
}

// The velocity of a drum attenuated by n steps of 0.75 dB, computed the other way
// round: the velocity whose 40 log10(127 / v) dB lies nearest.
int VelocityOfSteps(int steps) {
    int best = 1;
    for (int v = 1; v <= 127; ++v) {
        const auto db = [](int x) { return 40 * std::log10(127.0 / x); };
        if (std::abs(db(v) - 0.75 * steps) < std::abs(db(best) - 0.75 * steps)) best = v;
    }
    return best;
}

TEST(Drums, VelocityFallsWithTheAttenuation) {
    EXPECT_EQ(TDrumHits::VelocityOf(0), 127);
    EXPECT_EQ(TDrumHits::VelocityOf(8), 90);    // 6 dB: half the amplitude, 127 / sqrt(2)
    EXPECT_EQ(TDrumHits::VelocityOf(16), 64);   // 12 dB
    EXPECT_EQ(TDrumHits::VelocityOf(200), 1);
    for (int steps = 0; steps < 63; ++steps) EXPECT_NEAR(TDrumHits::VelocityOf(steps), VelocityOfSteps(steps), 1) << steps;
}

// A YM2608 at 7987200 Hz with rhythm level RTL and each drum's output and level byte.
VgmWriter Rhythm(std::uint8_t rtl, std::uint8_t outputsAndLevel) {
    VgmWriter v;
    v.Ym2608(7987200).Opna(0, 0x11, rtl);
    for (std::uint8_t reg = 0x18; reg <= 0x1D; ++reg) v.Opna(0, reg, outputsAndLevel);
    return v;
}

TEST(Drums, EachRhythmBitPlaysItsKey) {
    // Bits 0-5: bass drum, snare, top cymbal, hi-hat, tom, rim shot.
    const int keys[] = {36, 38, 49, 42, 45, 37};
    for (int bit = 0; bit < 6; ++bit) {
        SCOPED_TRACE(bit);
        VgmWriter v = Rhythm(0x3F, 0xDF);
        v.WaitNtsc().Opna(0, 0x10, static_cast<std::uint8_t>(1 << bit)).WaitFrames(4).End();
        const Bytes midi = ConvertVgm(v.Bytes());
        // At the frame of the hit, released one frame later.
        EXPECT_EQ(PlayedNotes(midi), (std::vector<PlayedNote>{{9, keys[bit], TickOfFrame(1), TickOfFrame(2)}}));
        EXPECT_EQ(DrumHits(midi), (std::vector<Hit>{{TickOfFrame(1), keys[bit], 127}}));
    }
}

TEST(Drums, RhythmLevelsOutputsAndDump) {
    struct Case {
        const char* name;
        std::uint8_t rtl, outputsAndLevel, key;
        std::vector<int> velocities;  // of the bass drum's hits
    };
    const Case cases[] = {
        {"loudest", 0x3F, 0xDF, 0x01, {127}},
        {"instrument level 16 steps down", 0x3F, 0xCF, 0x01, {TDrumHits::VelocityOf(16)}},
        {"both levels down", 0x30, 0xD7, 0x01, {TDrumHits::VelocityOf(15 + 8)}},
        {"left output only", 0x3F, 0x9F, 0x01, {127}},
        {"63 steps down: not heard", 0x00, 0xDF, 0x01, {}},
        {"neither output: not heard", 0x3F, 0x1F, 0x01, {}},
        {"the dump bit stops, it starts nothing", 0x3F, 0xDF, 0x81, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VgmWriter v = Rhythm(c.rtl, c.outputsAndLevel);
        v.Opna(0, 0x10, c.key).WaitFrames(2).End();
        std::vector<int> velocities;
        for (const Hit& h : DrumHits(ConvertVgm(v.Bytes()))) velocities.push_back(h.velocity);
        EXPECT_EQ(velocities, c.velocities);
    }
}

TEST(Drums, AHitInTheNextFrameEndsTheLastAndTwoInOneFrameAreOne) {
    VgmWriter v = Rhythm(0x3F, 0xDF);
    v.Opna(0, 0x10, 0x01).Opna(0, 0x10, 0x03).WaitNtsc();  // bass drum twice, snare, in frame 0
    v.Opna(0, 0x10, 0x01).WaitFrames(3);                    // bass drum again in frame 1
    v.End();
    const Bytes midi = ConvertVgm(v.Bytes());
    EXPECT_EQ(PlayedNotes(midi), (std::vector<PlayedNote>{{9, 36, 0, TickOfFrame(1)},
                                                          {9, 38, 0, TickOfFrame(1)},
                                                          {9, 36, TickOfFrame(1), TickOfFrame(2)}}));
    // The percussion channel sends no pan of its own.
    for (const Message& m : AfterSetup(ParseMidi(midi))) EXPECT_FALSE(m.Data[0] == 0xB9 && m.Data[1] == 10) << m;
}

// Two samples in the YM2612's data bank: 100 bytes at 0, 50 at 0x64.
VgmWriter DacBank() {
    VgmWriter v;
    v.Ym2612(7670453);
    const Bytes first(100, 0x80), second(50, 0x90);
    v.DataBlock(0x00, first).DataBlock(0x00, second);
    return v;
}

void Seek(VgmWriter& v, std::uint32_t offset) {
    v.Raw({0xE0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
           static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24)});
}

TEST(Drums, DacSamplesBySeek) {
    VgmWriter v = DacBank();
    v.Opn2(0, 0x2B, 0x80);
    Seek(v, 0);
    for (int i = 0; i < 60; ++i) v.Raw({0x8C});   // 720 samples of the first: frame 0
    Seek(v, 100);
    for (int i = 0; i < 30; ++i) v.Raw({0x8F});   // the second, in frames 1 and 2
    v.WaitFrames(2);
    Seek(v, 0);
    v.Raw({0x81});                                // the first again, frame 3
    v.Opn2(0, 0x2B, 0x00);
    Seek(v, 100);
    v.Raw({0x81}).WaitFrames(2);                  // DAC off: no hit
    v.End();
    const Bytes midi = ConvertVgm(v.Bytes());
    EXPECT_EQ(DrumHits(midi), (std::vector<Hit>{{0, 36, 100}, {TickOfFrame(0), 38, 100}, {TickOfFrame(3), 36, 100}}));
    EXPECT_EQ(SampleTexts(midi),
              (std::vector<std::string>{"drum 36: sample at 0x000000, 100 bytes", "drum 38: sample at 0x000064, 50 bytes"}));
}

TEST(Drums, DacSamplesByStream) {
    VgmWriter v = DacBank();
    v.Opn2(0, 0x2B, 0x80);
    v.Raw({0x90, 0x00, 0x02, 0x00, 0x2A});              // stream 0 into the YM2612's 0x2A
    v.Raw({0x91, 0x00, 0x00, 0x01, 0x00});              // from bank 0, a byte a write
    v.Raw({0x92, 0x00, 0x40, 0x1F, 0x00, 0x00});        // 8000 writes a second
    v.Raw({0x90, 0x01, 0x02, 0x00, 0x2B});              // stream 1 into another register
    v.Raw({0x91, 0x01, 0x00, 0x01, 0x00});
    v.Raw({0x95, 0x00, 0x01, 0x00, 0x00}).WaitNtsc();   // block 1
    v.Raw({0x93, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x28, 0x00, 0x00, 0x00}).WaitNtsc();  // offset 0, 40 writes
    v.Raw({0x95, 0x01, 0x00, 0x00, 0x00}).WaitNtsc();   // stream 1: no drum
    v.Raw({0x95, 0x00, 0x07, 0x00, 0x00}).WaitNtsc();   // no block 7: nothing
    v.Raw({0x95, 0x00, 0x01, 0x00, 0x00}).WaitNtsc();   // block 1 again
    v.End();
    const Bytes midi = ConvertVgm(v.Bytes());
    EXPECT_EQ(DrumHits(midi), (std::vector<Hit>{{0, 36, 100}, {TickOfFrame(1), 38, 100}, {TickOfFrame(4), 36, 100}}));
    EXPECT_EQ(SampleTexts(midi),
              (std::vector<std::string>{"drum 36: sample at 0x000064, 50 bytes", "drum 38: sample at 0x000000, 40 bytes"}));
}

TEST(Drums, SampleKeysInOrderOfFirstUseAndWrapping) {
    VgmWriter v;
    v.Ym2612(7670453);
    const Bytes block(2, 0x80);
    for (int b = 0; b < 22; ++b) v.DataBlock(0x00, block);
    v.Opn2(0, 0x2B, 0x80);
    for (int b = 0; b < 22; ++b) {
        Seek(v, static_cast<std::uint32_t>(2 * b));
        v.Raw({0x81}).WaitFrames(2);
    }
    v.End();
    std::vector<int> keys;
    for (const Hit& h : DrumHits(ConvertVgm(v.Bytes()))) keys.push_back(h.key);
    std::vector<int> expected(TDrumHits::kSampleKeys.begin(), TDrumHits::kSampleKeys.end());
    expected.push_back(36);
    expected.push_back(38);
    EXPECT_EQ(keys, expected);
}

TEST(Drums, SampleTextAndGroupedCounts) {
    EXPECT_EQ(SampleText(0x01F2A0, 2345), "sample at 0x01F2A0, 2,345 bytes");
    EXPECT_EQ(SampleText(0x1234567, 1), "sample at 0x1234567, 1 bytes");
    EXPECT_EQ(Grouped(0), "0");
    EXPECT_EQ(Grouped(999), "999");
    EXPECT_EQ(Grouped(1000), "1,000");
    EXPECT_EQ(Grouped(448526), "448,526");
    EXPECT_EQ(Grouped(1234567890), "1,234,567,890");
}

// Everything a conversion leaves out, in one notice line, each with its count of writes.
TEST(Notices, WhatIsLeftOutIsNamedWithItsWrites) {
    VgmWriter v;
    v.Ym2612(7670453).Ym2608(7987200);
    v.Raw({0xB8, 0x00, 0x10}).Raw({0xB8, 0x00, 0x20});      // OKIM6295: 2 writes
    v.Raw({0xC0, 0x00, 0x10, 0x55});                        // SegaPCM: 1
    v.Opn2(0, 0x27, 0x40).Opn2(0, 0x27, 0x40).Opn2(0, 0x27, 0x00);  // special mode set twice
    v.Opna(1, 0x00, 0xA0).Opna(1, 0x01, 0xC0);              // YM2608 ADPCM-B started
    v.WaitNtsc().End();
    std::string notice;
    struct Case {
        TLanguage language;
        std::string notice;
    };
    const Case cases[] = {
        {TLanguage::Japanese, "同じ種類の音源が先にあるため YM2608 FM は変換しません / 変換しなかったもの: SegaPCM (書き込み 1 回)、"
                              "OKIM6295 (書き込み 2 回)、YM2612 チャンネル 3 の特殊モード (書き込み 2 回)、YM2608 ADPCM-B (書き込み 2 回)"},
        {TLanguage::English, "YM2608 FM not converted: a chip of the same kind comes first / left out: SegaPCM (1 write), "
                             "OKIM6295 (2 writes), YM2612 channel 3 special mode (2 writes), YM2608 ADPCM-B (2 writes)"},
    };
    for (const Case& c : cases) {
        const ScopedLanguage chosen(c.language);
        const Bytes midi = ConvertVgm(v.Bytes(), {}, &notice);
        EXPECT_EQ(notice, c.notice);
        const ScopedLanguage english(TLanguage::English);
        EXPECT_EQ(ConvertVgm(v.Bytes()), midi) << "the MIDI file whatever the language";
    }
    // An ADPCM-B that is set up but never started leaves nothing out.
    VgmWriter quiet;
    quiet.Ym2608(7987200).Opna(1, 0x01, 0xC0).Opna(1, 0x00, 0x00).WaitNtsc().End();
    ConvertVgm(quiet.Bytes(), {}, &notice);
    EXPECT_EQ(notice, "");
}

TEST(Notices, ChannelsWithNoneFreeAndChipsNotConverted) {
    // Two YM2151 and two AY-3-8910: the second YM2151 finds 8, 14 and 15, the second AY
    // 13; the rest are dropped, and those of them that were written are named once each.
    VgmWriter v;
    v.Ym2151(0x40000000u | 4000000).Ay8910(0x40000000u | 1789773);
    v.Raw({0xA4, 0x28, 0x4A}).Raw({0xA4, 0x2F, 0x4A});      // key codes of the second's channels 0 and 7
    v.Raw({0xA0, 0x82, 0x10}).Raw({0xA0, 0x84, 0x10});      // tone periods of its second AY's B and C
    v.WaitNtsc().End();
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, {}, dir);
    WriteBytes(dir.File("song.vgm"), v.Bytes());
    const ScopedLanguage english(TLanguage::English);
    ASSERT_TRUE(format.Convert(dir.File("song.vgm")));
    EXPECT_EQ(format.Notice, "left out: YM2151 #2 channel 7: no free MIDI channel (1 write), "
                             "AY8910 #2 channel 1: no free MIDI channel (1 write), "
                             "AY8910 #2 channel 2: no free MIDI channel (1 write)");
    EXPECT_EQ(format.ChipsNotConverted, 0u);
    // A chip the converter does not read, and one that another of its kind keeps from
    // playing, are chips not converted.
    VgmWriter chips;
    chips.Ym2151(4000000).Ym2612(7670453).Raw({0xB8, 0x00, 0x10}).WaitNtsc().End();
    WriteBytes(dir.File("song.vgm"), chips.Bytes());
    ASSERT_TRUE(format.Convert(dir.File("song.vgm")));
    EXPECT_EQ(format.ChipsNotConverted, 2u);
    EXPECT_EQ(ChipsNotConvertedText(2), ", 2 chips not converted");
    EXPECT_EQ(ChipsNotConvertedText(1), ", 1 chip not converted");
}

}  // namespace
}  // namespace regmidi::test
