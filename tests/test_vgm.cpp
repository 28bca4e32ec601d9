// The VGM input. The reader's commands, frames, chips and loop are checked over a sink
// that records its calls; whole conversions of VGM and VGZ files for the pitch at the
// chips' clocks, the tag, damaged files, and the MIDI file of the register log that
// holds the same writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

#include "TestSupport.h"
#include "engine/ChipTable.h"
#include "engine/PitchTables.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/Ym2151.h"
#include "engine/VgmReader.h"
#include "examples/VgmWriter.h"
#include "platform/ByteSource.h"
#include "platform/GzipSource.h"
#include "platform/Platform.h"

namespace regmidi::test {
namespace {

// ---------------------------------------------------------------------------------
// The reader over a recording sink.

// One call of the reader to its sink.
struct Call {
    char kind;  // 'F' FmWrite, 'P' PsgWrite, 'E' EndFrame
    int a;      // register, or frames
    int b;      // data
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    char text[32];
    if (c.kind == 'E') {
        std::snprintf(text, sizeof text, "E(%d)", c.a);
    } else {
        std::snprintf(text, sizeof text, "%c(%02X,%02X)", c.kind, c.a, c.b);
    }
    return os << text;
}

Call F(int reg, int data) { return {'F', reg, data}; }
Call P(int reg, int data) { return {'P', reg, data}; }
Call E(int frames) { return {'E', frames, 0}; }

// The writes of the YM2151 and the AY-3-8910 that play (the first of each kind, when the
// channel table gives them their channels), as the conversion hands them to their
// decoders, and the frame ends.
struct RecordingSink {
    std::vector<Call> calls;
    bool fm = true, psg = true;
    void Write(TChipId chip, std::uint8_t instance, std::uint8_t, std::uint8_t reg, std::uint8_t data) {
        if (instance != 0) return;
        if (chip == TChipId::Ym2151 && fm) calls.push_back(F(reg, data));
        if (chip == TChipId::Ay8910 && psg) calls.push_back(P(reg, data));
    }
    void EndFrame(std::uint8_t frames) { calls.push_back(E(frames)); }
};
static_assert(RegisterSink<RecordingSink>);

struct Walked {
    std::vector<Call> calls;
    std::string notice;
};

// Appends a call, a frame end to a run of them as one E of their sum: a second flush
// with nothing written since sends nothing, so only the sum of a run counts.
void Append(std::vector<Call>& calls, const Call& c) {
    if (c.kind == 'E' && !calls.empty() && calls.back().kind == 'E') {
        calls.back().a += c.a;
    } else {
        calls.push_back(c);
    }
}

// The calls of a walk over the source, runs of frame ends summed. The walk must end
// with EndFrame(0).
Walked WalkSource(TByteSource& source, unsigned loops) {
    TVgmReader reader(source, "song.vgm");
    reader.Open();
    RecordingSink sink;
    const TChannelAssignment a = AssignChannels(reader.Header().Clocks());
    sink.fm = a.Player[0] == TChipId::Ym2151;
    sink.psg = a.Player[1] == TChipId::Ay8910;
    reader.Walk(sink, loops);
    EXPECT_FALSE(sink.calls.empty());
    if (!sink.calls.empty()) {
        EXPECT_EQ(sink.calls.back(), E(0)) << "the last frame is not ended by EndFrame(0)";
    }
    Walked walked{{}, reader.StopNotice()};
    for (const Call& c : sink.calls) Append(walked.calls, c);
    return walked;
}

Walked WalkFile(const Bytes& file, unsigned loops = 0) {
    TMemorySource source(file);
    return WalkSource(source, loops);
}

// Both chips at the clocks of the register log's constants.
VgmWriter Song() {
    VgmWriter v;
    v.Ym2151(4000000).Ay8910(1996800);
    return v;
}

// The length of a command from its first byte, by the format's table; 0 for a byte the
// stream cannot be followed past. A data block (0x67) is 7 bytes before its payload.
std::size_t CommandLength(std::uint8_t b, std::uint32_t version) {
    if (b == 0x54 || b == 0xA4 || b == 0xA0 || b == 0x61) return 3;
    if (b == 0x62 || b == 0x63 || b == 0x66 || (b >= 0x70 && b <= 0x8F)) return 1;
    if (b == 0x67) return 7;
    if (b == 0x68) return 12;
    if (b == 0x90 || b == 0x91 || b == 0x95) return 5;
    if (b == 0x92) return 6;
    if (b == 0x93) return 11;
    if (b == 0x94) return 2;
    if ((b >= 0x30 && b <= 0x3F) || b == 0x4F || b == 0x50) return 2;
    if (b >= 0x40 && b <= 0x4E) return version >= 0x160 ? 3 : 2;
    if ((b >= 0x51 && b <= 0x5F) || (b >= 0xA1 && b <= 0xBF)) return 3;
    if (b >= 0xC0 && b <= 0xDF) return 4;
    if (b >= 0xE0) return 5;
    return 0;
}

// The commands that reach no sink call: writes to other chips and to the second
// YM2151, stream and PCM commands.
bool IsSkippedCommand(std::uint8_t b, std::uint32_t version) {
    const bool acts = b == 0x54 || b == 0xA0 || (b >= 0x61 && b <= 0x63) || b == 0x66 || b == 0x67 ||
                      (b >= 0x70 && b <= 0x8F);
    return !acts && CommandLength(b, version) > 0;
}

// A skipped command whole, its operands 0 (but 0x68's first, 0x66).
Bytes SkippedCommandBytes(std::uint8_t b, std::uint32_t version) {
    Bytes c(CommandLength(b, version), 0);
    c[0] = b;
    if (b == 0x68) c[1] = 0x66;
    return c;
}

// A skipped command of a version 1.71 file, its command byte and operands from byte()
// (0x68's second byte kept 0x66).
template <class Byte>
Bytes RandomSkippedCommand(Byte byte) {
    std::uint8_t command;
    do {
        command = byte();
    } while (!IsSkippedCommand(command, 0x171));
    Bytes c = SkippedCommandBytes(command, 0x171);
    for (std::size_t k = command == 0x68 ? 2 : 1; k < c.size(); ++k) c[k] = byte();
    return c;
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string s;
    char text[4];
    for (auto b : bytes) {
        std::snprintf(text, sizeof text, "%02X ", b);
        s += text;
    }
    return s;
}

TEST(VgmWalk, EveryCommandIsSkippedByItsLength) {
    // After each skipped command a YM2151 write that must arrive: one skipped short
    // would read a zero operand as a command that cannot be followed, one skipped long
    // would swallow the write.
    for (const std::uint32_t version : {0x100u, 0x101u, 0x150u, 0x159u, 0x160u, 0x171u}) {
        SCOPED_TRACE(version);
        VgmWriter vgm(version);
        if (version <= 0x101) {
            vgm.Ym2413(4000000);
        } else {
            vgm.Ym2151(4000000);
        }
        std::vector<Call> expected;
        for (int b = 0; b < 256; ++b) {
            const auto command = static_cast<std::uint8_t>(b);
            if (!IsSkippedCommand(command, version)) continue;
            vgm.Raw(SkippedCommandBytes(command, version)).Fm(0x01, command);
            expected.push_back(F(0x01, command));
        }
        // Data blocks: the payload looks like commands; the size's bit 31 is not size.
        const Bytes payload{0x54, 0x01, 0xEE, 0x62, 0x00};
        vgm.DataBlock(0x00, payload).Fm(0x02, 0x67);
        vgm.DataBlock(0xC0, payload, 0x80000000u).Fm(0x02, 0x80);
        expected.insert(expected.end(), {F(0x02, 0x67), F(0x02, 0x80), E(0)});
        vgm.End();
        const Walked walked = WalkFile(vgm.Bytes());
        EXPECT_EQ(walked.calls, expected);
        EXPECT_EQ(walked.notice, "");
    }
}

TEST(VgmWalk, FramesEndAtEachMultipleOf735Samples) {
    struct Case {
        const char* name;
        VgmWriter vgm;
        std::vector<Call> expected;  // runs of frame ends summed
    };
    const auto repeated = [](VgmWriter v, int times, auto command) {
        for (int i = 0; i < times; ++i) command(v);
        return v;
    };
    const Case cases[] = {
        {"734 samples, then 1", Song().Fm(1, 1).WaitWord(734).Fm(1, 2).WaitWord(1).Fm(1, 3).End(),
         {F(1, 1), F(1, 2), E(1), F(1, 3), E(0)}},
        {"735 samples", Song().Fm(1, 1).WaitWord(735).Fm(1, 2).End(), {F(1, 1), E(1), F(1, 2), E(0)}},
        {"736 samples carry one into the next frame", Song().Fm(1, 1).WaitWord(736).Fm(1, 2).WaitWord(734).Fm(1, 3).End(),
         {F(1, 1), E(1), F(1, 2), E(1), F(1, 3), E(0)}},
        {"0x62 twice", Song().Fm(1, 1).WaitNtsc().WaitNtsc().Fm(1, 2).End(), {F(1, 1), E(2), F(1, 2), E(0)}},
        {"five 0x63 are six frames",
         Song().Fm(1, 1).WaitPal().Fm(1, 2).WaitPal().Fm(1, 3).WaitPal().Fm(1, 4).WaitPal().Fm(1, 5).WaitPal().Fm(1, 6).End(),
         {F(1, 1), E(1), F(1, 2), E(1), F(1, 3), E(1), F(1, 4), E(1), F(1, 5), E(2), F(1, 6), E(0)}},
        {"0x70-0x7F wait 1 to 16 samples",
         repeated(Song().Fm(1, 1), 45, [](VgmWriter& v) { v.WaitShort(16); }).Fm(1, 2).WaitShort(15).Fm(1, 3)
             .WaitWord(734).Fm(1, 4).WaitShort(1).Fm(1, 5).End(),
         {F(1, 1), F(1, 2), E(1), F(1, 3), F(1, 4), E(1), F(1, 5), E(0)}},
        {"0x80-0x8F wait 0 to 15 samples",
         repeated(Song().Fm(1, 1), 49, [](VgmWriter& v) { v.SampleWait(15); }).Fm(1, 2).WaitWord(734).SampleWait(0)
             .Fm(1, 3).SampleWait(1).Fm(1, 4).End(),
         {F(1, 1), E(1), F(1, 2), F(1, 3), E(1), F(1, 4), E(0)}},
        {"0x61 of 0 samples", Song().Fm(1, 1).WaitWord(0).Fm(1, 2).End(), {F(1, 1), F(1, 2), E(0)}},
        {"255 frames and a sample in three waits",
         Song().Fm(1, 1).WaitWord(65535).WaitWord(65535).WaitWord(56356).Fm(1, 2).WaitWord(734).Fm(1, 3).End(),
         {F(1, 1), E(255), F(1, 2), E(1), F(1, 3), E(0)}},
        {"600 frames of 0x62", Song().Fm(1, 1).WaitFrames(600).Fm(1, 2).End(), {F(1, 1), E(600), F(1, 2), E(0)}},
        {"waits after the last write", Song().Fm(1, 1).WaitWord(1500).End(), {F(1, 1), E(2)}},
        {"nothing but the end", Song().End(), {E(0)}},
        {"writes in file order within a frame",
         Song().Fm(0x20, 0xC7).Psg(7, 0x38).Fm(0x28, 0x4A).Psg(0, 0xFE).WaitNtsc().Psg(8, 15).Fm(0x08, 0x78).End(),
         {F(0x20, 0xC7), P(7, 0x38), F(0x28, 0x4A), P(0, 0xFE), E(1), P(8, 15), F(0x08, 0x78), E(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Walked walked = WalkFile(c.vgm.Bytes());
        EXPECT_EQ(walked.calls, c.expected);
        EXPECT_EQ(walked.notice, "");
    }
}

TEST(VgmWalk, Bit7OfAKeyOnWriteIsIgnored) {
    // Drivers write 0xF8 to key all four slots of channel 0 on: the walk hands the byte
    // on as it is, and the YM2151 decoder of a VGM reads the key register without bit 7,
    // as the chip does, where a register log's takes it to release every slot.
    VgmWriter vgm = Song();
    std::vector<Call> expected;
    for (int data = 0; data < 256; ++data) {
        vgm.Fm(0x08, static_cast<std::uint8_t>(data));
        expected.push_back(F(0x08, data));
    }
    vgm.Fm(0x09, 0xF8).Fm(0x28, 0xCA).Fm(0x88, 0x80).Psg(0x08, 0x9F).Fm2(0x08, 0xF8).End();
    expected.insert(expected.end(), {F(0x09, 0xF8), F(0x28, 0xCA), F(0x88, 0x80), P(0x08, 0x9F), E(0)});
    EXPECT_EQ(WalkFile(vgm.Bytes()).calls, expected);
    for (const bool vgmChip : {true, false}) {
        std::array<TChannelState, kMidiChannels> cur{};
        std::uint16_t written = 0;
        TYm2151Decoder ym2151({cur, written});
        const std::array<std::int8_t, 8> channels{0, 1, 2, 3, 4, 5, 6, 7};
        TChipSetup setup;
        setup.Channels = channels;
        ym2151.Open(setup, kRglFmPitchBase, false, vgmChip);
        for (int data = 0; data < 256; ++data) {
            ym2151.Write(0, 0x08, static_cast<std::uint8_t>(data));
            const TChannelState& c = cur[static_cast<std::size_t>(data & 7)];
            const bool keyed = (data >> 3 & 15) != 0 && (vgmChip || data < 0x80);
            EXPECT_EQ(c.KeyOff, !keyed) << std::hex << data << (vgmChip ? " VGM" : " log");
        }
    }
}

TEST(VgmWalk, AbsentChipsAndSecondChipsAreDropped) {
    struct Case {
        const char* name;
        VgmWriter header;
        std::vector<Call> expected;
    };
    const Case cases[] = {
        {"both chips", Song(), {F(0x20, 1), P(7, 3), E(0)}},
        {"two of each", VgmWriter().Ym2151(0x40000000u | 4000000).Ay8910(0x40000000u | 1996800), {F(0x20, 1), P(7, 3), E(0)}},
        {"no YM2151", VgmWriter().Ay8910(1996800), {P(7, 3), E(0)}},
        {"a YM2151 clock of the variant flag only", VgmWriter().Ym2151(0x80000000u).Ay8910(1996800), {P(7, 3), E(0)}},
        {"no AY-3-8910", VgmWriter().Ym2151(4000000), {F(0x20, 1), E(0)}},
        {"1.51, the AY clock past the data", VgmWriter(0x151).Ym2151(4000000).Ay8910(1996800).DataStart(0x40),
         {F(0x20, 1), E(0)}},
        {"1.01, the YM2151 at the YM2413's clock", VgmWriter(0x101).Ym2413(3579545), {F(0x20, 1), E(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VgmWriter vgm = c.header;
        vgm.Fm(0x20, 1).Fm2(0x20, 2).Psg(7, 3).Psg2(7, 4).End();
        EXPECT_EQ(WalkFile(vgm.Bytes()).calls, c.expected);
    }
}

TEST(VgmWalk, EachLoopPlaysTheLoopSectionOnceMore) {
    // 500 samples before the loop and 500 in it: the sample count runs on across the
    // return, so the passes end at 1000, 1500, 2000 and 2500 samples (frames 1, 2, 2, 3).
    const VgmWriter song = Song().Fm(1, 1).WaitWord(500).LoopHere().Fm(1, 2).WaitWord(500).Psg(8, 15).End();
    const std::vector<Call> once{F(1, 1), F(1, 2), E(1), P(8, 15), E(0)};
    const std::vector<std::pair<unsigned, std::vector<Call>>> cases{
        {0, once},
        {1, {F(1, 1), F(1, 2), E(1), P(8, 15), F(1, 2), E(1), P(8, 15), E(0)}},
        {2, {F(1, 1), F(1, 2), E(1), P(8, 15), F(1, 2), E(1), P(8, 15), F(1, 2), P(8, 15), E(0)}},
        {3, {F(1, 1), F(1, 2), E(1), P(8, 15), F(1, 2), E(1), P(8, 15), F(1, 2), P(8, 15), F(1, 2), E(1), P(8, 15), E(0)}},
    };
    for (const auto& [loops, expected] : cases) {
        SCOPED_TRACE(loops);
        EXPECT_EQ(WalkFile(song.Bytes(), loops).calls, expected);
    }
    // A loop offset that does not land in the data is no loop.
    const std::pair<const char*, VgmWriter> outside[] = {
        {"no loop", Song().Fm(1, 1).WaitWord(500).Fm(1, 2).WaitWord(500).Psg(8, 15).End()},
        {"past the end", VgmWriter(song).Field32(0x1C, 0x10000)},
        {"in the header", VgmWriter(song).Field32(0x1C, 0x10)},
        {"after the end of the data", VgmWriter(song).Fm(1, 9).Field32(0x1C, 0x100 + 16 - 0x1C)},
    };
    for (const auto& [name, vgm] : outside) {
        SCOPED_TRACE(name);
        const Walked walked = WalkFile(vgm.Bytes(), 2);
        EXPECT_EQ(walked.calls, once);
        EXPECT_EQ(walked.notice, "");
    }
}

// The notice names the command's offset, in decimal or in hexadecimal.
bool MentionsPosition(const std::string& notice, std::uint64_t position) {
    char lower[24], upper[24];
    std::snprintf(lower, sizeof lower, "%llx", static_cast<unsigned long long>(position));
    std::snprintf(upper, sizeof upper, "%llX", static_cast<unsigned long long>(position));
    for (const std::string& form : {std::to_string(position), std::string(lower), std::string(upper)}) {
        if (notice.find(form) != std::string::npos) return true;
    }
    return false;
}

TEST(VgmWalk, StopsWhereTheDataCannotBeFollowed) {
    // Each trouble at 0x103, after one write; what follows it is never played.
    const VgmWriter head = Song().Fm(0x20, 1);
    std::vector<Bytes> troubles;
    for (int b = 0; b < 256; ++b) {
        const auto command = static_cast<std::uint8_t>(b);
        const std::size_t length = CommandLength(command, 0x171);
        if (length == 0) {
            troubles.push_back({command});  // no known length
            continue;
        }
        if (command == 0x67) continue;
        const Bytes whole = command == 0x54 || command == 0xA0 || command == 0x61 ? Bytes{command, 0x20, 0x05}
                                                                                  : SkippedCommandBytes(command, 0x171);
        for (std::size_t cut = 1; cut < length; ++cut) troubles.push_back(Bytes(whole.begin(), whole.begin() + cut));
    }
    const Bytes block{0x67, 0x66, 0x00, 0x10, 0x00, 0x00, 0x00};
    for (std::size_t cut = 1; cut < block.size(); ++cut) troubles.push_back(Bytes(block.begin(), block.begin() + cut));
    troubles.push_back({0x67, 0x66, 0x00, 0x64, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    troubles.push_back({0x67, 0x66, 0x00, 0x00, 0x01, 0x00, 0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    for (const Bytes& trouble : troubles) {
        SCOPED_TRACE(Hex(trouble));
        VgmWriter vgm = head;
        vgm.Raw(trouble);
        // A cut command is the end of the file; an unknown byte has writes after it.
        if (CommandLength(trouble[0], 0x171) == 0) vgm.Fm(0x20, 2).End();
        const Walked walked = WalkFile(vgm.Bytes());
        EXPECT_EQ(walked.calls, (std::vector<Call>{F(0x20, 1), E(0)}));
        EXPECT_NE(walked.notice, "");
        EXPECT_TRUE(MentionsPosition(walked.notice, 0x103)) << walked.notice;
    }
    // The offset counts the bytes of a data block longer than a piece read at a time.
    const Walked afterBlock = WalkFile(VgmWriter(head).DataBlock(0x00, Bytes(100000, 0x54)).Raw({0x00}).Bytes());
    EXPECT_EQ(afterBlock.calls, (std::vector<Call>{F(0x20, 1), E(0)}));
    EXPECT_TRUE(MentionsPosition(afterBlock.notice, 0x103 + 7 + 100000)) << afterBlock.notice;
    // The ends of the data: 0x66, after which nothing is played, and the end of the file.
    for (const VgmWriter& clean : {VgmWriter(head).End().Fm(0x20, 2), head}) {
        const Walked walked = WalkFile(clean.Bytes());
        EXPECT_EQ(walked.calls, (std::vector<Call>{F(0x20, 1), E(0)}));
        EXPECT_EQ(walked.notice, "");
    }
}

// One command of a long stream and what it does: a sink call, samples of wait, or
// nothing.
struct Command {
    Bytes bytes;
    std::optional<Call> call;
    std::uint32_t samples = 0;
};

// The calls that commands make, played in order: the writes, and a frame end at each
// new multiple of 735 samples; EndFrame(0) at the end.
std::vector<Call> CallsOf(const std::vector<const std::vector<Command>*>& passes) {
    std::vector<Call> calls;
    std::uint64_t samples = 0;
    for (const auto* pass : passes) {
        for (const Command& c : *pass) {
            if (c.call) Append(calls, *c.call);
            const std::uint64_t frames = (samples + c.samples) / 735 - samples / 735;
            samples += c.samples;
            if (frames > 0) Append(calls, E(static_cast<int>(frames)));
        }
    }
    Append(calls, E(0));
    return calls;
}

// Random commands of every length from 1 to 12 bytes, now and then a data block.
std::vector<Command> RandomCommands(std::mt19937& rng, std::size_t count) {
    std::vector<Command> out;
    const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    for (std::size_t i = 0; i < count; ++i) {
        switch (rng() % 10) {
            case 0:
            case 1: {
                const std::uint8_t reg = byte(), data = byte();
                out.push_back({{0x54, reg, data}, F(reg, data)});
                break;
            }
            case 2: {
                const auto reg = static_cast<std::uint8_t>(byte() & 0x7F), data = byte();
                out.push_back({{0xA0, reg, data}, P(reg, data)});
                break;
            }
            case 3: {
                const auto n = static_cast<std::uint16_t>(rng() % 2000);
                out.push_back({{0x61, static_cast<std::uint8_t>(n & 0xFF), static_cast<std::uint8_t>(n >> 8)}, {}, n});
                break;
            }
            case 4: {
                const auto n = static_cast<std::uint8_t>(rng() % 16);
                out.push_back({{static_cast<std::uint8_t>(0x70 + n)}, {}, n + 1u});
                break;
            }
            case 5: out.push_back({{0x62}, {}, 735}); break;
            case 6:
                if (rng() % 3000 == 0) {
                    // Far longer than a piece read at a time, and full of YM2151 writes.
                    Command block{{0x67, 0x66, 0x00}, {}};
                    const std::uint32_t size = 150000 + rng() % 1000;
                    for (int k = 0; k < 4; ++k) block.bytes.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
                    block.bytes.resize(block.bytes.size() + size, 0x54);
                    out.push_back(std::move(block));
                    break;
                }
                [[fallthrough]];
            default: {
                out.push_back({RandomSkippedCommand(byte), {}});
            }
        }
    }
    return out;
}

// A file of many read pieces: commands of every length across the pieces' ends, data
// blocks longer than a piece, the loop section far from the start; plain and compressed.
TEST(VgmWalk, CommandsAcrossTheReadPieces) {
    std::mt19937 rng(11);
    const std::vector<Command> intro = RandomCommands(rng, 150000), section = RandomCommands(rng, 150000);
    VgmWriter vgm = Song();
    for (const Command& c : intro) vgm.Raw(c.bytes);
    vgm.LoopHere();
    for (const Command& c : section) vgm.Raw(c.bytes);
    const Bytes plain = vgm.End().Bytes();
    ASSERT_GT(plain.size(), 1500000u);
    const Bytes packed = Gzip(plain);
    for (unsigned loops = 0; loops <= 1; ++loops) {
        SCOPED_TRACE(loops);
        std::vector<const std::vector<Command>*> passes{&intro, &section};
        if (loops == 1) passes.push_back(&section);
        const std::vector<Call> expected = CallsOf(passes);
        const Walked walked = WalkFile(plain, loops);
        EXPECT_TRUE(walked.calls == expected) << "plain";
        EXPECT_EQ(walked.notice, "");
        TMemorySource compressed(packed);
        TGzipSource source(compressed, "song.vgz");
        EXPECT_TRUE(WalkSource(source, loops).calls == expected) << "compressed";
    }
}

// ---------------------------------------------------------------------------------
// The header.

TEST(VgmHeader, FieldsFollowTheVersionAndTheDataStart) {
    // Commands where a field would be: they read as 0.
    const auto writes = [](VgmWriter v) {
        for (int i = 0; i < 20; ++i) v.Fm(0x11, 0x22);
        return v.End();
    };
    // The fields, the clocks as Clocks() gives them, and the AY8910's type and flags as
    // the header's bytes hold them for the AY row.
    struct Expected {
        std::uint32_t version;
        std::uint64_t dataStart, loopStart = 0, gd3Start = 0;
        std::uint32_t ym2151 = 0, ym2413 = 0, ay8910 = 0;
        std::uint8_t ayType = 0, ayFlags = 0;
    };
    struct Case {
        const char* name;
        VgmWriter vgm;
        Expected expected;
    };
    const Case cases[] = {
        {"1.71, every field", VgmWriter(0x171).Ym2413(1000).Ym2151(3579545).Ay8910(1789772, 0x10, 0x10).Fm(1, 1).LoopHere()
             .Fm(1, 2).End().Tag({}),
         {.version = 0x171, .dataStart = 0x100, .loopStart = 0x103, .gd3Start = 0x107, .ym2151 = 3579545, .ym2413 = 1000,
          .ay8910 = 1789772, .ayType = 0x10, .ayFlags = 0x10}},
        {"1.00, the YM2151 at the YM2413's clock", writes(VgmWriter(0x100).Ym2413(3579545)),
         {.version = 0x100, .dataStart = 0x40, .ym2151 = 3579545}},
        {"1.01, the YM2151 at the YM2413's clock", writes(VgmWriter(0x101).Ym2413(3579545)),
         {.version = 0x101, .dataStart = 0x40, .ym2151 = 3579545}},
        {"1.10, the YM2413's clock is its own", writes(VgmWriter(0x110).Ym2413(3579545).Ym2151(4000000)),
         {.version = 0x110, .dataStart = 0x40, .ym2151 = 4000000, .ym2413 = 3579545}},
        {"1.10, data at 0x40 whatever 0x34 holds", writes(VgmWriter(0x110).Ym2151(4000000).Field32(0x34, 0xCC)),
         {.version = 0x110, .dataStart = 0x40, .ym2151 = 4000000}},
        {"1.50, data offset 0", writes(VgmWriter(0x150).Ym2151(4000000).DataStart(0x40).Field32(0x34, 0)),
         {.version = 0x150, .dataStart = 0x40, .ym2151 = 4000000}},
        {"1.51, data at 0x40: no AY clock", writes(VgmWriter(0x151).Ym2151(4000000).Ay8910(1789772, 0x10, 0x10).DataStart(0x40)),
         {.version = 0x151, .dataStart = 0x40, .ym2151 = 4000000}},
        {"1.51, data at 0x78: the AY clock, no type", writes(VgmWriter(0x151).Ay8910(1789772, 0x10, 0x10).DataStart(0x78)),
         {.version = 0x151, .dataStart = 0x78, .ay8910 = 1789772}},
        {"1.51, data at 0x80", writes(VgmWriter(0x151).Ay8910(1789772, 0x10, 0x10).DataStart(0x80)),
         {.version = 0x151, .dataStart = 0x80, .ay8910 = 1789772, .ayType = 0x10, .ayFlags = 0x10}},
        {"1.71, data at 0x180", writes(VgmWriter().Ym2151(4000000).DataStart(0x180)),
         {.version = 0x171, .dataStart = 0x180, .ym2151 = 4000000}},
        {"clock bits 30 and 31", writes(VgmWriter().Ym2151(0xC0000000u | 3579545).Ay8910(0x40000000u | 1789772)),
         {.version = 0x171, .dataStart = 0x100, .ym2151 = 3579545, .ay8910 = 1789772}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.vgm.Bytes();
        ASSERT_TRUE(IsVgm(file));
        const TVgmHeader h = ParseVgmHeader(std::span(file).first(std::min<std::size_t>(file.size(), 0x100)), "song.vgm");
        const Expected& x = c.expected;
        EXPECT_EQ(h.Version, x.version);
        EXPECT_EQ(h.DataStart, x.dataStart);
        EXPECT_EQ(h.LoopStart, x.loopStart);
        EXPECT_EQ(h.Gd3Start, x.gd3Start);
        TChipClocks clocks{};
        clocks[static_cast<std::size_t>(TChipId::Ym2151)] = x.ym2151;
        clocks[static_cast<std::size_t>(TChipId::Ym2413)] = x.ym2413;
        clocks[static_cast<std::size_t>(TChipId::Ay8910)] = x.ay8910;
        EXPECT_EQ(h.Clocks(), clocks);
        EXPECT_EQ(h.Bytes[0x78], x.ayType);
        EXPECT_EQ(h.Bytes[0x79], x.ayFlags);
    }
    EXPECT_FALSE(IsVgm(RglWriter().Bytes()));
    EXPECT_FALSE(IsVgm(Bytes{'V', 'g', 'm'}));
}

// The rules that turn a header's clocks into a decoder's: the YM2151's pitch base, the
// AY row's clock constant from the header's type and flags.
TEST(VgmHeader, PitchBaseAndPsgClockOfTheClocks) {
    const std::pair<std::uint32_t, std::int64_t> fm[] = {
        {4000000, 194454}, {3579545, 174014}, {1000000, 48614}, {3000000, 145841}, {0x3FFFFFFF, 52198348}, {0, 0},
    };
    for (const auto& [clock, base] : fm) EXPECT_EQ(Ym2151PitchBase(clock), base) << clock;
    // round(194454 x clock / 4000000), halves up, over a sweep of clocks.
    for (std::uint64_t clock = 0; clock < 0x40000000; clock += 99991) {
        ASSERT_EQ(Ym2151PitchBase(static_cast<std::uint32_t>(clock)),
                  static_cast<std::int64_t>((2 * 194454 * clock + 4000000) / 8000000)) << clock;
    }
    struct PsgCase {
        std::uint32_t clock;
        std::uint8_t type, flags;
        std::int32_t psgClock;
    };
    const PsgCase psg[] = {
        {1789772, 0x00, 0x00, 3579544}, {1789772, 0x00, 0x10, 3579544}, {1789772, 0x03, 0x10, 3579544},
        {1789772, 0x10, 0x00, 3579544}, {1789772, 0x10, 0xEF, 3579544}, {1789772, 0x10, 0x10, 1789772},
        {1789773, 0x11, 0x10, 1789773}, {1789772, 0x12, 0xFF, 1789772}, {1789772, 0x13, 0x10, 1789772},
        {1789772, 0x14, 0x10, 3579544}, {0x3FFFFFFF, 0x00, 0x00, 0x7FFFFFFE},
    };
    const TChipRow* ay = FindChip(TChipId::Ay8910);
    ASSERT_NE(ay, nullptr);
    for (const auto& c : psg) {
        std::array<std::uint8_t, 0x100> header{};
        header[0x78] = c.type;
        header[0x79] = c.flags;
        EXPECT_EQ(ay->DecoderClock(c.clock, header), static_cast<std::uint32_t>(c.psgClock))
            << c.clock << " type " << int{c.type} << " flags " << int{c.flags};
    }
}

// ---------------------------------------------------------------------------------
// Whole conversions.

struct Converted {
    Bytes midi;
    Bytes bank;
    std::string notice;
};

Converted ConvertFile(const Bytes& file, const Settings& s = {}, unsigned loops = 0) {
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, s, dir);
    format.Settings.VgmLoops = loops;
    WriteBytes(dir.File("song.vgm"), file);
    Converted c;
    EXPECT_TRUE(format.Convert(dir.File("song.vgm")));
    c.midi = ReadFile(dir.File("song.mid"));
    if (s.ExtraMode) c.bank = ReadFile(dir.File("song.vm3"));
    c.notice = format.Notice;
    return c;
}

// The notes switched on in a channel, in order.
std::vector<int> NoteOns(const Bytes& midi, int channel) {
    std::vector<int> notes;
    for (const Message& m : ParseMidi(midi)) {
        if (m.Data[0] == 0x90 + channel) notes.push_back(m.Data[1]);
    }
    return notes;
}

// A short piece on both chips: an FM note that changes its key code, a PSG tone, waits
// off the frame grid.
VgmWriter Tune(VgmWriter v) {
    v.Fm(0x20, 0xC7);
    for (int op = 0; op < 4; ++op) v.Fm(static_cast<std::uint8_t>(0x40 + 8 * op), 0x01).Fm(static_cast<std::uint8_t>(0x60 + 8 * op), 0x10);
    v.Fm(0x28, 0x4A).Fm(0x08, 0x78).WaitWord(1000).Fm(0x28, 0x4E).WaitNtsc();
    v.Psg(7, 0x3E).Psg(8, 12).Psg(0, 0xFE).Psg(1, 0).WaitPal();
    v.Fm(0x08, 0x00).WaitWord(2000).Psg(8, 0).Psg(7, 0x3F).WaitFrames(2);
    return v;
}

// The note nearest the YM2151's tone for key code octave/code at key fraction 0: A of
// octave 4 (code 10) is 440 Hz at 3579545 Hz, the codes not 3 modulo 4 are C# to C.
int NearestNote(int octave, int code, std::uint32_t clock) {
    const int semitone = code - code / 4;
    const double hz = 440.0 * std::exp2((12.0 * (octave - 4) + semitone - 8) / 12.0) * clock / 3579545.0;
    return static_cast<int>(std::lround(69 + 12 * std::log2(hz / 440.0)));
}

TEST(VgmConvert, EveryKeyCodeLandsOnTheNoteNearestTheChipsTone) {
    ASSERT_EQ(NearestNote(4, 10, 3579545), 69);
    for (const std::uint32_t clock : {3579545u, 4000000u}) {
        SCOPED_TRACE(clock);
        VgmWriter vgm;
        vgm.Ym2151(clock).Fm(0x20, 0xC7);
        for (int op = 0; op < 4; ++op) vgm.Fm(static_cast<std::uint8_t>(0x40 + 8 * op), 0x01).Fm(static_cast<std::uint8_t>(0x60 + 8 * op), 0x00);
        vgm.Fm(0x08, 0xF8);  // all four slots of channel 0 on, as drivers write it
        std::vector<int> expected;
        for (int octave = 0; octave < 8; ++octave) {
            for (int code = 0; code < 16; ++code) {
                if (code % 4 == 3) continue;
                vgm.Fm(0x28, static_cast<std::uint8_t>(octave << 4 | code)).WaitNtsc();
                expected.push_back(NearestNote(octave, code, clock));
            }
        }
        const std::vector<int> notes = NoteOns(ConvertFile(vgm.End().Bytes()).midi, 0);
        EXPECT_EQ(notes, expected);
        if (clock == 3579545 && notes.size() == expected.size()) {
            EXPECT_EQ(notes[4 * 12 + 8], 69) << "KC 0x4A";
        }
    }
}

// The pitch of a tone period at an AY-3-8910 clock, clock / (16 x period) Hz, in
// 1/10000 Hz rounded.
std::int64_t TonePitch(std::uint32_t clock, int period) {
    const std::uint64_t num = std::uint64_t{clock} * 10000 * 2;
    const std::uint64_t den = 16 * static_cast<std::uint64_t>(period);
    return static_cast<std::int64_t>((num + den) / (2 * den));
}

TEST(VgmConvert, EveryTonePeriodLandsOnTheNoteOfItsTone) {
    // Each period of the MSX's PSG for a frame, then period 0 (no note) for one.
    VgmWriter vgm;
    vgm.Ay8910(1789772).Psg(7, 0x3E).Psg(8, 15);
    std::vector<int> expected;
    for (int period = 1; period < 4096; ++period) {
        vgm.Psg(0, static_cast<std::uint8_t>(period & 0xFF)).Psg(1, static_cast<std::uint8_t>(period >> 8)).WaitNtsc();
        vgm.Psg(0, 0).Psg(1, 0).WaitNtsc();
        expected.push_back(NoteOf(TonePitch(1789772, period)));
    }
    ASSERT_EQ(expected[253], 69);  // period 254: 440.4 Hz
    EXPECT_EQ(NoteOns(ConvertFile(vgm.End().Bytes()).midi, 10), expected);

    // Period 254 at the YM2149's clock halved, or not.
    struct Case {
        std::uint32_t clock;
        std::uint8_t type, flags;
        int note;
    };
    const Case cases[] = {
        {1789772, 0x00, 0x00, 69}, {3579545, 0x10, 0x10, 69}, {3579545, 0x13, 0x10, 69},
        {3579545, 0x10, 0x00, 81}, {3579545, 0x00, 0x10, 81}, {3579545, 0x03, 0x10, 81},
    };
    for (const auto& c : cases) {
        VgmWriter tone;
        tone.Ay8910(c.clock, c.type, c.flags).Psg(7, 0x3E).Psg(8, 15).Psg(0, 254).Psg(1, 0).WaitNtsc().End();
        EXPECT_EQ(NoteOns(ConvertFile(tone.Bytes()).midi, 10), std::vector<int>{c.note})
            << c.clock << " type " << int{c.type} << " flags " << int{c.flags};
    }
}

TEST(VgmConvert, TheClocksInForceFollowTheFile) {
    struct Step {
        const char* name;
        Bytes file;
        std::int64_t fmPitchBase;  // -1: no YM2151, not checked
        std::int32_t psgClock;     // -1: no AY-3-8910, not checked
        const char* fileName;
    };
    const Bytes log = RglWriter().Fm(0x28, 0x4A).Wait(1).Bytes();
    const Step steps[] = {
        {"arcade YM2151, MSX PSG", VgmWriter().Ym2151(3579545).Ay8910(1789772).Fm(0x28, 0x4A).End().Bytes(), 174014, 3579544,
         "song.vgm"},
        {"register log", log, 194454, 3993600, "song.rgl"},
        {"1.01, the YM2151 at the YM2413's clock", VgmWriter(0x101).Ym2413(3579545).Fm(0x28, 0x4A).End().Bytes(), 174014, -1,
         "song.vgm"},
        {"register log again", log, 194454, 3993600, "song.rgl"},
        {"YM2149 at half its clock", VgmWriter().Ay8910(3579545, 0x10, 0x10).Psg(0, 1).End().Bytes(), -1, 3579545, "song.vgm"},
        {"compressed", Gzip(VgmWriter().Ym2151(4000000).Ay8910(2000000).End().Bytes()), 194454, 4000000, "song.vgz"},
        {"register log last", log, 194454, 3993600, "song.rgl"},
    };
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, {}, dir);
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        WriteBytes(dir.File(s.fileName), s.file);
        ASSERT_TRUE(format.Convert(dir.File(s.fileName)));
        if (s.fmPitchBase >= 0) {
            const auto* fm = dynamic_cast<const TYm2151Decoder*>(format.Decoder(TChipId::Ym2151));
            ASSERT_NE(fm, nullptr);
            EXPECT_EQ(fm->PitchBase(), s.fmPitchBase);
        }
        if (s.psgClock >= 0) {
            const auto* psg = dynamic_cast<const TAy8910Decoder*>(format.Decoder(TChipId::Ay8910));
            ASSERT_NE(psg, nullptr);
            EXPECT_EQ(psg->Clock(), s.psgClock);
        }
    }
}

using TagEvents = std::vector<std::pair<std::uint8_t, std::string>>;

struct SplitMidi {
    TagEvents events;
    Bytes rest;  // the file without them
};

// The text meta events (FF 01, FF 03) at tick 0 that open the track, and the file with
// them taken out.
SplitMidi SplitTag(const Bytes& midi) {
    SplitMidi split{{}, midi};
    if (midi.size() < 22) {
        ADD_FAILURE() << "not a MIDI file";
        return split;
    }
    std::size_t p = 22;
    while (p + 3 <= midi.size() && midi[p] == 0x00 && midi[p + 1] == 0xFF && (midi[p + 2] == 0x01 || midi[p + 2] == 0x03)) {
        std::size_t q = p + 3;
        std::size_t length = 0;
        int n = 0;
        do {
            if (q >= midi.size() || ++n > 4) {
                ADD_FAILURE() << "bad length at " << p;
                return split;
            }
            length = length << 7 | (midi[q] & 0x7F);
        } while (midi[q++] & 0x80);
        if (q + length > midi.size()) {
            ADD_FAILURE() << "text cut short at " << p;
            return split;
        }
        split.events.push_back({midi[p + 2], std::string(midi.begin() + static_cast<long>(q), midi.begin() + static_cast<long>(q + length))});
        p = q + length;
    }
    split.rest.erase(split.rest.begin() + 22, split.rest.begin() + static_cast<long>(p));
    const std::size_t track = split.rest.size() - 22;
    for (int i = 0; i < 4; ++i) split.rest[18 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(track >> (24 - 8 * i));
    return split;
}

std::string Repeated(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

TEST(VgmConvert, TheTagOpensTheTrackAndChangesNothingElse) {
    const Bytes untagged = ConvertFile(Tune(Song()).End().Bytes()).midi;
    EXPECT_TRUE(SplitTag(untagged).events.empty());
    EXPECT_TRUE(SplitTag(ConvertLog(RglWriter().Fm(0x28, 0x4A).Wait(3).Bytes())).events.empty()) << "register log";

    struct Case {
        const char* name;
        Gd3Tag tag;
        TagEvents expected;
    };
    const Case cases[] = {
        {"English preferred, ripper and notes left out",
         {"Opening", "オープニング", "Game", "ゲーム", "X68000", "エックス", "Composer", "作曲者", "1987/03/28", "ripper", "notes"},
         {{0x03, "Opening"}, {0x01, "Game"}, {0x01, "X68000"}, {0x01, "Composer"}, {0x01, "1987/03/28"}}},
        {"Japanese only",
         {.TitleJapanese = "ステージ１", .GameJapanese = "ゲーム", .SystemJapanese = "シャープ", .AuthorJapanese = "作曲者𝄞"},
         {{0x03, "ステージ１"}, {0x01, "ゲーム"}, {0x01, "シャープ"}, {0x01, "作曲者𝄞"}}},
        {"empty strings left out, the title kept", {.SystemJapanese = "MSX", .ReleaseDate = "1986", .Notes = "n"},
         {{0x03, ""}, {0x01, "MSX"}, {0x01, "1986"}}},
        {"an empty tag", {}, {{0x03, ""}}},
        {"title of 127 bytes", {.TitleEnglish = std::string(127, 'a')}, {{0x03, std::string(127, 'a')}}},
        {"title of 128 bytes", {.TitleEnglish = std::string(128, 'b'), .GameEnglish = "g"},
         {{0x03, std::string(128, 'b')}, {0x01, "g"}}},
        {"Japanese title of 300 bytes", {.TitleJapanese = Repeated("あ", 100), .AuthorEnglish = std::string(200, 'c')},
         {{0x03, Repeated("あ", 100)}, {0x01, std::string(200, 'c')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SplitMidi split = SplitTag(ConvertFile(Tune(Song()).End().Tag(c.tag).Bytes()).midi);
        EXPECT_EQ(split.events, c.expected);
        EXPECT_EQ(split.rest, untagged);
    }

    // Damaged tags give nothing.
    Bytes tag = VgmWriter().Tag({.TitleEnglish = "Title"}).Bytes();
    tag.erase(tag.begin(), tag.begin() + 0x100);
    Bytes wrongIdent = tag;
    wrongIdent[3] = 'X';
    Bytes longStrings = tag;
    longStrings[8] = static_cast<std::uint8_t>(longStrings[8] + 100);
    const std::pair<const char*, VgmWriter> damaged[] = {
        {"wrong ident", Tune(Song()).End().TagBytes(wrongIdent)},
        {"strings past the end of the file", Tune(Song()).End().TagBytes(longStrings)},
        {"cut inside its own header", Tune(Song()).End().TagBytes(Bytes(tag.begin(), tag.begin() + 8))},
        {"tag offset past the end of the file", Tune(Song()).End().Tag({.TitleEnglish = "Title"}).Field32(0x14, 0x100000)},
    };
    for (const auto& [name, vgm] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ConvertFile(vgm.Bytes()).midi, untagged);
    }
}

TEST(VgmConvert, EachLoopPlaysTheLoopSectionOnceMore) {
    const auto intro = [](VgmWriter v) { return Tune(v); };
    const auto section = [](VgmWriter v) {
        v.Fm(0x28, 0x3C).Fm(0x08, 0x78).WaitWord(900).Psg(7, 0x3E).Psg(8, 15).Psg(0, 0x80).WaitWord(500);
        return v.Fm(0x08, 0x00).Psg(7, 0x3F).WaitWord(333);
    };
    const Bytes once = ConvertFile(section(intro(Song())).End().Bytes()).midi;
    for (unsigned loops = 0; loops <= 3; ++loops) {
        SCOPED_TRACE(loops);
        VgmWriter unrolled = intro(Song());
        for (unsigned pass = 0; pass <= loops; ++pass) unrolled = section(unrolled);
        const Bytes expected = ConvertFile(unrolled.End().Bytes()).midi;
        EXPECT_EQ(ConvertFile(section(intro(Song()).LoopHere()).End().Bytes(), {}, loops).midi, expected);
        if (loops > 0) {
            EXPECT_NE(expected, once);
        }
    }
    EXPECT_EQ(ConvertFile(section(intro(Song()).LoopHere()).End().Field32(0x1C, 0xFFFFFF00u).Bytes(), {}, 3).midi, once)
        << "a loop offset past the file";
}

TEST(VgmConvert, CompressedOrNotWhateverItsName) {
    const Bytes plain = Tune(Song()).End().Tag({.TitleEnglish = "Title", .GameEnglish = "Game"}).Bytes();
    const Bytes packed = Gzip(plain);
    const Converted reference = ConvertFile(plain, {.ExtraMode = true});
    Bytes logBank;
    const Bytes logMidi = ConvertLog(RglWriter().Fm(0x28, 0x4A).Wait(3).Bytes(), {.ExtraMode = true}, &logBank);
    struct Case {
        const char* input;
        Bytes file;
        const char* midi;
        const char* bank;
        bool log;
    };
    const Case cases[] = {
        {"song.vgz", packed, "song.mid", "song.vm3", false},
        {"song.vgm", plain, "song.mid", "song.vm3", false},
        {"Song.VGZ", packed, "Song.mid", "Song.vm3", false},
        {"song", packed, "song.mid", "song.vm3", false},
        {"song.rgl", plain, "song.mid", "song.vm3", false},
        {"song.dat", packed, "song.mid", "song.vm3", false},
        {"log.vgz", RglWriter().Fm(0x28, 0x4A).Wait(3).Bytes(), "log.mid", "log.vm3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        ScratchDir dir;
        TrglFormat format;
        ApplySettings(format, {.ExtraMode = true}, dir);
        WriteBytes(dir.File(c.input), c.file);
        ASSERT_TRUE(format.Convert(dir.File(c.input)));
        EXPECT_EQ(ReadFile(dir.File(c.midi)), c.log ? logMidi : reference.midi);
        EXPECT_EQ(ReadFile(dir.File(c.bank)), c.log ? logBank : reference.bank);
        EXPECT_EQ(FilesIn(dir.Folder()), 3u);
    }
}

// A random stream of writes and waits as a VGM file, every other command of the format
// among them, and the register log of what reaches the decoders: FM writes (key-on data
// without bit 7), first-chip PSG writes, the frame ends of the waits. The header has one
// chip of each kind: the twin commands write a chip that is not there.
struct SameSong {
    Bytes vgm;
    Bytes log;
};

SameSong RandomSong(std::uint32_t seed, std::size_t commands) {
    std::mt19937 rng(seed);
    VgmWriter vgm;
    vgm.Ym2151(4000000).Ay8910(1996800);
    RglWriter log;
    std::uint64_t samples = 0;
    const auto waited = [&](std::uint64_t n) {
        const std::uint64_t frames = (samples + n) / 735 - samples / 735;
        samples += n;
        if (frames > 0) log.WaitLong(static_cast<unsigned>(frames));
    };
    const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    const auto fm = [&](std::uint8_t reg, std::uint8_t data) {
        vgm.Fm(reg, data);
        if (reg != 0x00 && reg != 0x02 && reg != 0x03) {  // records 0, 2 and 3 are no FM writes
            log.Fm(reg, reg == 0x08 ? static_cast<std::uint8_t>(data & 0x7F) : data);
        }
    };
    const auto channelReg = [&](int base) { return static_cast<std::uint8_t>(base + static_cast<int>(rng() % 8)); };
    const auto slotReg = [&](int base) { return static_cast<std::uint8_t>(base + static_cast<int>(rng() % 32)); };
    // A VGM rip starts from the chip's reset, every key released; the log says so.
    for (std::uint8_t ch = 0; ch < 8; ++ch) fm(0x08, ch);
    for (std::size_t i = 0; i < commands; ++i) {
        switch (rng() % 17) {
            case 0: {
                const auto n = static_cast<std::uint16_t>(rng() % 40 == 0 ? 65535 : rng() % 1500);
                vgm.WaitWord(n);
                waited(n);
                break;
            }
            case 1: vgm.WaitNtsc(); waited(735); break;
            case 2: vgm.WaitPal(); waited(882); break;
            case 3: {
                const auto n = static_cast<std::uint8_t>(1 + rng() % 16);
                vgm.WaitShort(n);
                waited(n);
                break;
            }
            case 4: {
                const auto n = static_cast<std::uint8_t>(rng() % 16);
                vgm.SampleWait(n);
                waited(n);
                break;
            }
            case 5: fm(0x08, byte()); break;
            case 6: fm(channelReg(0x20), byte()); break;
            case 7: fm(channelReg(0x28), byte()); break;
            case 8: fm(channelReg(0x30), byte()); break;
            case 9: fm(slotReg(0x40), byte()); break;
            case 10: fm(slotReg(0x60), byte()); break;
            case 11: fm(static_cast<std::uint8_t>(0x80 + rng() % 0x80), byte()); break;
            case 12: fm(byte(), byte()); break;
            case 13:
            case 14: {
                const auto reg = static_cast<std::uint8_t>(rng() % 16), data = byte();
                vgm.Psg(reg, data);
                log.Psg(reg, data);
                break;
            }
            case 15:
                if (rng() % 2 == 0) {
                    vgm.Fm2(byte(), byte());
                } else {
                    vgm.Psg2(byte(), byte());
                }
                break;
            default: {
                if (rng() % 8 == 0) {
                    Bytes payload(rng() % 20);
                    for (auto& b : payload) b = byte();
                    vgm.DataBlock(byte(), payload);
                    break;
                }
                vgm.Raw(RandomSkippedCommand(byte));
            }
        }
    }
    vgm.End();
    log.Wait(0);  // the last frame ends without advancing
    return {vgm.Bytes(), log.Bytes()};
}

TEST(VgmConvert, SameMidiAsTheRegisterLogOfTheSameWrites) {
    const struct {
        std::uint32_t seed;
        Settings settings;
    } cases[] = {
        {1, {}},
        {2, {.PanOutput = false, .IgnoreSoftEnvelope = true}},
        {3, {.ExtraMode = true}},
        {4, {.BarDelta = 41, .ExtraMode = true}},
    };
    const ScopedLanguage english(TLanguage::English);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        const SameSong song = RandomSong(c.seed, 20000);
        Bytes bank;
        const Bytes midi = ConvertLog(song.log, c.settings, &bank);
        const Converted vgm = ConvertFile(song.vgm, c.settings);
        ASSERT_GT(midi.size(), 10000u);
        EXPECT_EQ(vgm.midi, midi);
        if (c.settings.ExtraMode) {
            EXPECT_EQ(vgm.bank, bank);
        }
        // The commands of chips the converter does not read are named, nothing else.
        EXPECT_EQ(vgm.notice.rfind("left out: ", 0), 0u) << vgm.notice;
        EXPECT_EQ(vgm.notice.find(" / "), std::string::npos) << vgm.notice;
        EXPECT_EQ(ConvertFile(Gzip(song.vgm), c.settings).midi, midi) << "compressed";
    }
}

TEST(VgmConvert, DataThatCannotBeFollowedEndsTheSong) {
    // What came before the trouble converts as a file that ends there.
    const VgmWriter before = Tune(Song());
    const std::pair<const char*, VgmWriter> cases[] = {
        {"unknown command", Tune(VgmWriter(before).Raw({0x00})).End()},
        {"write cut short", VgmWriter(before).Raw({0x54, 0x28})},
        {"data block past the end", VgmWriter(before).Raw({0x67, 0x66, 0x00, 0x00, 0x01, 0x00, 0x00, 1, 2, 3})},
    };
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, {}, dir);
    WriteBytes(dir.File("clean.vgm"), before.Bytes());
    WriteBytes(dir.File("log.rgl"), RglWriter().Wait(1).Bytes());
    ASSERT_TRUE(format.Convert(dir.File("clean.vgm")));
    EXPECT_EQ(format.Notice, "");
    const Bytes expected = ReadFile(dir.File("clean.mid"));
    for (const auto& [name, vgm] : cases) {
        SCOPED_TRACE(name);
        WriteBytes(dir.File("song.vgm"), vgm.Bytes());
        ASSERT_TRUE(format.Convert(dir.File("song.vgm")));
        EXPECT_NE(format.Notice, "");
        EXPECT_EQ(ReadFile(dir.File("song.mid")), expected);
        ASSERT_TRUE(format.Convert(dir.File("clean.vgm")));
        EXPECT_EQ(format.Notice, "") << "a clean file after it";
        ASSERT_TRUE(format.Convert(dir.File("song.vgm")));
        ASSERT_TRUE(format.Convert(dir.File("log.rgl")));
        EXPECT_EQ(format.Notice, "") << "a register log after it";
    }
}

TEST(VgmConvert, BadFilesRaiseTheirMessageAndWriteNothing) {
    const Bytes good = Tune(Song()).End().Bytes();
    const Bytes endless = Tune(Song()).Bytes();  // read to the end of the file, the gzip trailer included
    const Bytes packedLong = Gzip(RandomSong(5, 20000).vgm);
    const auto first = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); };
    const auto changed = [](Bytes b, std::size_t at, std::uint8_t value) {
        b[at] = value;
        return b;
    };
    Bytes reservedBlock = Gzip(good);
    reservedBlock[10] |= 0x06;  // the first deflate block of type 3
    Bytes wrongCheck = Gzip(endless);
    wrongCheck[wrongCheck.size() - 8] ^= 0x01;  // the CRC-32 in the trailer
    struct Case {
        const char* name;
        Bytes file;
        std::string (*message)(const std::string&);
        std::string detail;  // the header's figure and the file's, after the message
    };
    const Bytes pastTheEnd = VgmWriter().Ym2151(4000000).Fm(1, 1).End().Field32(0x34, 0x1000).Bytes();
    const Bytes allSet = VgmWriter().Ym2151(4000000).Fm(1, 1).End().Field32(0x34, 0xFFFFFFFFu).Bytes();
    const Case cases[] = {
        {"the ident only", {'V', 'g', 'm', ' '}, VgmHeaderCutText, "header of 64 bytes, file of 4"},
        {"cut inside the first fields", first(good, 0x20), VgmHeaderCutText, "header of 64 bytes, file of 32"},
        {"cut inside the data offset field", first(good, 0x36), VgmHeaderCutText, "header of 64 bytes, file of 54"},
        {"cut among the chip clocks", first(good, 0x60), VgmHeaderCutText, "header of 136 bytes, file of 96"},
        {"1.01, cut a byte before its data", first(VgmWriter(0x101).Ym2413(3579545).Bytes(), 0x3F), VgmHeaderCutText,
         "header of 64 bytes, file of 63"},
        {"compressed, cut inside the header", Gzip(first(good, 0x20)), VgmHeaderCutText, "header of 64 bytes, file of 32"},
        {"data offset past the end", pastTheEnd, VgmDataOutsideText,
         "data at 0x00001034, file of " + std::to_string(pastTheEnd.size()) + " bytes"},
        {"data offset of 32 bits all set", allSet, VgmDataOutsideText,
         "data at 0x100000033, file of " + std::to_string(allSet.size()) + " bytes"},
        {"other chips only", VgmWriter().Field32(0x38, 4000000).Field32(0x98, 1000000).Fm(1, 1).End().Bytes(), VgmNoChipText, ""},
        {"1.10, a SegaPCM clock (a 1.51 field) only", VgmWriter(0x110).Field32(0x38, 4000000).Fm(1, 1).End().Bytes(),
         VgmNoChipText, ""},
        {"1.51, the AY clock past the data", VgmWriter(0x151).Ay8910(1789772).DataStart(0x40).Psg(8, 15).End().Bytes(),
         VgmNoChipText, ""},
        {"clocks of flag bits only", VgmWriter().Ym2151(0xC0000000u).Ay8910(0xC0000000u).End().Bytes(), VgmNoChipText, ""},
        {"gzip of an unknown method", changed(Gzip(good), 2, 7), GzipCorruptText, ""},
        {"deflate block of the reserved type", reservedBlock, GzipCorruptText, ""},
        {"gzip checksum wrong", wrongCheck, GzipCorruptText, ""},
        {"gzip cut inside its header", first(Gzip(good), 6), GzipCutShortText, ""},
        {"gzip cut in the middle", first(packedLong, packedLong.size() * 6 / 10), GzipCutShortText, ""},
        {"gzip without its trailer", first(Gzip(endless), Gzip(endless).size() - 8), GzipCutShortText, ""},
    };
    const ScopedLanguage english(TLanguage::English);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const std::string name = dir.File("song.vgz");
        WriteBytes(name, c.file);
        WriteBytes(dir.File("song.mid"), Bytes{1, 2, 3});
        TrglFormat format;
        ApplySettings(format, {.ExtraMode = true}, dir);
        try {
            format.Convert(name);
            ADD_FAILURE() << "no error";
        } catch (const EFormatError& e) {
            EXPECT_EQ(std::string(e.what()), WithCause(c.message(name), c.detail));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a format error: " << e.what();
        }
        EXPECT_EQ(ReadFile(dir.File("song.mid")), (Bytes{1, 2, 3}));
        EXPECT_FALSE(Exists(dir.File("song.vm3")));
        EXPECT_EQ(FilesIn(dir.Folder()), 2u);
    }
}

}  // namespace
}  // namespace regmidi::test
