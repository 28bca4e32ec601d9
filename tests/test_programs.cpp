// Programs and pans of every chip of the chip table, first and second of its kind: a
// channel set up long before it first sounds still gets its program change with its
// first note, and each decoder made by its factory, as a conversion makes it, starts at
// its chip's pan.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DecoderSupport.h"
#include "TestSupport.h"
#include "engine/ChipTable.h"
#include "engine/Fields.h"
#include "examples/ChipDemos.h"
#include "examples/VgmWriter.h"

namespace regmidi::test {
namespace {

// By MIDI channel with notes (the drums' 9 aside): the program in force at its first note
// on, -1 for none; the setup's program changes at tick 0 count.
std::map<int, int> ProgramAtFirstNote(const Bytes& midi) {
    std::array<int, 16> program;
    program.fill(-1);
    std::map<int, int> atFirst;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Data.empty()) continue;
        const int status = m.Data[0] & 0xF0, ch = m.Data[0] & 0x0F;
        if (status == 0xC0 && m.Data.size() == 2) program[static_cast<std::size_t>(ch)] = m.Data[1];
        if (status == 0x90 && m.Data.size() == 3 && m.Data[2] != 0 && ch != kDrumChannel) {
            atFirst.emplace(ch, program[static_cast<std::size_t>(ch)]);
        }
    }
    return atFirst;
}

std::uint32_t HeaderClock(const Bytes& vgm, const TChipRow& chip) {
    return chip.Vgm().ClockOffset + 4u <= vgm.size() ? ReadLe32(vgm.data() + chip.Vgm().ClockOffset) : 0;
}

// Each example piece converts, with its first notes a second after its voice setup, to the
// same program on every channel at its first note as the piece that sounds at once: in the
// as-heard reading on every channel, in the default one on all but those of the register
// log's two chips (the YM2151 on 0-7 and the AY-3-8910 on 10-12), which keep its rule.
// Together the pieces hold every chip of the chip table, and second chips.
TEST(Programs, EveryChannelHasItsProgramAtItsFirstNoteHoweverLate) {
    constexpr unsigned kSecond = 60;  // frames
    const std::vector<ChipDemo> atOnce = ChipDemos(), late = ChipDemos(kSecond);
    ASSERT_EQ(atOnce.size(), late.size());
    std::set<TChipId> chips, pairs;
    for (std::size_t d = 0; d < late.size(); ++d) {
        SCOPED_TRACE(late[d].name);
        const Bytes onsetVgm = atOnce[d].vgm.Bytes(), lateVgm = late[d].vgm.Bytes();
        bool registerLogChips = false;
        for (const TChipRow& chip : ChipTable()) {
            const std::uint32_t clock = HeaderClock(lateVgm, chip);
            if (clock == 0) continue;
            chips.insert(chip.Id);
            if ((clock & 0x40000000u) != 0) pairs.insert(chip.Id);
            registerLogChips = registerLogChips || chip.Id == TChipId::Ym2151 || chip.Id == TChipId::Ay8910;
        }
        for (const bool asHeard : {false, true}) {
            SCOPED_TRACE(asHeard ? "as heard" : "default reading");
            const Settings settings{.AsHeard = asHeard};
            const std::map<int, int> expected = ProgramAtFirstNote(ConvertVgm(onsetVgm, settings));
            const std::map<int, int> got = ProgramAtFirstNote(ConvertVgm(lateVgm, settings));
            ASSERT_EQ(got.size(), expected.size()) << "the same channels play";
            for (const auto& [ch, program] : expected) {
                if (!asHeard && registerLogChips && (ch < 8 || (ch >= 10 && ch <= 12))) continue;
                EXPECT_GE(program, 0) << "channel " << ch << " sounding at once";
                EXPECT_EQ(got.at(ch), program) << "channel " << ch;
            }
        }
    }
    for (const TChipRow& chip : ChipTable()) EXPECT_TRUE(chips.contains(chip.Id)) << chip.Name() << " in no piece";
    EXPECT_FALSE(pairs.empty()) << "a piece with two chips of a kind";
}

// Every chip of the table, alone and as a pair, with and without the variant flag, as
// the conversion opens it from a VGM header: each MIDI channel it was given starts at the
// centre, but a YM3812 pair with the variant flag, whose first chip plays on the left and
// second on the right.
TEST(Programs, EveryDecoderOfTheTableStartsAtItsChipsPan) {
    for (const TChipRow& chip : ChipTable()) {
        for (const bool variant : {false, true}) {
            SCOPED_TRACE(std::string(chip.Name()) + (variant ? " variant" : ""));
            std::vector<std::uint8_t> header(0x100, 0);
            const std::uint32_t clock = chip.Id == TChipId::Sn76489 ? 3579545u : 4000000u;
            const std::uint32_t field = clock | 0x40000000u | (variant ? 0x80000000u : 0u);
            for (int b = 0; b < 4; ++b) header[chip.Vgm().ClockOffset + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(field >> (8 * b));
            TChipClocks clocks{};
            TChipPairs twin{};
            clocks[static_cast<std::size_t>(chip.Id)] = clock;
            twin[static_cast<std::size_t>(chip.Id)] = true;
            const TChannelAssignment channels = AssignChannels(clocks, twin);
            Records records;
            TDrumHits drums;
            std::vector<std::unique_ptr<TChipDecoder>> decoders;
            for (int instance = 0; instance < kInstances; ++instance) {
                if (!channels.Plays[static_cast<std::size_t>(instance)][static_cast<std::size_t>(chip.Id)]) continue;
                TChipSetup setup = ChipSetupFor(chip, instance, clocks, channels, header, true, false);
                if (chip.PlaysDrums) setup.Drums = &drums;
                decoders.push_back(chip.Make(records.View(), setup));
            }
            ASSERT_EQ(decoders.size(), 2u);
            for (int instance = 0; instance < kInstances; ++instance) {
                const bool stereoPair = chip.Id == TChipId::Ym3812 && variant;
                const int pan = !stereoPair ? 64 : instance == 0 ? 0 : 127;
                for (const std::int8_t ch : channels.Channels[static_cast<std::size_t>(instance)][static_cast<std::size_t>(chip.Id)]) {
                    if (ch < 0) continue;
                    EXPECT_EQ(records.Ch(ch).Pan, pan) << "chip " << instance << ", MIDI channel " << int{ch};
                }
            }
        }
    }
}

// A YM3812 pair with the variant flag, converted: the first chip's channel 0 plays on
// MIDI channel 0 on the left, the second's on MIDI channel 14 on the right, each with
// its program before its note, a second after the setup.
TEST(Programs, SecondYm3812PlaysOnTheRight) {
    VgmWriter v;
    v.Ym3812(0xC0000000u | 3579545);
    for (int chip = 0; chip < 2; ++chip) {
        v.Opl2(0x20, 0x01, chip).Opl2(0x23, 0x01, chip).Opl2(0x43, 0x00, chip).Opl2(0x63, 0xF0, chip);
        v.Opl2(0xA0, 0x44, chip);
    }
    v.WaitFrames(60);
    for (int chip = 0; chip < 2; ++chip) v.Opl2(0xB0, 0x32, chip);
    v.WaitFrames(10).End();
    const Bytes midi = ConvertVgm(v.Bytes());
    std::map<int, int> pan, program;
    std::set<int> noted;
    for (const Message& m : ParseMidi(midi)) {
        const int status = m.Data[0] & 0xF0, ch = m.Data[0] & 0x0F;
        if (status == 0xB0 && m.Data[1] == 10) pan[ch] = m.Data[2];
        if (status == 0xC0) program[ch] = m.Data[1];
        if (status == 0x90 && m.Data[2] != 0 && noted.insert(ch).second) {
            EXPECT_EQ(m.Tick, TickOfFrame(60)) << ch;
            EXPECT_EQ(pan[ch], ch == 0 ? 0 : 127) << ch;
            EXPECT_TRUE(program.contains(ch)) << ch;
        }
    }
    EXPECT_EQ(noted, (std::set<int>{0, 14}));
}

}  // namespace
}  // namespace regmidi::test
