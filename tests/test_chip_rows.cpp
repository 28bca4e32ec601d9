// Every chip of the chip table, its decoder made by the row's factory as a conversion
// makes it, through long seeded runs of random register writes, sample facts and frame
// ends, for both instances, the default reading and as heard, from the chip's reset or
// not: it writes only the records of the MIDI channels it was given, every field of them
// stays within its range, an exact pitch agrees with its note, and its drum hits are its
// own keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ChipSupport.h"
#include "engine/ChipTable.h"
#include "engine/Fields.h"
#include "engine/HeardPitch.h"

namespace regmidi::test {
namespace {

// The drum keys of the chips that play drums: the rhythm sections of the two-operator FM
// chips, the YM2608's rhythm, and the sample keys of the chips that play samples.
constexpr std::array<std::uint8_t, 5> kOplDrums{36, 38, 42, 45, 49};
constexpr std::array<std::uint8_t, 6> kYm2608Drums{36, 38, 49, 42, 45, 37};
constexpr std::span<const std::uint8_t> kSampleDrums = TDrumHits::kSampleKeys;

// What the test knows of a chip beside its row of the table.
struct RowCase {
    TChipId Id;
    std::uint32_t Clock;     // a usual value of its clock field (Hz)
    std::uint16_t Ports;     // the ports it decodes: 0..Ports - 1
    std::uint16_t Registers; // the registers it decodes: 0..Registers - 1
    // Its notes are held within the playable range, 15..110 (or 0, no note), as the tone
    // chips' and the two-operator FM chips' are.
    bool ToneRange;
    bool ProgramAtOpen;  // every channel it plays has a program from the start
    std::span<const std::uint8_t> DrumKeys;
    // Slots whose MIDI channel no write reaches (bit s), without and with the variant flag:
    // the YM2610's last two FM slots, the VRC7's channels 6-8.
    std::uint32_t UnusedSlots = 0, UnusedVariantSlots = 0;
};

const std::array<RowCase, 16> kCases{{
    {TChipId::Ym2151, 3579545, 1, 256, false, false, {}},
    {TChipId::Ym2612, 7670453, 2, 256, false, false, kSampleDrums},
    {TChipId::Ym2608, 7987200, 2, 256, false, false, kYm2608Drums},
    {TChipId::Ym2203, 3993600, 1, 256, false, false, {}},
    {TChipId::Ym2610, 8000000, 2, 256, false, false, kSampleDrums, 0x030},
    {TChipId::Ay8910, 1789773, 1, 16, false, false, {}},
    {TChipId::Sn76489, 3579545, 2, 1, false, false, {}},
    {TChipId::NesApu, 1789772, 1, 0x18, true, false, kSampleDrums},
    {TChipId::GameBoy, 4194304, 1, 0x30, true, false, {}},
    {TChipId::HuC6280, 3579545, 1, 10, true, false, {}},
    {TChipId::K051649, 1789772, 6, 0xA0, true, false, {}},
    {TChipId::Ym2413, 3579545, 1, 0x40, true, true, kOplDrums, 0, 0x1C0},
    {TChipId::Ym3812, 3579545, 1, 256, true, true, kOplDrums},
    {TChipId::Ym3526, 3579545, 1, 256, true, true, kOplDrums},
    {TChipId::Y8950, 3579545, 1, 256, true, true, kOplDrums},
    {TChipId::Ymf262, 14318180, 2, 256, true, true, kOplDrums},
}};

// One run of a chip: which chip of its kind, the reading, where the writes start, the
// variant flag, how its slots take MIDI channels, and the seed of everything else.
struct Run {
    int Instance;
    bool AsHeard;
    bool FromReset;
    bool Variant;
    bool ByParts;  // each part of the chip plays or not; else every slot has a channel
    std::uint32_t Seed;
};

std::string Describe(const Run& run) {
    return "instance " + std::to_string(run.Instance) + (run.AsHeard ? ", as heard" : ", default") +
           (run.FromReset ? ", from reset" : ", not from reset") + (run.Variant ? ", variant" : "") +
           (run.ByParts ? ", by parts" : ", every slot") + ", seed " + std::to_string(run.Seed);
}

// The MIDI channels of the slots: distinct channels other than the drums', in a seeded
// order; a slot finds none free (kNoFreeChannel) once they run out. By parts, each part
// of the chip (its rows of the channel table) does not play (-1) one time in three (the
// last plays when no other does), and a slot of a part that plays finds no free channel
// one time in four.
std::vector<std::int8_t> ChannelsOf(const TChipRow& row, const Run& run, std::mt19937& random) {
    std::vector<std::int8_t> free;
    for (int ch = 0; ch < kMidiChannels; ++ch) {
        if (ch != kDrumChannel) free.push_back(static_cast<std::int8_t>(ch));
    }
    std::shuffle(free.begin(), free.end(), random);
    std::size_t next = 0;
    const auto take = [&] { return next < free.size() ? free[next++] : kNoFreeChannel; };
    std::vector<std::int8_t> channels(row.Slots.size(), -1);
    if (!run.ByParts) {
        for (std::int8_t& ch : channels) ch = take();
        return channels;
    }
    bool anyPlays = false;
    for (const TChannelRow& part : ChannelTable()) {
        if (part.Chip != row.Id || part.Instance != 0) continue;
        const bool plays = random() % 3 != 0 || (!anyPlays && part.FirstSlot + part.Slots == static_cast<int>(row.Slots.size()));
        anyPlays = anyPlays || plays;
        for (int s = part.FirstSlot; plays && s < part.FirstSlot + part.Slots; ++s) {
            channels[static_cast<std::size_t>(s)] = random() % 4 == 0 ? kNoFreeChannel : take();
        }
    }
    return channels;
}

// A VGM header as a decoder reads it (version 1.71, the SN76489's flags, the AY-3-8910's
// type and flags), or none for a register log.
std::vector<std::uint8_t> HeaderOf(const Run& run, std::mt19937& random) {
    if (!run.FromReset) return {};
    std::vector<std::uint8_t> header(0x100, 0);
    header[0x08] = 0x71;
    header[0x09] = 0x01;
    for (const std::size_t field : {0x2Bu, 0x78u, 0x79u}) header[field] = static_cast<std::uint8_t>(random());
    return header;
}

// The decoder's part of a frame's end, as the conversion calls it.
void FrameEnd(TChipDecoder& decoder) { decoder.FrameEnd(); }

// The first field of record r out of its range, empty for none. slot: the kind of chip
// channel that plays on it.
std::string OutOfRange(const RowCase& c, const TSlot& slot, bool asHeard, const TChannelState& r) {
    const auto field = [](const char* name, int value) { return std::string(name) + " " + std::to_string(value); };
    const bool fm = slot.Kind == TSlotKind::Fm;
    const std::uint8_t note = NoteOfChannel(r);
    if (note > 127 || (c.ToneRange && note != 0 && (note < 15 || note > 110))) return field("Note", note);
    if (r.Level > 127) return field("Level", r.Level);
    if (r.Pan != 0 && r.Pan != 64 && r.Pan != 127) return field("Pan", r.Pan);
    // A 4-operator voice's program is the flush's to choose; another channel's is the
    // decoder's, none (255) until it chooses one.
    if (slot.VoiceCapture ? r.Program != 255 : (r.Program > 127 && (r.Program != 255 || c.ProgramAtOpen))) {
        return field("Program", r.Program);
    }
    if (r.Algorithm > (fm ? 7 : 3)) return field("Algorithm", r.Algorithm);
    if (r.Feedback > 7) return field("Feedback", r.Feedback);
    if (r.KeyCode > (fm ? 127 : 15)) return field("KeyCode", r.KeyCode);
    if (fm && r.KeyFraction > 63) return field("KeyFraction", r.KeyFraction);
    if (r.PsgVolume > 15) return field("PsgVolume", r.PsgVolume);
    for (std::size_t i = 0; i < r.Ops.size(); ++i) {
        const TOperatorState& o = r.Ops[i];
        const std::string op = "operator " + std::to_string(i) + " ";
        if (r.OpLevel[i] < 0 || r.OpLevel[i] > 128) return op + field("OpLevel", r.OpLevel[i]);
        if (o.AR > 31) return op + field("AR", o.AR);
        if (o.D1R > 31) return op + field("D1R", o.D1R);
        if (o.D2R > 31) return op + field("D2R", o.D2R);
        if (o.RR > 15) return op + field("RR", o.RR);
        if (o.D1L > 15) return op + field("D1L", o.D1L);
        if (o.TL > 127) return op + field("TL", o.TL);
        if (o.KS > 3) return op + field("KS", o.KS);
        if (o.MUL > 15) return op + field("MUL", o.MUL);
        if (o.DT1 > 15) return op + field("DT1", o.DT1);
        if (o.AMSEN > 1) return op + field("AMSEN", o.AMSEN);
    }
    // A pitch followed by bends only as heard, its note the nearest (halves up) within
    // 0..127, none below half a semitone above note 0 or without a pitch.
    if (!r.FollowPitch) return {};
    if (!asHeard) return "a pitch followed in the default reading";
    const std::int64_t nearest = r.Pitch == kNoPitch ? 0 : (std::int64_t{r.Pitch} + kPitchUnitsPerSemitone / 2) >> 20;
    if (note != std::clamp<std::int64_t>(nearest, 0, 127)) return field("Note", note) + " of " + field("Pitch", r.Pitch);
    return {};
}

// A case by its chip's name, in the messages of a failure.
void PrintTo(const RowCase& c, std::ostream* os) { *os << VgmChip(c.Id).Name; }

class ChipRows : public testing::TestWithParam<RowCase> {};

// The counts over all runs of a chip that show the runs reached what they check.
struct Reached {
    int sounding = 0;  // frame ends with a given channel sounding
    int hits = 0;      // drum hits
};

// One run: false at the first fault found (reported), so that one fault is not reported
// thousands of times.
bool PlayRun(const RowCase& c, const TChipRow& row, const Run& run, Reached& reached) {
    SCOPED_TRACE(Describe(run));
    std::mt19937 random(run.Seed);
    const std::vector<std::int8_t> channels = ChannelsOf(row, run, random);
    const std::vector<std::uint8_t> header = HeaderOf(run, random);
    // A clock of 1 Hz one run in four, four times the usual one in four.
    const std::uint32_t pick = random() % 4;
    const std::uint32_t fieldClock = pick == 0 ? 1 : pick == 1 ? 4 * c.Clock : c.Clock;
    const bool drums = !c.DrumKeys.empty() && random() % 4 != 0;

    ChipRecords records;
    TChipSetup setup;
    setup.Clock = row.DecoderClock(fieldClock, header);
    setup.Instance = static_cast<std::uint8_t>(run.Instance);
    setup.Variant = run.Variant;
    setup.Header = header;
    setup.Channels = channels;
    setup.Drums = drums ? &records.drums : nullptr;
    setup.AsHeard = run.AsHeard;
    setup.FromReset = run.FromReset;

    // The MIDI channels a write may reach, and the kind of slot on each.
    std::uint16_t given = 0;
    std::array<TSlot, kMidiChannels> slotOn{};
    const std::uint32_t unused = run.Variant ? c.UnusedVariantSlots : c.UnusedSlots;
    for (std::size_t s = 0; s < channels.size(); ++s) {
        if (channels[s] < 0 || (unused >> s & 1) != 0) continue;
        given = static_cast<std::uint16_t>(given | 1u << channels[s]);
        slotOn[static_cast<std::size_t>(channels[s])] = row.Slots[s];
    }
    const std::string channelList = [&] {
        std::string text = "channels";
        for (const std::int8_t ch : channels) {
            text += ' ';
            text += std::to_string(ch);
        }
        return text;
    }();
    SCOPED_TRACE(channelList + ", clock " + std::to_string(setup.Clock));

    setup.UnitMultiple = random() % 2 == 0;
    std::unique_ptr<TChipDecoder> decoder = row.Make(records.records, setup);
    std::uint16_t marked = 0;  // every mark since the decoder was made
    const auto onlyGiven = [&] {
        marked = static_cast<std::uint16_t>(marked | records.written);
        if ((marked & ~given) == 0) return true;
        ADD_FAILURE() << "marked channels " << std::hex << (marked & ~given) << " beyond the given " << given;
        return false;
    };
    // At a frame's end: the decoder's frame end, then every record as the flush finds it.
    const auto frameEnd = [&] {
        // The conversion ends the frame only of a decoder that keeps writes back or is
        // clocked by frames: another's FrameEnd must change nothing.
        const auto before = records.cur;
        const std::uint16_t marksBefore = records.written;
        FrameEnd(*decoder);
        if (!decoder->KeepsWrites() && !decoder->FrameClocked() && (records.cur != before || records.written != marksBefore)) {
            ADD_FAILURE() << "FrameEnd wrote records of a decoder that keeps no writes back";
            return false;
        }
        if (!onlyGiven()) return false;
        for (int ch = 0; ch < kMidiChannels; ++ch) {
            const TChannelState& r = records[ch];
            if ((given >> ch & 1) == 0) {
                if (r == TChannelState{}) continue;
                ADD_FAILURE() << "MIDI channel " << ch << ", not given, was written";
                return false;
            }
            if (const std::string fault = OutOfRange(c, slotOn[static_cast<std::size_t>(ch)], run.AsHeard, r); !fault.empty()) {
                ADD_FAILURE() << "MIDI channel " << ch << ": " << fault;
                return false;
            }
            if (NoteOfChannel(r) != 0 && !r.KeyOff && r.Level != 0) ++reached.sounding;
        }
        bool keys = true;
        records.drums.TakeHits([&](std::uint8_t key, std::uint8_t velocity) {
            ++reached.hits;
            if (key > 127 || std::find(c.DrumKeys.begin(), c.DrumKeys.end(), key) == c.DrumKeys.end() || velocity < 1 ||
                velocity > 127) {
                ADD_FAILURE() << "drum key " << int{key} << " at velocity " << int{velocity};
                keys = false;
            }
        });
        records.Flush();
        return keys;
    };
    if (!onlyGiven()) return false;

    constexpr int kSteps = 12000;
    for (int i = 0; i < kSteps; ++i) {
        const std::uint32_t kind = random() % 32;
        if (kind < 4) {
            if (!frameEnd()) return false;
            continue;
        }
        if (kind == 4) {
            // A sample fact as the VGM reader gives it: a seek into a bank, a read of it
            // into a register (mostly the YM2612's DAC), a stream start.
            TSampleEvent event;
            event.Kind = static_cast<TSampleEvent::TKind>(random() % 3);
            event.Bank = static_cast<std::uint8_t>(random() % 3);
            event.Port = static_cast<std::uint8_t>(random() % 2 == 0 ? 0 : random());
            event.Reg = static_cast<std::uint8_t>(random() % 2 == 0 ? 0x2A : random());
            event.Offset = random();
            event.Bytes = random() % 0x10000;
            decoder->Sample(event);
        } else if (kind < 12) {
            // Any register, any data, on any port.
            decoder->Write(static_cast<std::uint8_t>(random() % 256), static_cast<std::uint8_t>(random()),
                           static_cast<std::uint8_t>(random()));
        } else if (kind == 31) {
            // A run of writes to one port, as a reader hands a stretch of its buffer on.
            std::array<std::uint8_t, 3 * 8> bytes{};
            for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
            for (std::size_t w = 0; w < 8; ++w) bytes[3 * w + 1] = static_cast<std::uint8_t>(random() % c.Registers);
            decoder->WriteRun(TWriteRun{bytes.data(), 1 + random() % 8, 3, 1, 2, static_cast<std::uint8_t>(random() % c.Ports)});
        } else {
            decoder->Write(static_cast<std::uint8_t>(random() % c.Ports), static_cast<std::uint8_t>(random() % c.Registers),
                           static_cast<std::uint8_t>(random()));
        }
        if (!onlyGiven()) return false;
    }
    return frameEnd();
}

TEST_P(ChipRows, RandomWritesKeepToTheirChannelsAndRanges) {
    const RowCase& c = GetParam();
    const TChipRow* row = FindChip(c.Id);
    ASSERT_NE(row, nullptr);
    Reached reached;
    std::uint32_t seed = 1000 * static_cast<std::uint32_t>(c.Id);
    for (const int instance : {0, 1}) {
        for (const bool asHeard : {false, true}) {
            for (const bool fromReset : {false, true}) {
                for (const bool variant : {false, true}) {
                    for (const bool byParts : {false, true}) {
                        if (!PlayRun(c, *row, {instance, asHeard, fromReset, variant, byParts, ++seed}, reached)) return;
                    }
                }
            }
        }
    }
    // The runs sounded notes, and the chips that play drums hit some.
    EXPECT_GT(reached.sounding, 0);
    if (row->PlaysDrums) {
        EXPECT_GT(reached.hits, 0);
    }
}

std::string RowName(const testing::TestParamInfo<RowCase>& info) {
    std::string name;
    for (const char* p = VgmChip(info.param.Id).Name; *p != '\0'; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)) != 0) name += *p;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ChipRows, testing::ValuesIn(kCases), RowName);

TEST(ChipRows, EveryRowOfTheTableHasACase) {
    // A chip added to the table is checked here too; a case plays drums exactly when its
    // row is given them.
    ASSERT_EQ(ChipTable().size(), kCases.size());
    for (const TChipRow& row : ChipTable()) {
        SCOPED_TRACE(row.Name());
        const auto c = std::find_if(kCases.begin(), kCases.end(), [&](const RowCase& k) { return k.Id == row.Id; });
        ASSERT_NE(c, kCases.end());
        EXPECT_EQ(!c->DrumKeys.empty(), row.PlaysDrums);
        EXPECT_LT(std::max(c->UnusedSlots, c->UnusedVariantSlots), 1u << row.Slots.size());
    }
}

}  // namespace
}  // namespace regmidi::test
