// The chip decoders alone against plain arrays of channel records (the YM2151 and the
// AY-3-8910 on MIDI channels of another layout, and chip channels that do not play), the
// chip and channel tables, and the VGM command table.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <set>

#include "Language.h"
#include "DecoderSupport.h"
#include "tests/RglChips.h"
#include "engine/ChipTable.h"
#include "engine/VgmCommands.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/Ym2151.h"
#include "engine/rglUnit.h"

namespace regmidi::test {
namespace {

// The YM2151 decoder alone writes what the conversion's does, each chip channel on the
// MIDI channel it is given, and nothing for a chip channel without one.
TEST(ChipDecoders, Ym2151OnAnyChannels) {
    const std::vector<std::int8_t> channels{15, 14, -1, 1, 0, 3, 2, -1};
    Records r;
    TYm2151Decoder ym2151(r.View());
    TChipSetup setup;
    setup.Channels = channels;
    ym2151.Open(setup, kRglFmPitchBase, false, false);
    test::RglChips reference;
    std::mt19937 rng(17);
    std::uint16_t written = 0;
    for (int i = 0; i < 200000; ++i) {
        const auto reg = static_cast<std::uint8_t>(rng()), data = static_cast<std::uint8_t>(rng());
        ym2151.Write(0, reg, data);
        if (rng() % 8 == 0) ym2151.FrameEnd();
        reference.WriteFmRegister(reg, data);
        written |= r.Take();
    }
    ym2151.FrameEnd();
    written |= r.Take();
    for (int ch = 0; ch < 8; ++ch) {
        const int midi = channels[static_cast<std::size_t>(ch)];
        if (midi >= 0) {
            EXPECT_EQ(r.Ch(midi), reference.Clock.Cur[static_cast<std::size_t>(ch)]) << ch;
        }
    }
    EXPECT_EQ(written, 0xC00Fu);
    EXPECT_EQ(r.Ch(4), TChannelState{}) << "no chip channel on MIDI channel 4";
}

// Writes kept until the frame's end give the records of writes decoded at once.
TEST(ChipDecoders, Ym2151StoredWritesDecodeAsWrites) {
    std::mt19937 rng(23);
    Records a, b;
    TYm2151Decoder stored(a.View()), direct(b.View());
    for (int i = 0; i < 200000; ++i) {
        const auto reg = static_cast<std::uint8_t>(rng()), data = static_cast<std::uint8_t>(rng());
        stored.Write(0, reg, data);
        direct.Write(0, reg, data);
        direct.FrameEnd();
        if (rng() % 16 == 0) {
            stored.FrameEnd();
            ASSERT_EQ(a.cur, b.cur) << i;
        }
    }
}

TEST(ChipDecoders, Ay8910OnAnyChannels) {
    const std::vector<std::int8_t> channels{5, -1, 9};
    Records r;
    TAy8910Decoder ay(r.View());
    TChipSetup setup;
    setup.Channels = channels;
    ay.Open(setup, 2000000);
    test::RglChips reference;
    reference.PsgClock = 2000000;
    std::mt19937 rng(19);
    std::uint16_t written = 0;
    for (int i = 0; i < 100000; ++i) {
        const auto reg = static_cast<std::uint8_t>(rng() % 16), data = static_cast<std::uint8_t>(rng());
        ay.Write(0, reg, data);
        reference.WritePsgRegister(reg, data);
        written |= r.Take();
    }
    EXPECT_EQ(r.Ch(5), reference.Clock.Cur[10]);
    EXPECT_EQ(r.Ch(9), reference.Clock.Cur[12]);
    EXPECT_EQ(written, 1u << 5 | 1u << 9);
}

// Every row's slots fit its channel table rows, and the channels that the table gives
// are those the converter has always used: FM from 0 (after 8, 14 and 15; the YMF262's
// channels 11-17 then take the free 10-13, and the last three find none), PSG tone from
// 10 (past 12: 14, 15, 8), noise on 13.
TEST(ChipTables, ChannelsOfEveryChipAlone) {
    constexpr std::array<int, 6> kToneChannels{10, 11, 12, 14, 15, 8};
    constexpr std::array<int, 15> kFmChannels{0, 1, 2, 3, 4, 5, 6, 7, 8, 14, 15, 10, 11, 12, 13};
    for (const TChipRow& chip : ChipTable()) {
        SCOPED_TRACE(chip.Name());
        TChipClocks clocks{};
        clocks[static_cast<std::size_t>(chip.Id)] = 4000000;
        const TChannelAssignment a = AssignChannels(clocks);
        const std::vector<std::int8_t>& ch = a.Channels[0][static_cast<std::size_t>(chip.Id)];
        ASSERT_EQ(ch.size(), chip.Slots.size());
        EXPECT_EQ(a.Unplayed, "");
        std::size_t fm = 0;
        int tone = 0, played = 0;
        std::uint16_t voices = 0;
        for (std::size_t s = 0; s < ch.size(); ++s) {
            switch (chip.Slots[s].Kind) {
                case TSlotKind::Fm: EXPECT_EQ(ch[s], fm < kFmChannels.size() ? kFmChannels[fm] : kNoFreeChannel); ++fm; break;
                case TSlotKind::Tone: EXPECT_EQ(ch[s], kToneChannels.at(static_cast<std::size_t>(tone++))); break;
                case TSlotKind::Noise: EXPECT_EQ(ch[s], 13); break;
            }
            if (ch[s] < 0) continue;
            ++played;
            if (chip.Slots[s].VoiceCapture) voices = static_cast<std::uint16_t>(voices | 1u << ch[s]);
        }
        EXPECT_EQ(a.VoiceChannels, voices);
        EXPECT_EQ(std::popcount(a.LiveChannels), played);
        EXPECT_EQ(FindChip(chip.Id), &chip);
    }
    // Each row of the channel table is a run of its chip's slots, and every slot of the
    // first and of the second chip has a row.
    for (const TChipRow& chip : ChipTable()) {
        for (int instance = 0; instance < kInstances; ++instance) {
            std::set<int> slots;
            for (const TChannelRow& row : ChannelTable()) {
                if (row.Chip != chip.Id || row.Instance != instance) continue;
                for (int s = row.FirstSlot; s < row.FirstSlot + row.Slots; ++s) EXPECT_TRUE(slots.insert(s).second) << chip.Name();
            }
            EXPECT_EQ(slots.size(), chip.Slots.size()) << chip.Name() << " " << instance;
        }
    }
}

// The wavetable chips play beside whatever else is present, on the free channels: tone
// 10-12, 14, 15, 8, noise 13, then the lowest free channel (never 9), else none.
TEST(ChipTables, FreeRowsTakeTheChannelsLeft) {
    const ScopedLanguage english(TLanguage::English);  // the texts compared are the English ones
    using Ids = std::vector<TChipId>;
    using Channels = std::vector<std::int8_t>;
    struct Case {
        const char* name;
        Ids chips;
        Channels huc6280, k051649;
        std::string dropped;  // the chip channels left without a free MIDI channel
    };
    constexpr std::int8_t X = kNoFreeChannel;
    const Case cases[] = {
        {"HuC6280 alone", {TChipId::HuC6280}, {10, 11, 12, 14, 15, 8, 13}, {}, ""},
        {"K051649 alone", {TChipId::K051649}, {}, {10, 11, 12, 14, 15}, ""},
        {"an MSX: the AY-3-8910 on 10-12, the SCC after it", {TChipId::Ay8910, TChipId::K051649}, {},
         {14, 15, 8, 0, 1}, ""},
        {"beside FM and PSG: the last SCC channel has none", {TChipId::Ym2151, TChipId::Ay8910, TChipId::K051649}, {},
         {14, 15, 8, 13, X}, "K051649 channel 4"},
        {"an SN76489's noise on 13: the HuC6280's on the lowest free", {TChipId::Sn76489, TChipId::HuC6280},
         {14, 15, 8, 0, 1, 2, 3}, {}, ""},
        {"both wavetable chips", {TChipId::HuC6280, TChipId::K051649}, {10, 11, 12, 14, 15, 8, 13}, {0, 1, 2, 3, 4}, ""},
        {"FM, HuC6280 and SCC: channels run out", {TChipId::Ym2612, TChipId::HuC6280, TChipId::K051649},
         {10, 11, 12, 14, 15, 8, 13}, {6, 7, X, X, X}, "K051649 channel 2, K051649 channel 3, K051649 channel 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TChipClocks clocks{};
        for (TChipId id : c.chips) clocks[static_cast<std::size_t>(id)] = 3579545;
        const TChannelAssignment a = AssignChannels(clocks);
        EXPECT_EQ(a.Channels[0][static_cast<std::size_t>(TChipId::HuC6280)], c.huc6280);
        EXPECT_EQ(a.Channels[0][static_cast<std::size_t>(TChipId::K051649)], c.k051649);
        EXPECT_EQ(a.Unplayed, "");
        std::string dropped;
        for (const TDroppedSlot& d : a.Dropped) dropped += (dropped.empty() ? "" : ", ") + d.Name;
        EXPECT_EQ(dropped, c.dropped);
        std::uint16_t live = 0;
        for (const auto& channels : a.Channels[0]) {
            for (std::int8_t ch : channels) {
                if (ch < 0) continue;
                EXPECT_EQ(live >> ch & 1, 0) << "MIDI channel " << int{ch} << " given twice";
                live = static_cast<std::uint16_t>(live | 1u << ch);
            }
        }
        EXPECT_EQ(a.LiveChannels, live);
        EXPECT_EQ(live >> kDrumChannel & 1, 0);
    }
}

// The command table's lengths, chips and shapes, at the anchors the VGM format gives.
TEST(ChipTables, VgmCommandAnchors) {
    struct Case {
        std::uint8_t command;
        std::uint8_t length;
        TCommandShape shape;
        TChipId chip;
        std::uint8_t port, instance;
    };
    const Case cases[] = {
        {0x50, 2, TCommandShape::Data, TChipId::Sn76489, 0, 0},   {0x4F, 2, TCommandShape::Data, TChipId::Sn76489, 1, 0},
        {0x30, 2, TCommandShape::Data, TChipId::Sn76489, 0, 1},   {0x54, 3, TCommandShape::RegData, TChipId::Ym2151, 0, 0},
        {0xA4, 3, TCommandShape::RegData, TChipId::Ym2151, 0, 1}, {0x53, 3, TCommandShape::RegData, TChipId::Ym2612, 1, 0},
        {0x57, 3, TCommandShape::RegData, TChipId::Ym2608, 1, 0}, {0x55, 3, TCommandShape::RegData, TChipId::Ym2203, 0, 0},
        {0xA0, 3, TCommandShape::RegDataHigh, TChipId::Ay8910, 0, 0}, {0x61, 3, TCommandShape::Wait, TChipId::None, 0, 0},
        {0x62, 1, TCommandShape::Wait, TChipId::None, 0, 0},     {0x7F, 1, TCommandShape::Wait, TChipId::None, 0, 0},
        {0x8F, 1, TCommandShape::DacWait, TChipId::Ym2612, 0, 0}, {0x66, 1, TCommandShape::End, TChipId::None, 0, 0},
        {0x67, 7, TCommandShape::DataBlock, TChipId::None, 0, 0}, {0x68, 12, TCommandShape::Skip, TChipId::None, 0, 0},
        {0xE0, 5, TCommandShape::Seek, TChipId::Ym2612, 0, 0},    {0x00, 0, TCommandShape::Unknown, TChipId::None, 0, 0},
    };
    for (const Case& c : cases) {
        const TCommand& t = kVgmCommands[c.command];
        EXPECT_EQ(std::tuple(t.Length, t.Shape, t.Chip, t.Port, t.Instance),
                  std::tuple(c.length, c.shape, c.chip, c.port, c.instance))
            << std::hex << int{c.command};
    }
    EXPECT_EQ(VgmCommandLength(0x40, 0x151), 2);
    EXPECT_EQ(VgmCommandLength(0x40, 0x160), 3);
    // No command is longer than the reader's longest.
    for (const TCommand& t : kVgmCommands) EXPECT_LE(t.Length, 12);
    EXPECT_EQ(kLongestCommand, 12u);
}

// The waits' samples and the stream commands' operations, by the VGM format's anchors.
TEST(ChipTables, VgmWaitsAndStreams) {
    const std::pair<std::uint8_t, std::uint16_t> waits[] = {
        {0x61, kSamplesInOperand}, {0x62, 735}, {0x63, 882}, {0x70, 1}, {0x75, 6}, {0x7F, 16},
        {0x80, 0}, {0x85, 5}, {0x8F, 15},
    };
    for (const auto& [command, samples] : waits) EXPECT_EQ(kVgmCommands[command].Samples, samples) << std::hex << int{command};
    const std::pair<std::uint8_t, TStreamOp> streams[] = {
        {0x90, TStreamOp::Setup}, {0x91, TStreamOp::Data}, {0x92, TStreamOp::Rate},
        {0x93, TStreamOp::Start}, {0x94, TStreamOp::Stop}, {0x95, TStreamOp::StartBlock},
    };
    for (const auto& [command, op] : streams) {
        EXPECT_EQ(kVgmCommands[command].Shape, TCommandShape::Stream) << std::hex << int{command};
        EXPECT_EQ(kVgmCommands[command].Stream, op) << std::hex << int{command};
    }
    // Before 1.60, 0x40-0x4E are skips of one operand, Mikey's 0x40 too; every other row
    // is the same in both tables.
    for (int c = 0; c < 256; ++c) {
        const TCommand& now = VgmCommandsFor(0x171)[static_cast<std::size_t>(c)];
        const TCommand& old = VgmCommandsFor(0x151)[static_cast<std::size_t>(c)];
        if (c >= 0x40 && c <= 0x4E) {
            EXPECT_EQ(std::tuple(old.Length, old.Shape, old.Chip), std::tuple(2, TCommandShape::Skip, TChipId::None)) << c;
            EXPECT_EQ(now.Length, 3) << c;
        } else {
            EXPECT_EQ(std::tuple(old.Length, old.Shape, old.Chip, old.Port, old.Instance, old.Samples),
                      std::tuple(now.Length, now.Shape, now.Chip, now.Port, now.Instance, now.Samples))
                << c;
        }
    }
    EXPECT_EQ(kVgmCommands[0x40].Chip, TChipId::Mikey);
}

// The VGM chip table: a clock field for every chip that converts and for no other (a
// file of other chips alone has nothing to convert), the fields of the VGM format, and
// the stream chip types that are followed.
TEST(ChipTables, VgmChipFields) {
    for (const TVgmChip& chip : kVgmChips) {
        if (chip.Id == TChipId::None) continue;
        EXPECT_NE(std::string(chip.Name), "") << int(chip.Id);
        EXPECT_EQ(chip.ClockOffset != kNoClockField, FindChip(chip.Id) != nullptr) << chip.Name;
        EXPECT_EQ(chip.ClockOffset % 4, 0) << chip.Name;
    }
    const std::tuple<TChipId, std::uint8_t, std::uint16_t> fields[] = {
        {TChipId::Sn76489, 0x0C, 0x000}, {TChipId::Ym2413, 0x10, 0x100}, {TChipId::Ym2612, 0x2C, 0x110},
        {TChipId::Ym2151, 0x30, 0x110},  {TChipId::Ym2203, 0x44, 0x151}, {TChipId::Ym2610, 0x4C, 0x151},
        {TChipId::Ymf262, 0x5C, 0x151},  {TChipId::Ay8910, 0x74, 0x151}, {TChipId::GameBoy, 0x80, 0x161},
        {TChipId::NesApu, 0x84, 0x161},  {TChipId::K051649, 0x9C, 0x161}, {TChipId::HuC6280, 0xA4, 0x161},
    };
    for (const auto& [id, offset, version] : fields) {
        EXPECT_EQ(std::pair(VgmChip(id).ClockOffset, VgmChip(id).ClockVersion), std::pair(offset, version)) << VgmChip(id).Name;
    }
    const std::pair<std::uint8_t, TChipId> streams[] = {
        {0x02, TChipId::Ym2612}, {0x13, TChipId::GameBoy}, {0x14, TChipId::NesApu}, {0x1B, TChipId::HuC6280},
        {0x00, TChipId::None},   {0x03, TChipId::None},    {0x12, TChipId::None},   {0x7F, TChipId::None},
    };
    for (const auto& [type, chip] : streams) EXPECT_EQ(StreamChip(type), chip) << int{type};
    EXPECT_STREQ(FindChip(TChipId::Ay8910)->Name(), "AY8910");
    EXPECT_EQ(ChipName(*FindChip(TChipId::Ym2203), 1), "YM2203 #2");
}

}  // namespace
}  // namespace regmidi::test
