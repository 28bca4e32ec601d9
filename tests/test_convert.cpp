/*
 * Runs whole conversions through TrglFormat and checks what they leave behind: the MIDI file, the
 * optional .vm3 bank, the error text and the converter's own state. The usual test makes a scratch
 * folder, writes a log built with RglWriter or VgmWriter into it, converts it and reads the
 * results back. MarkerFolder normally points at that scratch folder, because a file named
 * extramode.txt there switches the bank on. Convert ends in one of three ways that the tests keep
 * apart: true with outputs written, false for input it does not recognise, and an exception for
 * other failures.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/rglUnit.h"
#include "platform/Platform.h"
#include "TestSupport.h"
#include "examples/DemoSong.h"
#include "examples/VgmWriter.h"

namespace regmidi {
namespace {

using test::Bytes;
using test::Message;

TEST(Convert, RefusesFilesWithoutTheMagicAndWritesNothing) {
    // Zero padding to 300 bytes makes the first three cases long enough, so the magic alone can be
    // what refuses them. The last case turns this round: the magic is right, but 255 bytes are too
    // few for a header.
    auto padded = [](Bytes head, std::size_t size) {
        head.resize(size, 0);
        return head;
    };
    const std::pair<const char*, Bytes> cases[] = {
        {"lower case", padded({'r', 'g', 'l'}, 300)},
        {"mixed case", padded({'R', 'g', 'l'}, 300)},
        {"other letter", padded({'R', 'G', 'X'}, 300)},
        {"empty", Bytes{}},
        {"two bytes", Bytes{'R', 'G'}},
        {"magic but short header", padded({'R', 'G', 'L'}, 255)},
    };
    for (const auto& [name, file] : cases) {
        test::ScratchDir dir;
        test::WriteBytes(dir.File("song.rgl"), file);
        // These three bytes stand in for an earlier result. They must survive, since a refused
        // input may not even truncate the existing output.
        test::WriteBytes(dir.File("song.mid"), Bytes{1, 2, 3});
        TrglFormat format;
        format.Settings.MarkerFolder = dir.Folder();
        // With extra mode forced, a conversion that went ahead would also write song.vm3, so its
        // absence below proves something.
        format.Settings.ForceExtraMode = true;
        EXPECT_FALSE(format.Convert(dir.File("song.rgl"))) << name;
        EXPECT_EQ(test::ReadFile(dir.File("song.mid")), (Bytes{1, 2, 3})) << name;
        EXPECT_FALSE(test::Exists(dir.File("song.vm3"))) << name;
    }
}

TEST(Convert, HeaderOnlyFileConverts) {
    const auto messages = test::ParseMidi(test::ConvertLog(RglWriter().Bytes()));
    // The end of track is one message, so 149 setup messages come before it. The count is the same
    // in the next test, as a wait adds none.
    ASSERT_EQ(messages.size(), 150u);
    // A tick is the frame times 1.6, rounded down, at BarDelta 192. The 16 frames added after the
    // last record give 25.6, hence 25.
    EXPECT_EQ(messages.back(), (Message{25, {0xFF, 0x2F, 0x00}}));  // frame 16
}

// The constructor argument fills the header bytes, so equal output for 0x00 and 0xA5 shows that
// nothing in the header beyond the magic reaches the MIDI file. The 16 frames waited plus the 16
// added at the end make 32, and 32 * 1.6 = 51.2 gives tick 51.
TEST(Convert, AWaitOf16EndsTheTrackAtFrame32WhateverTheHeaderHolds) {
    const Bytes plain = test::ConvertLog(RglWriter(0x00).Wait(16).Bytes());
    const Bytes filled = test::ConvertLog(RglWriter(0xA5).Wait(16).Bytes());
    EXPECT_EQ(plain, filled);
    const auto messages = test::ParseMidi(plain);
    ASSERT_EQ(messages.size(), 150u);
    EXPECT_EQ(messages.back().Tick, 51u);  // TickOf(32) at BarDelta 192
}

TEST(Convert, WaitsAdvanceTheFrameClock) {
    struct Case {
        const char* name;
        RglWriter log;
        std::uint64_t frames;  // after Finish
    };
    // Each expected count is the sum of the waits plus the 16 closing frames, for example 255 + 1
    // + 44 + 16 = 316. A PSG record is four bytes long, the others here two. If only two bytes of
    // the foreign PSG record were skipped, its 9, 2 would be read as the start of another PSG
    // record and swallow bytes of the wait, so the count would miss the 5 frames.
    const Case cases[] = {
        {"two zero waits", RglWriter().Wait(0).Wait(0), 16},
        {"waits add up", RglWriter().Wait(255).Wait(1).Wait(44), 316},
        {"PSG of another device is skipped whole", RglWriter().Raw({0, 2, 9, 2}).Wait(5), 21},
        {"kind 3 does nothing", RglWriter().Raw({0xFF, 3}).Wait(5), 21},
        {"trailing single byte ignored", RglWriter().Wait(5).Raw({7}), 21},
        {"PSG record cut short ignored", RglWriter().Wait(5).Raw({7, 2, 0x38}), 21},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        test::WriteBytes(dir.File("a.rgl"), c.log.Bytes());
        TrglFormat format;
        format.Settings.MarkerFolder = dir.Folder();
        ASSERT_TRUE(format.Convert(dir.File("a.rgl"))) << c.name;
        // The clock keeps its final value after Convert returns, which is what lets the tests look
        // at it here.
        EXPECT_EQ(format.Clock.Frames, c.frames) << c.name;
        EXPECT_TRUE(test::Exists(dir.File("a.mid"))) << c.name;
    }
}

// The second byte of a record selects the decoder: 2 is the PSG, 3 is skipped, and 1 already
// counts as an FM register. The log has no wait, so the values checked are those the decoders
// stored in Clock.Cur, where FM channel 2 is entry 2 and PSG channel A is entry 10.
TEST(Convert, RecordsReachTheirDecoders) {
    test::ScratchDir dir;
    RglWriter log;
    log.Psg(7, 0x38, 2);           // another device: nothing
    log.Raw({0x21, 3});            // kind 3: nothing, whatever its first byte
    log.Fm(0x22, 0xC7);            // FM: channel 2 CON 7, both outputs
    log.Psg(8, 0x0C);              // PSG amplitude of channel A
    log.Raw({0x55, 1});            // FM register 1 (ignored by the chip model)
    test::WriteBytes(dir.File("a.rgl"), log.Bytes());
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    EXPECT_FALSE(format.Clock.Cur[10].ProgramPending);
    EXPECT_EQ(format.Clock.Cur[10].Algorithm, 0);
    EXPECT_EQ(format.Clock.Cur[2].Algorithm, 7);
    EXPECT_EQ(format.Clock.Cur[10].PsgVolume, 12);
    EXPECT_EQ(format.Clock.Cur[10].Level, 119);
}

TEST(Convert, TwoConversionsInOneRunGiveTheSameBytes) {
    test::ScratchDir dir;
    RglWriter log;
    log.FmVoice(0, 7, 0).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(10).FmKeyOff(0).Wait(3);
    test::WriteBytes(dir.File("a.rgl"), log.Bytes());
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    // Read before the second run, which overwrites the same a.mid. Any key, level or program state
    // surviving the first run would change the second file.
    const Bytes first = test::ReadFile(dir.File("a.mid"));
    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    EXPECT_EQ(test::ReadFile(dir.File("a.mid")), first);
}

// The same input gives the same outputs whether it is a file converted beside itself,
// a stream with outputs named elsewhere, or bytes converted in memory.
TEST(Convert, EveryEntryPointGivesTheSameBytes) {
    // Both chips play something, so an entry point that lost one of them would show. The PSG
    // period of 254 gives 1789772 / (16 * 254), about 440 Hz.
    VgmWriter vgm;
    vgm.Ym2151(3579545).Ay8910(1789772).Fm(0x20, 0xC7).Fm(0x28, 0x4A).Fm(0x08, 0xF8).Psg(7, 0x3E).Psg(8, 12);
    vgm.Psg(0, 254).WaitFrames(5).Fm(0x08, 0x00).WaitFrames(2).End();
    const std::pair<const char*, Bytes> inputs[] = {
        {"register log", DemoSong().Bytes()}, {"VGM", vgm.Bytes()}, {"VGZ", Gzip(vgm.Bytes())}};
    for (const auto& [name, bytes] : inputs) {
        for (const bool extra : {false, true}) {
            SCOPED_TRACE(std::string(name) + (extra ? ", extra mode" : ""));
            test::ScratchDir dir;
            // All three kinds of input get the same meaningless extension, so the converter has to
            // recognise them by their content.
            test::WriteBytes(dir.File("in.x"), bytes);
            TrglFormat format;
            test::ApplySettings(format, {.ExtraMode = extra}, dir);
            ASSERT_TRUE(format.Convert(dir.File("in.x")));
            const Bytes midi = test::ReadFile(dir.File("in.mid"));
            const Bytes bank = extra ? test::ReadFile(dir.File("in.vm3")) : Bytes{};
            // Guards the comparisons below: without it, a bank missing from every entry point
            // would count as agreement.
            EXPECT_EQ(bank.empty(), !extra);

            TMemorySource stream(bytes);
            std::filesystem::create_directory(dir.File("out"));
            // The output folder has to exist first. The name "member" differs from "in.x" while
            // the bytes must match, so the name of the input cannot be part of either output.
            ASSERT_TRUE(format.Convert(stream, "member", dir.File("out/named.mid")));
            EXPECT_EQ(test::ReadFile(dir.File("out/named.mid")), midi);
            EXPECT_EQ(test::ReadFile(dir.File("out/named.vm3")), bank);

            TrglFormat::TOutputImages images;
            ASSERT_TRUE(format.ConvertInMemory(bytes, images));
            EXPECT_EQ(images.Midi, midi);
            EXPECT_EQ(images.Bank, bank);
        }
    }
    // 300 bytes without a known magic are refused with false, as for a file, and the images stay
    // empty.
    TrglFormat::TOutputImages refused;
    EXPECT_FALSE(TrglFormat().ConvertInMemory(Bytes(300, 'x'), refused));
    EXPECT_TRUE(refused.Midi.empty());
}

// As the dialog does: one converter, the bar length changed between conversions. Each
// result is a fresh converter's (nothing of the last tick scale stays).
TEST(Convert, OneConverterFollowsEachNewBarLength) {
    test::ScratchDir dir;
    RglWriter log = DemoSong();
    // The waits run from 1 to 196 frames (5 * 39 + 1), which still fits the byte the cast makes.
    // The varied lengths put the events on many different frames, where a stale tick scale would
    // round differently.
    for (int k = 0; k < 40; ++k) log.FmKeyOn(0).Wait(static_cast<std::uint8_t>(5 * k + 1)).FmKeyOff(0).Wait(3);
    test::WriteBytes(dir.File("a.rgl"), log.Bytes());
    TrglFormat reused;
    reused.Settings.MarkerFolder = dir.Folder();
    // The values go up and down and 192 comes back after 41, so a scale kept from either a longer
    // or a shorter bar would be caught. 1 is the smallest length accepted.
    for (const std::int32_t barDelta : {192, 41, 192, 5, 23040, 1, 96}) {
        reused.Settings.BarDelta = barDelta;
        ASSERT_TRUE(reused.Convert(dir.File("a.rgl"))) << barDelta;
        // Has to be read here, because the fresh converter below writes to the same path.
        const Bytes again = test::ReadFile(dir.File("a.mid"));
        TrglFormat fresh;
        fresh.Settings.MarkerFolder = dir.Folder();
        fresh.Settings.BarDelta = barDelta;
        ASSERT_TRUE(fresh.Convert(dir.File("a.rgl"))) << barDelta;
        EXPECT_EQ(again, test::ReadFile(dir.File("a.mid"))) << barDelta;
    }
}

// The open error names the file and the system's reason, in the language chosen.
TEST(Convert, AnUnopenableFileRaisesTheOpenError) {
    test::ScratchDir dir;
    TrglFormat format;
    const std::string name = dir.File("missing.rgl");
    const test::ScopedLanguage japanese(TLanguage::Japanese);
    try {
        format.Convert(name);
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        // The reason is taken from strerror at run time, so the test does not depend on the
        // wording of the C library.
        EXPECT_EQ(std::string(e.what()), "ファイル " + name + " は開けません: " + std::strerror(ENOENT));
    }
    try {
        // A folder does exist, so there is no system error to quote and the message carries the
        // converter's own reason instead.
        format.Convert(dir.Folder());
        FAIL() << "no error for a folder";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(std::string(e.what()), "ファイル " + dir.Folder() + " は開けません: 通常のファイルではありません");
    }
}

// A failure after the input was opened says what failed: here writing the output.
TEST(Convert, FailuresAfterLoadingSayWhatFailed) {
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), RglWriter().Wait(1).Bytes());
    std::filesystem::create_directory(dir.File("a.mid"));  // the output cannot replace a folder
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    const test::ScopedLanguage japanese(TLanguage::Japanese);
    EXPECT_EQ(test::ConversionError(format, dir.File("a.rgl")),
              "同じ名前のフォルダーがあるためファイル " + dir.File("a.mid") + " を書き込めません");
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("a.mid")));
}

// Neither output replaces an earlier file unless both can: a folder in the way of one
// leaves the other's earlier file as it was, and no temporary file behind.
TEST(Convert, AnOutputThatCannotBeWrittenKeepsTheOtherEarlierOutput) {
    // Each output is blocked in turn, so the rule holds whichever of the two is written first.
    for (const char* folder : {"a.vm3", "a.mid"}) {
        test::ScratchDir dir;
        test::WriteBytes(dir.File("a.rgl"), DemoSong().Bytes());
        const std::string other = std::string(folder) == "a.vm3" ? "a.mid" : "a.vm3";
        const Bytes earlier(40, 0x4D);
        test::WriteBytes(dir.File(other), earlier);
        std::filesystem::create_directory(dir.File(folder));
        TrglFormat format;
        format.Settings.MarkerFolder = dir.Folder();
        // Without extra mode there would be no bank, and a.vm3 could neither block the conversion
        // nor be at risk.
        format.Settings.ForceExtraMode = true;
        const test::ScopedLanguage english(TLanguage::English);
        EXPECT_EQ(test::ConversionError(format, dir.File("a.rgl")),
                  "cannot write the file " + dir.File(folder) + ": a folder of that name is in the way");
        EXPECT_EQ(test::ReadFile(dir.File(other)), earlier) << folder;
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(folder))) << folder;
        // The three entries are a.rgl, the earlier output and the blocking folder, which is
        // counted too.
        EXPECT_EQ(test::FilesIn(dir.Folder()), 3u) << folder << ": a temporary file was left";
    }
}

// Outputs take the input's name with .mid or .vm3 in place of its extension, so such an input is
// its own output path. The song.vm3 case needs forced extra mode, as otherwise no bank would be
// written.
TEST(Convert, ALogNamedLikeItsOutputIsNotReplaced) {
    for (const char* name : {"song.mid", "song.vm3"}) {
        test::ScratchDir dir;
        const Bytes log = RglWriter().Wait(1).Bytes();
        test::WriteBytes(dir.File(name), log);
        TrglFormat format;
        format.Settings.MarkerFolder = dir.Folder();
        format.Settings.ForceExtraMode = true;
        const test::ScopedLanguage english(TLanguage::English);
        EXPECT_EQ(test::ConversionError(format, dir.File(name)),
                  "not converted: its output " + dir.File(name) + " would replace the input " + dir.File(name));
        EXPECT_EQ(test::ReadFile(dir.File(name)), log) << name;
    }
}

// One converter is used throughout, so the marker cannot be looked up once and remembered. The
// marker's presence alone counts: the file written here is empty.
TEST(Convert, ExtraModeFollowsTheMarkerFileAtEveryConversion) {
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), RglWriter().Wait(1).Bytes());
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    const std::string marker = dir.File("extramode.txt");

    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    EXPECT_FALSE(test::Exists(dir.File("a.vm3")));

    test::WriteBytes(marker, Bytes{});
    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    EXPECT_TRUE(test::Exists(dir.File("a.vm3")));

    std::filesystem::remove(marker);
    // The bank of the previous run has to go, or the check below would find that one.
    std::filesystem::remove(dir.File("a.vm3"));
    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    EXPECT_FALSE(test::Exists(dir.File("a.vm3")));

    std::filesystem::create_directory(marker);
    ASSERT_TRUE(format.Convert(dir.File("a.rgl")));
    EXPECT_FALSE(test::Exists(dir.File("a.vm3"))) << "a folder named extramode.txt does not count";
}

TEST(Convert, TheMarkerFolderIsTheExecutablesByDefault) {
    EXPECT_TRUE(TConversionSettings{}.MarkerFolder.empty()) << "empty: the converter's own folder";
    EXPECT_EQ(DefaultMarkerFolder(), ExecutableDirectory());
    EXPECT_EQ(DefaultMarkerFolder().back(), '/');
}

// A bad setting raises an exception, unlike an unrecognised file, which returns false. It is
// raised before any output appears.
TEST(Convert, BarLengthBelowOneIsAnError) {
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), RglWriter().Bytes());
    TrglFormat format;
    format.Settings.BarDelta = 0;
    EXPECT_THROW(format.Convert(dir.File("a.rgl")), Exception);
    EXPECT_FALSE(test::Exists(dir.File("a.mid")));
}

}  // namespace
}  // namespace regmidi

namespace regmidi {
namespace {

// The bundled file is a product of DemoSong(), so changing the song without writing the file again
// fails here.
TEST(Example, TheBundledLogIsTheDemoSong) {
    EXPECT_EQ(test::ReadFile(std::string(REGMIDI_SOURCE_DIR) + "/examples/demo.rgl"), DemoSong().Bytes())
        << "run build/make_demo examples/demo.rgl";
}

}  // namespace
}  // namespace regmidi
