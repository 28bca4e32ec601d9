// The record walk keeps operator registers undecoded until a flush, a key code or a
// connection write reads them. Its outputs and channel records must be exactly those
// of applying every record at once through the public decoder calls.
#include <gtest/gtest.h>

#include <random>

#include "TestSupport.h"
#include "bench/LogGenerator.h"

namespace regmidi::test {
namespace {

struct Outcome {
    Bytes midi;
    Bytes bank;
    std::array<TChannelState, TClockEvent::kChannels> cur;
    std::array<TChannelState, TClockEvent::kChannels> prev;
};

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
    return o;
}

// Every record applied as it is read, through WriteFmRegister and WritePsgRegister.
Outcome RecordByRecord(const Bytes& log, const Settings& s) {
    Outcome o;
    ScratchDir dir;
    TrglFormat format;
    TClockEvent& clock = format.Clock;
    clock.BarDelta = s.BarDelta;
    clock.Reset();
    clock.PanOutput = s.PanOutput;
    clock.IgnoreSoftEnvelope = s.IgnoreSoftEnvelope;
    clock.ExtraMode = s.ExtraMode;
    for (std::size_t pos = 256; log.size() - pos >= 2;) {
        const std::uint8_t first = log[pos], kind = log[pos + 1];
        if (kind == 0) {
            clock.Flush();
            clock.AdvanceFrames(first);
        } else if (kind == 2) {
            if (log.size() - pos < 4) break;
            if (log[pos + 3] == 3) format.WritePsgRegister(first, log[pos + 2]);
            pos += 2;
        } else if (kind != 3) {
            format.WriteFmRegister(kind, first);
        }
        pos += 2;
    }
    clock.Finish(dir.File("song.mid"));
    o.midi = ReadFile(dir.File("song.mid"));
    if (s.ExtraMode) o.bank = ReadFile(dir.File("song.vm3"));
    o.cur = clock.Cur;
    o.prev = clock.Prev;
    return o;
}

void ExpectSameOutcome(const Bytes& log, const Settings& s) {
    const Outcome walked = ByConvert(log, s);
    const Outcome applied = RecordByRecord(log, s);
    EXPECT_EQ(walked.midi, applied.midi);
    EXPECT_EQ(walked.bank, applied.bank);
    for (std::size_t ch = 0; ch < walked.cur.size(); ++ch) {
        EXPECT_TRUE(walked.cur[ch] == applied.cur[ch]) << "Cur of channel " << ch;
        EXPECT_TRUE(walked.prev[ch] == applied.prev[ch]) << "Prev of channel " << ch;
    }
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
