// The record walk keeps operator registers undecoded until a flush, a key code or a
// connection write reads them. Its outputs and channel records must be exactly those
// of applying every record at once through the public decoder calls.
#include <gtest/gtest.h>

#include <random>

#include "RglChips.h"
#include "TestSupport.h"
#include "engine/Outputs.h"
#include "bench/LogGenerator.h"

namespace regmidi::test {
namespace {

struct Outcome {
    Bytes midi;
    Bytes bank;
    std::array<TChannelState, TClockEvent::kChannels> cur;
    std::array<TChannelState, TClockEvent::kChannels> prev;
    std::uint8_t voices = 0;
};

// Calls fm(reg, data), psg(reg, data) and wait(frames) for the records of a log in
// order, as the walk reads them (PSG records of other devices skipped).
template <typename Fm, typename Psg, typename Wait>
void ForEachRecord(const Bytes& log, Fm fm, Psg psg, Wait wait) {
    for (std::size_t pos = 256; log.size() - pos >= 2;) {
        const std::uint8_t first = log[pos], kind = log[pos + 1];
        if (kind == 0) {
            wait(first);
        } else if (kind == 2) {
            if (log.size() - pos < 4) break;
            if (log[pos + 3] == 3) psg(first, log[pos + 2]);
            pos += 2;
        } else if (kind != 3) {
            fm(kind, first);
        }
        pos += 2;
    }
}

void StartClock(RglChips& chips, const Settings& s) {
    TConversionSettings settings;
    settings.BarDelta = s.BarDelta;
    settings.PanOutput = s.PanOutput;
    settings.IgnoreSoftEnvelope = s.IgnoreSoftEnvelope;
    chips.Start(settings, s.ExtraMode);
}

// The MIDI file and bank of a clock completed, as a conversion writes them.
void Commit(TClockEvent& clock, const std::string& midiFileName) {
    clock.Complete();
    CommitFiles(clock.Midi, clock.Voices.Bank, clock.ExtraMode(), midiFileName);
}

Outcome ByConvert(const Bytes& log, const Settings& s) {
    Outcome o;
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, s, dir);
    WriteBytes(dir.File("song.rgl"), log);
    EXPECT_TRUE(format.Convert(dir.File("song.rgl")));
    o.midi = ReadFile(dir.File("song.mid"));
    if (s.ExtraMode) o.bank = ReadFile(dir.File("song.vm3"));
    o.cur = format.Clock.Cur;
    o.prev = format.Clock.Prev;
    o.voices = format.Clock.Voices.Count;
    return o;
}

// Every record applied as it is read, through WriteFmRegister and WritePsgRegister, and
// every frame ended by a flush of all channels.
Outcome RecordByRecord(const Bytes& log, const Settings& s) {
    Outcome o;
    ScratchDir dir;
    RglChips format;
    TClockEvent& clock = format.Clock;
    StartClock(format, s);
    ForEachRecord(
        log, [&](std::uint8_t reg, std::uint8_t data) { format.WriteFmRegister(reg, data); },
        [&](std::uint8_t reg, std::uint8_t data) { format.WritePsgRegister(reg, data); },
        [&](std::uint8_t frames) {
            clock.Flush();
            clock.AdvanceFrames(frames);
        });
    Commit(clock, dir.File("song.mid"));
    o.midi = ReadFile(dir.File("song.mid"));
    if (s.ExtraMode) o.bank = ReadFile(dir.File("song.vm3"));
    o.cur = clock.Cur;
    o.prev = clock.Prev;
    o.voices = clock.Voices.Count;
    return o;
}

// The outcome of the walk, after checking it against applying every record.
Outcome ExpectSameOutcome(const Bytes& log, const Settings& s) {
    const Outcome walked = ByConvert(log, s);
    const Outcome applied = RecordByRecord(log, s);
    EXPECT_EQ(walked.midi, applied.midi);
    EXPECT_EQ(walked.bank, applied.bank);
    EXPECT_EQ(walked.voices, applied.voices);
    for (std::size_t ch = 0; ch < walked.cur.size(); ++ch) {
        EXPECT_TRUE(walked.cur[ch] == applied.cur[ch]) << "Cur of channel " << ch;
        EXPECT_TRUE(walked.prev[ch] == applied.prev[ch]) << "Prev of channel " << ch;
    }
    return walked;
}

// Random records over every FM register, the PSG registers and waits, the orders that
// matter frequent: multiples and key fractions next to key codes, total levels on both
// sides of connection writes.
Bytes RandomLog(std::uint32_t seed, std::size_t records) {
    std::mt19937 rng(seed);
    RglWriter log;
    auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    auto channelReg = [&](int base) { return static_cast<std::uint8_t>(base + static_cast<int>(rng() % 8)); };
    auto slotReg = [&](int base) { return static_cast<std::uint8_t>(base + static_cast<int>(rng() % 32)); };
    for (std::size_t i = 0; i < records; ++i) {
        switch (rng() % 12) {
            case 0: log.Wait(static_cast<std::uint8_t>(rng() % 3)); break;
            case 1: log.Fm(0x08, byte()); break;
            case 2: log.Fm(channelReg(0x20), byte()); break;
            case 3: log.Fm(channelReg(0x28), byte()); break;
            case 4: log.Fm(channelReg(0x30), byte()); break;
            case 5: log.Fm(slotReg(0x40), byte()); break;
            case 6:
            case 7: log.Fm(slotReg(0x60), byte()); break;
            case 8: log.Fm(static_cast<std::uint8_t>(0x80 + rng() % 0x80), byte()); break;
            case 9: log.Fm(byte(), byte()); break;  // any register, records 0, 2 and 3 included
            case 10: log.Psg(static_cast<std::uint8_t>(rng() % 12), byte(), rng() % 8 == 0 ? 1 : 3); break;
            default: log.Fm(static_cast<std::uint8_t>(0x38 + rng() % 8), byte()); break;  // ignored
        }
    }
    return log.Bytes();
}

TEST(RecordWalk, MatchesRecordByRecordOnRandomLogs) {
    const struct {
        std::uint32_t seed;
        Settings settings;
    } cases[] = {
        {1, {}},
        {2, {.PanOutput = false, .IgnoreSoftEnvelope = true}},
        {3, {.BarDelta = 41, .ExtraMode = true}},
        {4, {.IgnoreSoftEnvelope = true, .ExtraMode = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        ExpectSameOutcome(RandomLog(c.seed, 20000), c.settings);
    }
}

// Frames in which every channel stays unwritten for random stretches and, when written,
// takes a few records of its own registers: a new value, the value the register already
// holds, or a new value and the old one back within the frame. Mixer writes reach the
// three PSG channels whatever they were doing, and put them in noise-only mode often, so
// that amplitude rises restart noise hits; some frames end without advancing the clock.
Bytes IdleStretchLog(std::uint32_t seed, int frames) {
    std::mt19937 rng(seed);
    RglWriter log;
    std::array<std::uint8_t, 256> fm{};   // data last written, by FM register
    std::array<std::uint8_t, 8> key{};    // data of register 0x08 last written, by FM channel
    std::array<std::uint8_t, 11> psg{};   // data last written, by PSG register
    std::array<int, 11> idle{};           // frames that FM channel 0..7 / PSG channel 8..10 stays unwritten
    // The register, its data last written and a new value for it.
    struct Write {
        std::uint8_t reg, old, value;
    };
    auto fmChoice = [&](int ch) -> Write {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (rng() % 6) {
            case 0: {
                static constexpr std::uint8_t kKeys[4] = {0x00, 0x78, 0x08, 0x80};
                return {0x08, key[c], static_cast<std::uint8_t>(kKeys[rng() % 4] | c)};
            }
            case 1: return {static_cast<std::uint8_t>(0x20 + c), fm[0x20 + c], static_cast<std::uint8_t>(rng())};
            case 2: return {static_cast<std::uint8_t>(0x28 + c), fm[0x28 + c], static_cast<std::uint8_t>(0x10 + rng() % 0x60)};
            case 3: return {static_cast<std::uint8_t>(0x30 + c), fm[0x30 + c], static_cast<std::uint8_t>(rng())};
            default: {
                const auto reg = static_cast<std::uint8_t>(0x40 + 8 * (rng() % 24) + c);
                return {reg, fm[reg], static_cast<std::uint8_t>(rng())};
            }
        }
    };
    auto psgChoice = [&](int ch) -> Write {
        const auto fine = static_cast<std::uint8_t>(2 * ch), amplitude = static_cast<std::uint8_t>(8 + ch);
        switch (rng() % 3) {
            case 0: return {fine, psg[fine], static_cast<std::uint8_t>(rng())};
            case 1: return {static_cast<std::uint8_t>(fine + 1), psg[fine + 1], static_cast<std::uint8_t>(rng() % 16)};
            default: return {amplitude, psg[amplitude], static_cast<std::uint8_t>(rng() % 32)};  // bit 4 ignored
        }
    };
    auto put = [&](int ch, std::uint8_t reg, std::uint8_t data) {
        if (ch >= 8) {
            log.Psg(reg, data);
            psg[reg] = data;
        } else if (reg == 0x08) {
            log.Fm(reg, data);
            key[static_cast<std::size_t>(ch)] = data;
        } else {
            log.Fm(reg, data);
            fm[reg] = data;
        }
    };
    for (int frame = 0; frame < frames; ++frame) {
        for (int ch = 0; ch < 11; ++ch) {
            int& rest = idle[static_cast<std::size_t>(ch)];
            if (rest > 0) {
                --rest;
                continue;
            }
            if (rng() % 3 == 0) {
                rest = static_cast<int>(rng() % 60);
                continue;
            }
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
                const Write w = ch < 8 ? fmChoice(ch) : psgChoice(ch - 8);
                switch (rng() % 4) {
                    case 0: put(ch, w.reg, w.old); break;  // the value it already has
                    case 1: put(ch, w.reg, w.value); put(ch, w.reg, w.old); break;  // changed and changed back
                    default: put(ch, w.reg, w.value); break;
                }
            }
        }
        if (rng() % 10 == 0) {
            // All noise only, all tone only, all off, or anything.
            static constexpr std::uint8_t kMixers[4] = {0x07, 0x38, 0x3F, 0x00};
            const std::size_t m = rng() % 5;
            log.Psg(7, m < 4 ? kMixers[m] : static_cast<std::uint8_t>(rng()));
        }
        log.Wait(rng() % 4 == 0 ? 0 : 1);
    }
    return log.Bytes();
}

TEST(RecordWalk, MatchesRecordByRecordWithChannelsIdleForStretches) {
    const struct {
        std::uint32_t seed;
        Settings settings;
    } cases[] = {
        {11, {}},
        {12, {.PanOutput = false, .IgnoreSoftEnvelope = true}},
        {13, {.BarDelta = 41, .ExtraMode = true}},
        {14, {.IgnoreSoftEnvelope = true, .ExtraMode = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        const Outcome o = ExpectSameOutcome(IdleStretchLog(c.seed, 6000), c.settings);
        // In extra mode the bank fills up while channels idle.
        if (c.settings.ExtraMode) {
            EXPECT_EQ(o.voices, 126);
        }
    }
}

// After the end of a frame every channel is as a flush leaves it: flushing all of them
// again sends nothing and changes no record, whichever channels the frame wrote.
TEST(RecordWalk, AFlushAfterTheEndOfAFrameFindsNothingLeft) {
    for (const Settings& s : {Settings{}, Settings{.IgnoreSoftEnvelope = true, .ExtraMode = true}}) {
        RglChips format;
        TClockEvent& clock = format.Clock;
        StartClock(format, s);
        int frame = 0;
        ForEachRecord(
            IdleStretchLog(21, 3000), [&](std::uint8_t reg, std::uint8_t data) { format.Write(TChipId::Ym2151, reg, data); },
            [&](std::uint8_t reg, std::uint8_t data) { format.Write(TChipId::Ay8910, reg, data); },
            [&](std::uint8_t frames) {
                format.EndFrame(frames);
                const auto cur = clock.Cur;
                const auto prev = clock.Prev;
                const std::int64_t events = clock.Midi.EventCount();
                clock.Flush();
                ASSERT_EQ(clock.Midi.EventCount(), events) << "frame " << frame;
                ASSERT_TRUE(clock.Cur == cur && clock.Prev == prev) << "frame " << frame;
                ++frame;
            });
    }
}

TEST(RecordWalk, MatchesRecordByRecordOnABusyLog) {
    Bytes log;
    bench::LogGenerator().Generate(log, 200000);
    ExpectSameOutcome(log, {});
    ExpectSameOutcome(log, {.ExtraMode = true});
}

// A log longer than the pieces it is read in, its PSG records at offsets 2 modulo 4 so
// that a boundary of pieces at a multiple of 4 falls inside one; then a record cut
// short at the very end.
TEST(RecordWalk, RecordsAcrossTheReadPieces) {
    RglWriter log;
    log.Fm(0x14, 0x00);  // from here PSG records start at offsets 2 modulo 4
    for (int k = 0; k < 300000; ++k) {
        if (k % 10 == 9) {
            log.Wait().Wait(0);  // four bytes, the alignment kept
        } else {
            log.Psg(static_cast<std::uint8_t>(k % 11), static_cast<std::uint8_t>(k * 7));
        }
    }
    Bytes bytes = log.Bytes();
    ExpectSameOutcome(bytes, {});
    bytes.insert(bytes.end(), {0x08, 2, 0x0F});
    ExpectSameOutcome(bytes, {});
}

// Within one frame: the key code reads the multiple and key fraction written before it,
// not after; the connection leaves the level its total levels gave, until the next one.
TEST(RecordWalk, OrderWithinAFrameCounts) {
    RglWriter log;
    log.Fm(0x20, 0xC7).Fm(0x08, 0x78);
    for (std::uint8_t reg : {0x60, 0x68, 0x70, 0x78}) log.Fm(reg, 0x10);
    for (std::uint8_t reg : {0x40, 0x48, 0x50, 0x58}) log.Fm(reg, 0x02);
    log.Fm(0x30, 0xFC).Fm(0x28, 0x4A).Fm(0x40, 0x01).Fm(0x30, 0x00).Wait();
    log.Fm(0x70, 0x30).Fm(0x20, 0xC4).Wait();
    log.Fm(0x20, 0xC7).Fm(0x78, 0x20).Fm(0x20, 0xC5).Wait();
    log.Fm(0x48, 0x03).Fm(0x28, 0x3C).Fm(0x48, 0x01).Wait();
    ExpectSameOutcome(log.Bytes(), {});
    ExpectSameOutcome(log.Bytes(), {.ExtraMode = true});
}

}  // namespace
}  // namespace regmidi::test
