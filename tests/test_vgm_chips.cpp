// The VGM reader with the chips beside the YM2151 and the AY-3-8910: their header fields,
// which chips play when there are several, their commands, bad and missing clocks, a
// Mega Drive file of both its chips, and the example pieces of every family.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Language.h"
#include "DecoderSupport.h"
#include "engine/ChipTable.h"
#include "engine/PitchTables.h"
#include "engine/VgmReader.h"
#include "examples/ChipDemos.h"
#include "examples/VgmWriter.h"
#include "platform/ByteSource.h"

namespace regmidi::test {
namespace {

TVgmHeader HeaderOf(const VgmWriter& vgm) {
    const Bytes file = vgm.Bytes();
    return ParseVgmHeader(std::span(file).first(std::min<std::size_t>(file.size(), 0x100)), "song.vgm");
}

// The clock the header gives a chip (0: not present).
std::uint32_t ClockOf(const TVgmHeader& h, TChipId chip) { return h.Clocks()[static_cast<std::size_t>(chip)]; }

TEST(VgmChips, HeaderFieldsOfTheOtherChips) {
    struct Case {
        const char* name;
        VgmWriter vgm;
        std::uint32_t sn76489, ym2612, ym2203, ym2608, gameboy = 0, nes = 0;
    };
    const auto all = [](VgmWriter v) {
        return v.Sn76489(3579545).Ym2612(7670453).Ym2203(3993600).Ym2608(7987200).GameBoy(4194304).NesApu(1789772).End();
    };
    const Case cases[] = {
        {"1.71, every field", all(VgmWriter(0x171)), 3579545, 7670453, 3993600, 7987200, 4194304, 1789772},
        {"1.61: the Game Boy and the NES APU", all(VgmWriter(0x161)), 3579545, 7670453, 3993600, 7987200, 4194304, 1789772},
        {"1.60: not yet", all(VgmWriter(0x160)), 3579545, 7670453, 3993600, 7987200},
        {"1.51", all(VgmWriter(0x151)), 3579545, 7670453, 3993600, 7987200},
        {"1.50: no YM2203 or YM2608 yet", all(VgmWriter(0x150)), 3579545, 7670453, 0, 0},
        {"1.10: the YM2612's own field", all(VgmWriter(0x110)), 3579545, 7670453, 0, 0},
        {"1.01: the SN76489 only", all(VgmWriter(0x101)), 3579545, 0, 0, 0},
        {"1.00", all(VgmWriter(0x100)), 3579545, 0, 0, 0},
        {"1.71, data at 0x84: the Game Boy, not the NES APU", all(VgmWriter(0x171).DataStart(0x84)), 3579545, 7670453,
         3993600, 7987200, 4194304, 0},
        {"1.51, data at 0x48: the YM2203, not the YM2608", all(VgmWriter(0x151).DataStart(0x48)), 3579545, 7670453, 3993600, 0},
        {"1.51, data at 0x40: no YM2203 or YM2608", all(VgmWriter(0x151).DataStart(0x40)), 3579545, 7670453, 0, 0},
        {"bits 30 and 31",
         VgmWriter().Sn76489(0xC0000000u | 3579545).Ym2612(0x40000000u | 7670453).Ym2203(0x80000000u | 3993600).Ym2608(0xC0000000u | 7987200)
             .GameBoy(0xC0000000u | 4194304).NesApu(0x80000000u | 1789772),
         3579545, 7670453, 3993600, 7987200, 4194304, 1789772},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVgmHeader h = HeaderOf(c.vgm);
        EXPECT_EQ(ClockOf(h, TChipId::Sn76489), c.sn76489);
        EXPECT_EQ(ClockOf(h, TChipId::Ym2612), c.ym2612);
        EXPECT_EQ(ClockOf(h, TChipId::Ym2203), c.ym2203);
        EXPECT_EQ(ClockOf(h, TChipId::Ym2608), c.ym2608);
        EXPECT_EQ(ClockOf(h, TChipId::GameBoy), c.gameboy);
        EXPECT_EQ(ClockOf(h, TChipId::NesApu), c.nes);
    }
}

// One write of each chip.
VgmWriter EveryChipWrites(VgmWriter v) {
    v.Fm(0x08, 0x7B);             // YM2151
    v.Opn2(0, 0x28, 0xF0);        // YM2612
    v.Opna(0, 0x28, 0xF1);        // YM2608
    v.Opn(0x28, 0xF2);            // YM2203
    v.Psg(8, 1);                  // AY8910
    v.Opna(0, 8, 2);              // YM2608 SSG
    v.Opn(8, 3);                  // YM2203 SSG
    v.Sn(0x90);                   // SN76489
    v.Nes(0x15, 0x0F);            // NES APU
    v.Gb(0x16, 0x80);             // Game Boy
    v.Opnb(0, 0x28, 0xF1);        // YM2610
    v.Opnb(0, 8, 4);              // YM2610 SSG
    v.Opnb(1, 0x00, 0x01);        // YM2610 ADPCM-A
    return v.End();
}

// A write the walk hands on: chip, instance, port, register, data.
struct ChipWrite {
    TChipId chip;
    int instance, port, reg, data;
    bool operator==(const ChipWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ChipWrite& w) {
    return os << "chip " << int(w.chip) << "/" << w.instance << " port " << w.port << " " << std::hex << w.reg << "<-" << w.data;
}

// The walk's calls to a sink.
struct RecordingSink {
    std::vector<ChipWrite> writes;
    void Write(TChipId chip, std::uint8_t instance, std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
        writes.push_back({chip, instance, port, reg, data});
    }
    void EndFrame(std::uint8_t) {}
};
static_assert(RegisterSink<RecordingSink>);

std::vector<ChipWrite> WalkWrites(const Bytes& file) {
    TMemorySource source(file);
    TVgmReader reader(source, "song.vgm");
    reader.Open();
    RecordingSink sink;
    reader.Walk(sink, 0);
    return sink.writes;
}

// The notes switched on, in order, on every channel.
std::vector<int> NoteOns(const Bytes& midi) {
    std::vector<int> notes;
    for (const PlayedNote& n : PlayedNotes(midi)) notes.push_back(n.note);
    return notes;
}

TEST(VgmChips, TheFirstOfEachKindPlays) {
    enum : unsigned {
        Ym2151 = 1, Ym2612 = 2, Ym2608 = 4, Ym2203 = 8, Ay8910 = 16, Sn76489 = 32, NesApu = 64, GameBoy = 128, Ym2610 = 256
    };
    struct Plays {
        TChipId fm, psg;  // the chips that play the FM and the PSG channels
        bool operator==(const Plays&) const = default;
    };
    struct Case {
        unsigned chips;
        Plays plays;
        const char* unplayed;
    };
    const Case cases[] = {
        {Ym2612 | Sn76489, {TChipId::Ym2612, TChipId::Sn76489}, ""},
        {Ym2151 | Ym2612 | Ay8910 | Sn76489, {TChipId::Ym2151, TChipId::Ay8910}, "YM2612, SN76489"},
        {Ym2203 | Ay8910, {TChipId::Ym2203, TChipId::Ay8910}, "YM2203 SSG"},
        {Ym2608 | Ym2203, {TChipId::Ym2608, TChipId::Ym2608}, "YM2203"},
        {Ym2151 | Ym2203, {TChipId::Ym2151, TChipId::Ym2203}, "YM2203 FM"},
        {Ym2612 | Ym2608, {TChipId::Ym2612, TChipId::Ym2608}, "YM2608 FM"},
        {Ym2608, {TChipId::Ym2608, TChipId::Ym2608}, ""},
        {Ym2203, {TChipId::Ym2203, TChipId::Ym2203}, ""},
        {Ym2203 | Sn76489, {TChipId::Ym2203, TChipId::Ym2203}, "SN76489"},
        {Sn76489, {TChipId::None, TChipId::Sn76489}, ""},
        {Ay8910 | Sn76489, {TChipId::None, TChipId::Ay8910}, "SN76489"},
        {Ym2151 | Ym2612 | Ym2608 | Ym2203 | Ay8910 | Sn76489, {TChipId::Ym2151, TChipId::Ay8910},
         "YM2612, YM2608, YM2203, SN76489"},
        {Ym2612 | Ym2608 | Ym2203 | Sn76489, {TChipId::Ym2612, TChipId::Ym2608}, "YM2608 FM, YM2203, SN76489"},
        {NesApu, {TChipId::None, TChipId::NesApu}, ""},
        {GameBoy, {TChipId::None, TChipId::GameBoy}, ""},
        {Ym2151 | NesApu, {TChipId::Ym2151, TChipId::NesApu}, ""},
        {Sn76489 | NesApu | GameBoy, {TChipId::None, TChipId::Sn76489}, "NES APU, Game Boy"},
        {NesApu | GameBoy, {TChipId::None, TChipId::NesApu}, "Game Boy"},
        // The YM2610 plays where no chip read before it is present.
        {Ym2610, {TChipId::Ym2610, TChipId::Ym2610}, ""},
        {Ym2612 | Ym2610, {TChipId::Ym2612, TChipId::Ym2610}, "YM2610 FM"},
        {Ym2610 | Sn76489, {TChipId::Ym2610, TChipId::Sn76489}, "YM2610 SSG"},
        {Ym2610 | GameBoy, {TChipId::Ym2610, TChipId::GameBoy}, "YM2610 SSG"},
        {Ym2151 | Ym2203 | Ym2610, {TChipId::Ym2151, TChipId::Ym2203}, "YM2203 FM, YM2610"},
    };
    // The walk hands on every chip's write, whether it plays or not, in file order.
    const std::vector<ChipWrite> every{{TChipId::Ym2151, 0, 0, 0x08, 0x7B}, {TChipId::Ym2612, 0, 0, 0x28, 0xF0},
                                   {TChipId::Ym2608, 0, 0, 0x28, 0xF1}, {TChipId::Ym2203, 0, 0, 0x28, 0xF2},
                                   {TChipId::Ay8910, 0, 0, 0x08, 0x01}, {TChipId::Ym2608, 0, 0, 0x08, 0x02},
                                   {TChipId::Ym2203, 0, 0, 0x08, 0x03}, {TChipId::Sn76489, 0, 0, 0x00, 0x90},
                                   {TChipId::NesApu, 0, 0, 0x15, 0x0F}, {TChipId::GameBoy, 0, 0, 0x16, 0x80},
                                   {TChipId::Ym2610, 0, 0, 0x28, 0xF1}, {TChipId::Ym2610, 0, 0, 0x08, 0x04},
                                   {TChipId::Ym2610, 0, 1, 0x00, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unplayed);
        VgmWriter v;
        if (c.chips & Ym2151) v.Ym2151(4000000);
        if (c.chips & Ym2612) v.Ym2612(7670453);
        if (c.chips & Ym2608) v.Ym2608(7987200);
        if (c.chips & Ym2203) v.Ym2203(3993600);
        if (c.chips & Ay8910) v.Ay8910(1789772);
        if (c.chips & Sn76489) v.Sn76489(3579545);
        if (c.chips & NesApu) v.NesApu(1789772);
        if (c.chips & GameBoy) v.GameBoy(4194304);
        if (c.chips & Ym2610) v.Ym2610(8000000);
        const TVgmHeader h = HeaderOf(v);
        const TChannelAssignment a = AssignChannels(h.Clocks());
        EXPECT_EQ((Plays{a.Player[0], a.Player[1]}), c.plays);
        EXPECT_EQ(a.Unplayed, c.unplayed);
        EXPECT_EQ(WalkWrites(EveryChipWrites(v).Bytes()), every);
        // The converter says which did not play, before where the data stopped.
        std::string notice;
        ConvertVgm(EveryChipWrites(v).Bytes(), {}, &notice);
        EXPECT_EQ(notice, *c.unplayed == 0 ? std::string() : VgmUnplayedChipsText(c.unplayed));
        const ScopedLanguage japanese(TLanguage::Japanese);
        ConvertVgm(VgmWriter(v).Raw({0x00}).Bytes(), {}, &notice);
        EXPECT_NE(notice.find(std::string(c.unplayed) + (*c.unplayed == 0 ? "" : " は変換しません / ")), std::string::npos) << notice;
        EXPECT_NE(notice.find("0x00000100"), std::string::npos) << notice;
    }
}

// The HuC6280 and the SCC: their clocks from 1.61 on, bit 31 (the SCC+) masked off; their
// writes reach their decoders (the HuC6280's register without bit 7, the SCC's port
// likewise), and what the HuC6280 leaves out is named in the notice.
TEST(VgmChips, WavetableChips) {
    struct Case {
        const char* name;
        VgmWriter vgm;
        std::uint32_t huc6280, k051649;
    };
    const auto both = [](VgmWriter v) { return v.HuC6280(0x40000000u | 3579545).K051649(0x80000000u | 1789772).End(); };
    const Case cases[] = {
        {"1.71", both(VgmWriter(0x171)), 3579545, 1789772},
        {"1.61", both(VgmWriter(0x161)), 3579545, 1789772},
        {"1.60: neither field yet", both(VgmWriter(0x160)), 0, 0},
        {"1.61, data at 0xA0: the SCC's field, not the HuC6280's", both(VgmWriter(0x161).DataStart(0xA0)), 0, 1789772},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVgmHeader h = HeaderOf(c.vgm);
        EXPECT_EQ(ClockOf(h, TChipId::HuC6280), c.huc6280);
        EXPECT_EQ(ClockOf(h, TChipId::K051649), c.k051649);
    }
    VgmWriter v;
    v.HuC6280(3579545).K051649(0x80000000u | 1789772);
    // HuC6280 channel 0 at A4 (MIDI 10); channel 2 plays a sample (a DDA start and three
    // values); the second chip's writes; SCC channel 0 at A5 (MIDI 0), through port bytes
    // with bit 7 clear and set.
    v.Huc(1, 0xFF).Huc(0, 0).Huc(5, 0xFF).Huc(2, 0xFE).Huc(3, 0x00).Huc(4, 0x9F);
    v.Huc(0, 2).Huc(5, 0xFF).Huc(4, 0xDF).Huc(6, 0x10).Huc(6, 0x1F).Huc(6, 0x00);
    v.Huc2(0, 1).Huc2(5, 0xFF).Huc2(4, 0x9F);
    v.Scc(1, 0, 0x7E).Scc(1, 1, 0x00).Scc(2, 0, 15).Scc(3, 0, 0x01).Scc2(3, 0, 0x00);
    v.WaitFrames(2).Huc(0, 0).Huc(4, 0x00).Scc(3, 0, 0x00).WaitFrames(1).End();
    std::string notice;
    const ScopedLanguage english(TLanguage::English);
    const Bytes midi = ConvertVgm(v.Bytes(), {}, &notice);
    EXPECT_EQ(PlayedNotes(midi),
              (std::vector<PlayedNote>{{0, 81, TickOfFrame(0), TickOfFrame(2)}, {10, 69, TickOfFrame(0), TickOfFrame(2)}}));
    EXPECT_EQ(notice, "left out: HuC6280 DDA samples (4 writes)");
}

// A Neo Geo file through the converter: the clock's bit 31 picks the YM2610B, whose FM
// channel 0 sounds, where the YM2610's does not; an ADPCM-A start is a drum hit for a
// frame at the velocity of its levels; an ADPCM-B start is named in the notice.
TEST(VgmChips, Ym2610Files) {
    EXPECT_EQ(ClockOf(HeaderOf(VgmWriter().Ym2610(0x80000000u | 8000000).End()), TChipId::Ym2610), 8000000u);
    EXPECT_EQ(ClockOf(HeaderOf(VgmWriter().Ym2610(8000000).DataStart(0x4C).End()), TChipId::Ym2610), 0u);
    const auto has = [](const Bytes& midi, std::vector<std::uint8_t> data) {
        const std::vector<Message> all = ParseMidi(midi);
        return std::any_of(all.begin(), all.end(), [&](const Message& m) { return m.Data == data; });
    };
    for (const bool ym2610b : {false, true}) {
        SCOPED_TRACE(ym2610b ? "YM2610B" : "YM2610");
        VgmWriter v;
        v.Ym2610(ym2610b ? 0x80000000u | 8000000 : 8000000);
        for (const int ch : {0, 1}) {  // every slot a carrier at MUL 1, F-number 1038 at block 4
            v.Opnb(0, static_cast<std::uint8_t>(0xB0 + ch), 0x07);
            for (const int offset : {0, 4, 8, 12}) v.Opnb(0, static_cast<std::uint8_t>(0x30 + offset + ch), 0x01);
            v.Opnb(0, static_cast<std::uint8_t>(0xA4 + ch), 0x24).Opnb(0, static_cast<std::uint8_t>(0xA0 + ch), 0x0E);
        }
        v.Opnb(1, 0x01, 0x30).Opnb(1, 0x10, 0x00).Opnb(1, 0x18, 0x01).Opnb(1, 0x20, 0x10).Opnb(1, 0x28, 0x01).Opnb(1, 0x08, 0xDF);
        v.Opnb(0, 0x28, 0xF0).Opnb(0, 0x28, 0xF1).Opnb(1, 0x00, 0x01).Opnb(0, 0x10, 0x80);
        v.WaitFrames(3).Opnb(0, 0x28, 0x00).Opnb(0, 0x28, 0x01).WaitFrames(1).End();
        std::string notice;
        const ScopedLanguage english(TLanguage::English);
        const Bytes midi = ConvertVgm(v.Bytes(), {}, &notice);
        std::vector<PlayedNote> expected{{9, 36, TickOfFrame(0), TickOfFrame(1)}};
        if (ym2610b) expected.push_back({0, 69, TickOfFrame(0), TickOfFrame(3)});
        expected.push_back({ym2610b ? 1 : 0, 69, TickOfFrame(0), TickOfFrame(3)});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(PlayedNotes(midi), expected);
        EXPECT_TRUE(has(midi, {0x99, 36, 66})) << "15 steps of 0.75 dB";
        EXPECT_EQ(notice, "left out: YM2610 ADPCM-B (1 write)");
    }
}

TEST(VgmChips, TheWalkTellsSecondChipsApart) {
    VgmWriter v;
    v.Ym2612(0x40000000u | 7670453).Sn76489(0x40000000u | 3579545);
    v.Opn2(0, 0x28, 0xF0).Raw({0xA2, 0x28, 0xF1}).Raw({0xA3, 0xB0, 0x07}).Sn(0x90).Raw({0x30, 0xB0}).Raw({0x3F, 0x00}).End();
    EXPECT_EQ(WalkWrites(v.Bytes()),
              (std::vector<ChipWrite>{{TChipId::Ym2612, 0, 0, 0x28, 0xF0}, {TChipId::Ym2612, 1, 0, 0x28, 0xF1},
                                  {TChipId::Ym2612, 1, 1, 0xB0, 0x07}, {TChipId::Sn76489, 0, 0, 0, 0x90},
                                  {TChipId::Sn76489, 1, 0, 0, 0xB0}, {TChipId::Sn76489, 1, 1, 0, 0x00}}));
}

// The channels of second chips: after every first chip, FM slots on the free channels
// from 0 to 8 then 14, 15; tone slots on 10-12, 14, 15, 8, then the lowest free; noise on
// 13, then the lowest free; none left: the slot is dropped and named.
TEST(VgmChips, SecondChipsTakeTheFreeChannels) {
    const ScopedLanguage english(TLanguage::English);  // the texts compared are the English ones
    using C = TChipId;
    constexpr std::int8_t X = kNoFreeChannel;
    struct Case {
        const char* name;
        std::vector<C> twins;  // chips present twice; the others once
        std::vector<C> singles;
        std::vector<std::pair<C, std::vector<std::int8_t>>> second;  // the second chips' channels
        std::string unplayed;
        std::vector<std::string> dropped;
    };
    const Case cases[] = {
        {"two YM2203", {C::Ym2203}, {}, {{C::Ym2203, {3, 4, 5, 14, 15, 8}}}, "", {}},
        {"two SN76489", {C::Sn76489}, {}, {{C::Sn76489, {14, 15, 8, 0}}}, "", {}},
        {"a Mega Drive with two PSGs", {C::Sn76489}, {C::Ym2612}, {{C::Sn76489, {14, 15, 8, 6}}}, "", {}},
        {"two YM2612 and two SN76489", {C::Ym2612, C::Sn76489}, {},
         {{C::Ym2612, {6, 7, 8, 14, 15, X}}, {C::Sn76489, {X, X, X, X}}}, "",
         {"YM2612 #2 channel 5", "SN76489 #2 channel 0", "SN76489 #2 channel 1", "SN76489 #2 channel 2",
          "SN76489 #2 channel 3"}},
        {"two YM2151 and two AY8910", {C::Ym2151, C::Ay8910}, {},
         {{C::Ym2151, {8, 14, 15, X, X, X, X, X}}, {C::Ay8910, {13, X, X}}}, "",
         {"YM2151 #2 channel 3", "YM2151 #2 channel 4", "YM2151 #2 channel 5", "YM2151 #2 channel 6",
          "YM2151 #2 channel 7", "AY8910 #2 channel 1", "AY8910 #2 channel 2"}},
        {"a second chip whose part the first does not play", {C::Ym2203}, {C::Ym2151},
         {{C::Ym2203, {-1, -1, -1, 14, 15, 8}}}, "YM2203 FM, YM2203 #2 FM", {}},
        {"a second chip kept from playing as the first", {C::Ym2612}, {C::Ym2151}, {{C::Ym2612, {-1, -1, -1, -1, -1, -1}}},
         "YM2612, YM2612 #2", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TChipClocks clocks{};
        TChipPairs pairs{};
        for (C chip : c.twins) {
            clocks[static_cast<std::size_t>(chip)] = 4000000;
            pairs[static_cast<std::size_t>(chip)] = true;
        }
        for (C chip : c.singles) clocks[static_cast<std::size_t>(chip)] = 4000000;
        const TChannelAssignment a = AssignChannels(clocks, pairs);
        const TChannelAssignment firsts = AssignChannels(clocks);
        EXPECT_EQ(a.Channels[0], firsts.Channels[0]) << "the first chips keep their channels";
        for (const auto& [chip, channels] : c.second) EXPECT_EQ(a.Channels[1][static_cast<std::size_t>(chip)], channels);
        EXPECT_EQ(a.Unplayed, c.unplayed);
        std::vector<std::string> dropped;
        for (const TDroppedSlot& d : a.Dropped) dropped.push_back(d.Name);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(a.LiveChannels & (1u << kDrumChannel), 0u) << "channel 9 is the drums'";
    }
}

// A note on FM channel 0 and on SSG channel A of a YM2203 through its command byte
// (0x55, or 0xA5 for the second chip); frames later, a key off.
void Ym2203Notes(VgmWriter& v, std::uint8_t command, std::uint8_t block) {
    const auto w = [&](std::uint8_t reg, std::uint8_t data) { v.Raw({command, reg, data}); };
    w(0xB0, 0x07);
    for (std::uint8_t op : {0x30, 0x34, 0x38, 0x3C}) w(op, 0x01);
    for (std::uint8_t op : {0x40, 0x44, 0x48, 0x4C}) w(op, 0x00);
    w(0xA4, static_cast<std::uint8_t>(block << 3 | 0x04));
    w(0xA0, 0x3B);
    w(0x28, 0xF0);
    w(0x00, 0x1C);
    w(0x01, 0x01);
    w(0x08, 0x0F);
    w(0x07, 0x3E);
}

TEST(VgmChips, ASecondYm2203AndASecondSn76489Play) {
    {
        VgmWriter v;
        v.Ym2203(0x40000000u | 3993600);
        Ym2203Notes(v, 0x55, 4);
        Ym2203Notes(v, 0xA5, 5);
        v.WaitFrames(3).Raw({0x55, 0x28, 0x00}).Raw({0xA5, 0x28, 0x00}).Raw({0x55, 0x07, 0x3F}).Raw({0xA5, 0x07, 0x3F});
        v.WaitNtsc().End();
        std::string notice;
        const std::vector<PlayedNote> notes = PlayedNotes(ConvertVgm(v.Bytes(), {}, &notice));
        ASSERT_EQ(notes.size(), 4u);
        // The first chip on FM 0 and SSG 10, the second an octave up on 3 and 14.
        EXPECT_EQ(std::vector<int>({notes[0].channel, notes[1].channel, notes[2].channel, notes[3].channel}),
                  std::vector<int>({0, 3, 10, 14}));
        EXPECT_EQ(notes[1].note, notes[0].note + 12);
        EXPECT_EQ(notes[3].note, notes[2].note);
        EXPECT_EQ(notice, "");
    }
    {
        VgmWriter v;
        v.Ym2612(7670453).Sn76489(0x40000000u | 3579545);
        v.Sn(0x8E).Sn(0x0F).Sn(0x90).Raw({0x30, 0x8E}).Raw({0x30, 0x07}).Raw({0x30, 0x90});
        v.Sn(0xE4).Sn(0xF0).Raw({0x30, 0xE5}).Raw({0x30, 0xF0}).WaitFrames(2);
        v.Sn(0x9F).Sn(0xFF).Raw({0x30, 0x9F}).Raw({0x30, 0xFF}).WaitNtsc().End();
        const std::vector<PlayedNote> notes = PlayedNotes(ConvertVgm(v.Bytes()));
        std::vector<int> channels;
        for (const PlayedNote& n : notes) channels.push_back(n.channel);
        // Tone 0 and noise of the first on 10 and 13, of the second on 14 and on 6, the
        // lowest channel that the YM2612 leaves free.
        EXPECT_EQ(channels, std::vector<int>({6, 10, 13, 14}));
    }
}

// A NES and a Game Boy file through the converter: the first chip's notes on MIDI
// channels 10-13 with their programs, the DMC's sample on the percussion channel for a
// frame, the second chip on the free channels (its pulse 2 on 15, a Game Boy's wave on 8),
// the FDS left out, NR51 as pan.
TEST(VgmChips, NesAndGameBoyFiles) {
    const auto has = [](const Bytes& midi, std::vector<std::uint8_t> data) {
        const std::vector<Message> all = ParseMidi(midi);
        return std::any_of(all.begin(), all.end(), [&](const Message& m) { return m.Data == data; });
    };
    VgmWriter nes;
    nes.NesApu(0xC0000000u | 1789772);  // two chips, the FDS present
    nes.Nes(0x15, 0x0F).Nes(0x00, 0xBF).Nes(0x01, 0x08).Nes(0x02, 0xFD).Nes(0x03, 0x08);  // pulse 1: A4
    nes.Nes(0x08, 0xFF).Nes(0x0A, 0x7E).Nes(0x0B, 0x08);                                  // triangle: A4
    nes.Nes2(0x15, 0x0F).Nes2(0x04, 0xBF).Nes2(0x05, 0x08).Nes2(0x06, 0x7E).Nes2(0x07, 0x08);
    nes.Nes(0x20, 0x80).Nes(0x29, 0x00);  // FDS $4080, $4089
    nes.Nes(0x12, 0x04).Nes(0x15, 0x1F);  // the DMC's sample at $C100
    nes.WaitFrames(10).Nes(0x00, 0xB0).Nes(0x08, 0x80).WaitFrames(2).End();
    std::string notice;
    const ScopedLanguage english(TLanguage::English);
    const Bytes nesMidi = ConvertVgm(nes.Bytes(), {}, &notice);
    EXPECT_EQ(PlayedNotes(nesMidi), (std::vector<PlayedNote>{{9, 36, 0, TickOfFrame(1)},
                                                             {10, 69, 0, TickOfFrame(10)},
                                                             {12, 69, 0, TickOfFrame(10)},
                                                             {15, 81, 0, TickOfFrame(12)}}));
    EXPECT_TRUE(has(nesMidi, {0xCC, 38})) << "the triangle's program";
    EXPECT_TRUE(has(nesMidi, {0x99, 36, 100})) << "the DMC's hit at velocity 100";
    EXPECT_EQ(notice, "left out: NES APU FDS (2 writes)");

    VgmWriter gb;
    gb.GameBoy(0x40000000u | 4194304);
    gb.Gb(0x16, 0x80).Gb(0x15, 0x12);  // pulse 1 left, pulse 2 right
    gb.Gb(0x02, 0xF0).Gb(0x03, 0xD6).Gb(0x04, 0x86).Gb(0x07, 0xF0).Gb(0x08, 0xD6).Gb(0x09, 0x86);  // NR12-NR14, NR22-NR24
    gb.Gb2(0x0C, 0x20).Gb2(0x0A, 0x80).Gb2(0x0E, 0x87);  // the second chip's wave
    gb.WaitFrames(5).Gb(0x16, 0x00).WaitFrames(2).End();
    const Bytes gbMidi = ConvertVgm(gb.Bytes(), {}, &notice);
    EXPECT_EQ(PlayedNotes(gbMidi),
              (std::vector<PlayedNote>{{8, 60, 0, TickOfFrame(7)}, {10, 69, 0, TickOfFrame(5)}, {11, 69, 0, TickOfFrame(5)}}));
    EXPECT_TRUE(has(gbMidi, {0xBA, 10, 0})) << "pulse 1 to the left";
    EXPECT_TRUE(has(gbMidi, {0xBB, 10, 127})) << "pulse 2 to the right";
    EXPECT_EQ(notice, "");
}

TEST(VgmChips, BadAndMissingClocks) {
    // Clocks of flag bits only are no chips.
    const Bytes flagsOnly = VgmWriter()
                                .Sn76489(0xC0000000u)
                                .Ym2612(0x80000000u)
                                .Ym2203(0x40000000u)
                                .Ym2608(0xC0000000u)
                                .Opn2(0, 0x28, 0xF0)
                                .End()
                                .Bytes();
    TMemorySource source(flagsOnly);
    TVgmReader reader(source, "song.vgm");
    try {
        reader.Open();
        ADD_FAILURE() << "no error";
    } catch (const EFormatError& e) {
        EXPECT_EQ(std::string(e.what()), VgmNoChipText("song.vgm"));
    }
    for (const char* chip : {"YM2151", "YM2612", "YM2608", "YM2203", "YM2610", "AY-3-8910", "SN76489"}) {
        EXPECT_NE(VgmNoChipText("x").find(chip), std::string::npos) << chip;
    }
    // Clocks far too low or high: notes at the ends of the range, or none, and no harm.
    const auto fmNote = [](std::uint32_t clock) {
        VgmWriter v;
        v.Ym2612(clock).Opn2(0, 0xB0, 0x07).Opn2(0, 0x30, 0x01).Opn2(0, 0x34, 0x01).Opn2(0, 0x38, 0x01).Opn2(0, 0x3C, 0x01);
        v.Opn2(0, 0xA4, 0x24).Opn2(0, 0xA0, 0x3B).Opn2(0, 0x28, 0xF0).WaitNtsc().End();  // 1083 at block 4
        return NoteOns(ConvertVgm(v.Bytes()));
    };
    EXPECT_EQ(fmNote(1), std::vector<int>{15});
    EXPECT_EQ(fmNote(0x3FFFFFFF), std::vector<int>{110});
    EXPECT_EQ(fmNote(7670453), std::vector<int>{69});
    const auto psgNotes = [](VgmWriter v) { return NoteOns(ConvertVgm(v.WaitNtsc().End().Bytes())); };
    EXPECT_TRUE(psgNotes(VgmWriter().Sn76489(1).Sn(0x81).Sn(0x00).Sn(0x90)).empty());
    EXPECT_EQ(psgNotes(VgmWriter().Sn76489(0x3FFFFFFF).Sn(0x82).Sn(0x00).Sn(0x90)), std::vector<int>{127});
    EXPECT_TRUE(psgNotes(VgmWriter().Ym2608(1).Opna(0, 7, 0x3E).Opna(0, 0, 1).Opna(0, 8, 15)).empty());
    EXPECT_TRUE(psgNotes(VgmWriter().Ym2203(1).Opn(7, 0x3E).Opn(0, 1).Opn(8, 15)).empty());
}

TEST(VgmChips, TheYm2413ClockOfOldFilesServesTheChipItsDataWrites) {
    const auto old = [](std::function<void(VgmWriter&)> writes) {
        VgmWriter v(0x101);
        v.Ym2413(7670453);
        writes(v);
        return v.End();
    };
    const auto opn2Note = [](VgmWriter& v) {
        v.Opn2(0, 0xB0, 0x07).Opn2(0, 0x30, 0x01).Opn2(0, 0x34, 0x01).Opn2(0, 0x38, 0x01).Opn2(0, 0x3C, 0x01);
        v.Opn2(0, 0xA4, 0x24).Opn2(0, 0xA0, 0x3B).Opn2(0, 0x28, 0xF0).WaitNtsc();
    };
    const auto opmNote = [](VgmWriter& v) {
        v.Fm(0x20, 0xC7).Fm(0x40, 0x01).Fm(0x48, 0x01).Fm(0x50, 0x01).Fm(0x58, 0x01);
        v.Fm(0x28, 0x4A).Fm(0x08, 0x78).WaitNtsc();
    };
    // F-number 290 at block 4 on the piano: 440 Hz at 3579545 Hz, 943 Hz (note 82) here.
    const auto opllNote = [](VgmWriter& v) { v.Opll(0x30, 0x30).Opll(0x10, 0x22).Opll(0x20, 0x19).WaitNtsc(); };
    // Key code 0x4A of a YM2151 at the clock.
    const int opm = FmKeyCodeNote(Ym2151PitchBase(7670453), 0x4A);
    struct Case {
        const char* name;
        VgmWriter vgm;
        std::uint32_t ym2151, ym2612, ym2413;
        std::vector<int> notes;
    };
    const Case cases[] = {
        {"YM2612 writes only", old(opn2Note), 0, 7670453, 0, {69}},
        {"YM2151 writes only", old(opmNote), 7670453, 0, 0, {opm}},
        {"YM2413 writes only", old(opllNote), 0, 0, 7670453, {82}},
        {"both: the YM2151's", old([&](VgmWriter& v) { opn2Note(v); opmNote(v); }), 7670453, 0, 0, {opm}},
        {"YM2413 and YM2151: the YM2151's", old([&](VgmWriter& v) { opllNote(v); opmNote(v); }), 7670453, 0, 0, {opm}},
        {"YM2612 and YM2413: the YM2151's", old([&](VgmWriter& v) { opn2Note(v); opllNote(v); }), 7670453, 0, 0, {}},
        {"neither", old([](VgmWriter& v) { v.Sn(0x90); }), 7670453, 0, 0, {}},
        {"after a data block", old([&](VgmWriter& v) { v.DataBlock(0, Bytes(100000, 0x54)); opn2Note(v); }), 0, 7670453, 0, {69}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.vgm.Bytes();
        TMemorySource source(file);
        TVgmReader reader(source, "song.vgm");
        reader.Open();
        EXPECT_EQ(ClockOf(reader.Header(), TChipId::Ym2151), c.ym2151);
        EXPECT_EQ(ClockOf(reader.Header(), TChipId::Ym2612), c.ym2612);
        EXPECT_EQ(ClockOf(reader.Header(), TChipId::Ym2413), c.ym2413);
        EXPECT_EQ(AssignChannels(reader.Header().Clocks()).Unplayed, "");
        std::string notice;
        EXPECT_EQ(NoteOns(ConvertVgm(c.vgm.Bytes(), {}, &notice)), c.notes);
        EXPECT_EQ(notice, "");
    }
    // From 1.10 on the YM2413's clock is its own.
    const Bytes newer = VgmWriter(0x110).Ym2413(7670453).Opn2(0, 0x28, 0xF0).End().Bytes();
    TMemorySource source(newer);
    TVgmReader reader(source, "song.vgm");
    reader.Open();
    EXPECT_EQ(ClockOf(reader.Header(), TChipId::Ym2413), 7670453u);
    EXPECT_EQ(ClockOf(reader.Header(), TChipId::Ym2151), 0u);
    EXPECT_EQ(ClockOf(reader.Header(), TChipId::Ym2612), 0u);
}

// A Mega Drive file: all six FM channels on both ports, the three tones and the noise,
// each starting a note in its own frame.
TEST(VgmChips, Ym2612AndSn76489Together) {
    constexpr std::uint32_t kOpn2 = 7670453, kPsg = 3579545;
    VgmWriter v;
    v.Ym2612(kOpn2).Sn76489(kPsg);
    std::vector<PlayedNote> expected;
    unsigned frame = 0;
    for (int ch = 0; ch < 6; ++ch) {
        const int port = ch / 3, low = ch % 3;
        const auto reg = [low](int base) { return static_cast<std::uint8_t>(base + low); };
        v.Opn2(port, reg(0xB0), 0x07);
        for (int offset : {0, 4, 8, 12}) v.Opn2(port, reg(0x30 + offset), 0x01);
        // A4 and the semitones above it: F-numbers 1083 x 2^(k/12) at block 4.
        const int f = static_cast<int>(std::lround(1083 * std::exp2(ch / 12.0)));
        v.Opn2(port, reg(0xA4), static_cast<std::uint8_t>(4 << 3 | f >> 8)).Opn2(port, reg(0xA0), static_cast<std::uint8_t>(f & 0xFF));
        v.Opn2(0, 0x28, static_cast<std::uint8_t>(0xF0 | (low + 4 * port))).WaitFrames(5);
        expected.push_back({ch, 69 + ch, TickOfFrame(frame), TickOfFrame(50)});
        frame += 5;
    }
    for (int ch = 0; ch < 3; ++ch) {
        const int period = static_cast<int>(std::lround(kPsg / (32 * 440 * std::exp2(ch / 12.0))));
        v.Sn(static_cast<std::uint8_t>(0x80 | ch << 5 | (period & 0x0F))).Sn(static_cast<std::uint8_t>(period >> 4));
        v.Sn(static_cast<std::uint8_t>(0x90 | ch << 5)).WaitFrames(5);
        expected.push_back({10 + ch, 69 + ch, TickOfFrame(frame), TickOfFrame(50)});
        frame += 5;
    }
    v.Sn(0xE6).Sn(0xF0).WaitFrames(5);  // noise at clock / 2048
    expected.push_back({13, 93, TickOfFrame(frame), TickOfFrame(50)});
    for (int ch = 0; ch < 6; ++ch) v.Opn2(0, 0x28, static_cast<std::uint8_t>(ch % 3 + 4 * (ch / 3)));
    v.Sn(0x9F).Sn(0xBF).Sn(0xDF).Sn(0xFF).WaitNtsc().End();
    std::sort(expected.begin(), expected.end());
    std::string notice;
    EXPECT_EQ(PlayedNotes(ConvertVgm(v.Bytes(), {}, &notice)), expected);
    EXPECT_EQ(notice, "");
}

// A loop section plays again with the chips' registers as the first pass left them.
TEST(VgmChips, LoopsGoOnFromTheChipsState) {
    const auto intro = [](VgmWriter v) {
        v.Ym2612(7670453).Sn76489(3579545).Opn2(0, 0xB0, 0x07).Opn2(0, 0xA4, 0x22);
        return v;
    };
    const auto section = [](VgmWriter v) {
        v.Opn2(0, 0xA0, 0x1B).Opn2(0, 0x28, 0xF0).Sn(0x8E).Sn(0x0F).Sn(0x90).WaitWord(900);
        v.Opn2(0, 0x28, 0x00).Sn(0x9F).Opn2(0, 0xA4, 0x2A).WaitWord(700);
        return v;
    };
    for (unsigned loops = 1; loops <= 3; ++loops) {
        VgmWriter unrolled = intro(VgmWriter());
        for (unsigned pass = 0; pass <= loops; ++pass) unrolled = section(unrolled);
        const Bytes expected = ConvertVgm(unrolled.End().Bytes());
        ScratchDir dir;
        TrglFormat format;
        ApplySettings(format, {}, dir);
        format.Settings.VgmLoops = loops;
        WriteBytes(dir.File("song.vgm"), section(intro(VgmWriter()).LoopHere()).End().Bytes());
        ASSERT_TRUE(format.Convert(dir.File("song.vgm")));
        EXPECT_EQ(ReadFile(dir.File("song.mid")), expected) << loops;
    }
}

// Each example piece converts to the notes of its score, at the frames of its score (the
// one scored as heard with --as-heard).
TEST(VgmChips, TheExamplesPlayTheirScores) {
    for (const ChipDemo& demo : ChipDemos()) {
        SCOPED_TRACE(demo.name);
        Settings settings;
        settings.AsHeard = demo.asHeard;
        std::vector<PlayedNote> expected;
        for (const ScoreNote& n : demo.score) {
            expected.push_back({n.channel, n.note, TickOfFrame(n.start), TickOfFrame(n.start + n.frames)});
        }
        std::sort(expected.begin(), expected.end());
        std::string notice;
        const Bytes midi = ConvertVgm(demo.vgm.Bytes(), settings, &notice);
        EXPECT_EQ(PlayedNotes(midi), expected);
        EXPECT_EQ(notice, "");
        EXPECT_GT(expected.size(), 30u) << "a score of every part";
    }
}

}  // namespace
}  // namespace regmidi::test
