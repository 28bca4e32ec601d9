// The YM2413 and the OPL family in whole VGM conversions: their header clocks, the
// programs and drums in the MIDI file, the VRC7 flag, the YMF262's port 1 channels and
// the notice of what they leave out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderSupport.h"
#include "engine/VgmReader.h"
#include "examples/VgmWriter.h"
#include "platform/ByteSource.h"

namespace regmidi::test {
namespace {

TVgmHeader HeaderOf(VgmWriter vgm) {
    const Bytes file = vgm.End().Bytes();
    TMemorySource source(file);
    TVgmReader reader(source, "song.vgm");
    reader.Open();
    return reader.Header();
}

TEST(VgmOpl, HeaderClocks) {
    const auto all = [](VgmWriter v) {
        return v.Ym2413(3579545).Ym3812(3579545 | 0x80000000u).Ym3526(3000000).Y8950(3579545 | 0x40000000u).Ymf262(14318180);
    };
    struct Case {
        const char* name;
        VgmWriter vgm;
        std::uint32_t ym2413, ym3812, ym3526, y8950, ymf262;
    };
    const Case cases[] = {
        {"1.51, every field; bits 30 and 31 masked", all(VgmWriter(0x151)), 3579545, 3579545, 3000000, 3579545, 14318180},
        {"1.50: the YM2413 alone", all(VgmWriter(0x150)), 3579545, 0, 0, 0, 0},
        {"1.51, data at 0x58: no Y8950 or YMF262", all(VgmWriter(0x151).DataStart(0x58)), 3579545, 3579545, 3000000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TChipClocks clocks = HeaderOf(c.vgm).Clocks();
        const auto clock = [&clocks](TChipId chip) { return clocks[static_cast<std::size_t>(chip)]; };
        EXPECT_EQ(clock(TChipId::Ym2413), c.ym2413);
        EXPECT_EQ(clock(TChipId::Ym3812), c.ym3812);
        EXPECT_EQ(clock(TChipId::Ym3526), c.ym3526);
        EXPECT_EQ(clock(TChipId::Y8950), c.y8950);
        EXPECT_EQ(clock(TChipId::Ymf262), c.ymf262);
    }
}

// The program changes of a channel, in order.
std::vector<int> ProgramsOf(const Bytes& midi, int channel) {
    std::vector<int> programs;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Data[0] == 0xC0 + channel) programs.push_back(m.Data[1]);
    }
    return programs;
}

TEST(VgmOpl, Ym2413ProgramsDrumsAndVrc7) {
    constexpr std::uint32_t kOpll = 3579545;
    // The violin on channel 0 for a frame, then the trumpet; a bass drum hit at volume 4
    // in the third frame; a note on channel 6 (the VRC7 has none).
    const auto song = [](std::uint32_t clock) {
        VgmWriter v;
        v.Ym2413(clock).Opll(0x30, 0x10).Opll(0x10, 0x22).Opll(0x20, 0x19).WaitNtsc();
        v.Opll(0x30, 0x70).WaitNtsc();
        v.Opll(0x36, 0x04).Opll(0x0E, 0x30).WaitNtsc();
        v.Opll(0x0E, 0x00).Opll(0x36, 0x10).Opll(0x16, 0x22).Opll(0x26, 0x19).WaitFrames(2);
        return v.End();
    };
    const Bytes midi = ConvertVgm(song(kOpll).Bytes());
    EXPECT_EQ(ProgramsOf(midi, 0), (std::vector<int>{40, 56}));
    EXPECT_EQ(PlayedNotes(midi), (std::vector<PlayedNote>{
                                     {0, 69, 0, TickOfFrame(5)},
                                     {6, 69, TickOfFrame(3), TickOfFrame(5)},
                                     {9, 36, TickOfFrame(2), TickOfFrame(3)},
                                 }));
    bool velocity = false;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Data[0] == 0x99) velocity = m.Data[2] == 111;  // volume 4, as a PSG amplitude of 11
    }
    EXPECT_TRUE(velocity) << "the drum's volume as its velocity";

    const Bytes vrc7 = ConvertVgm(song(kOpll | 0x80000000u).Bytes());
    EXPECT_EQ(ProgramsOf(vrc7, 0), (std::vector<int>{87}));
    EXPECT_EQ(PlayedNotes(vrc7), (std::vector<PlayedNote>{{0, 69, 0, TickOfFrame(5)}})) << "no channel 6, no rhythm";
}

// Two YM3812: the second finds 14 and 15 for its channels 0 and 1; its channel 2, which
// finds none, is named once in the notice with its writes, and the others, never written,
// not at all.
TEST(VgmOpl, SecondChipsDroppedChannelNamedOnce) {
    const ScopedLanguage english(TLanguage::English);
    VgmWriter v;
    v.Ym3812(0x40000000u | 3579545);
    v.Opl2(0xA2, 0x44, 1).Opl2(0xB2, 0x32, 1).WaitFrames(2);
    std::string notice;
    ConvertVgm(v.End().Bytes(), {}, &notice);
    EXPECT_EQ(notice, "left out: YM3812 #2 channel 2: no free MIDI channel (2 writes)");
}

TEST(VgmOpl, Ymf262PortOneAndNotice) {
    VgmWriter v;
    v.Ymf262(14318180).Opl3(1, 0x05, 0x01);
    for (int ch = 0; ch < 3; ++ch) {  // port 1's channels 0-2: MIDI 14, 15 and the free 10
        const auto op = static_cast<std::uint8_t>(ch);
        v.Opl3(1, static_cast<std::uint8_t>(0x20 + op), 0x01).Opl3(1, static_cast<std::uint8_t>(0x23 + op), 0x01);
        v.Opl3(1, static_cast<std::uint8_t>(0xC0 + ch), 0x10);
        v.Opl3(1, static_cast<std::uint8_t>(0xA0 + ch), 0x44).Opl3(1, static_cast<std::uint8_t>(0xB0 + ch), 0x32);
    }
    v.WaitFrames(2);
    std::string notice;
    const ScopedLanguage english(TLanguage::English);
    const Bytes midi = ConvertVgm(v.End().Bytes(), {}, &notice);
    EXPECT_EQ(PlayedNotes(midi),
              (std::vector<PlayedNote>{{10, 69, 0, TickOfFrame(2)}, {14, 69, 0, TickOfFrame(2)}, {15, 69, 0, TickOfFrame(2)}}));
    EXPECT_EQ(notice, "");
    bool left = false;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Tick == 0 && m.Data.size() == 3 && m.Data[0] == 0xBE && m.Data[1] == 10) left = m.Data[2] == 0;
    }
    EXPECT_TRUE(left) << "pan from the left output bit";
}

TEST(VgmOpl, Y8950AdpcmAndRhythmNotice) {
    VgmWriter v;
    v.Y8950(3579545).MsxAudio(0x09, 0x00).MsxAudio(0x0A, 0x00).MsxAudio(0x07, 0xA0).MsxAudio(0xBD, 0x30).WaitFrames(2);
    std::string notice;
    const ScopedLanguage english(TLanguage::English);
    const Bytes midi = ConvertVgm(v.End().Bytes(), {}, &notice);
    EXPECT_EQ(notice, "left out: Y8950 ADPCM (3 writes)");
    EXPECT_EQ(PlayedNotes(midi), (std::vector<PlayedNote>{{9, 36, 0, TickOfFrame(1)}}));
}

}  // namespace
}  // namespace regmidi::test
