#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cli/CliMain.h"
#include "TestSupport.h"
#include "examples/VgmWriter.h"

namespace regmidi {
namespace {

using test::Bytes;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "rgl2mid");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

TEST(Cli, ConvertsEachFileBesideItselfAndGoesOnAfterAFailure) {
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), RglWriter().Wait(3).Bytes());
    test::WriteBytes(dir.File("bad.rgl"), Bytes(300, 'x'));
    test::WriteBytes(dir.File("b.log"), RglWriter().Wait(3).Bytes());
    const CliRun r = Cli({dir.File("a.rgl"), dir.File("bad.rgl"), dir.File("missing.rgl"), dir.File("b.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.File("a.rgl") + " -> " + dir.File("a.mid") + "\n" + dir.File("b.log") + " -> " +
                         dir.File("b.mid") + "\n");
    // The failures in the order of the inputs, then the summary of more than one input.
    const std::string failures = dir.File("bad.rgl") + ": 変換に失敗しました\n" + dir.File("missing.rgl") +
                                 ": ファイル " + dir.File("missing.rgl") + " は開けません\n";
    ASSERT_EQ(r.err.substr(0, failures.size()), failures);
    const std::string summary = r.err.substr(failures.size());
    double seconds = -1;
    EXPECT_EQ(std::sscanf(summary.c_str(), "2 converted, 2 failed, %lf s\n", &seconds), 1) << summary;
    char expected[64];
    std::snprintf(expected, sizeof expected, "2 converted, 2 failed, %.2f s\n", seconds);
    EXPECT_EQ(summary, expected);
    EXPECT_TRUE(test::Exists(dir.File("a.mid")));
    EXPECT_TRUE(test::Exists(dir.File("b.mid")));
    EXPECT_FALSE(test::Exists(dir.File("bad.mid")));
}

TEST(Cli, OptionsReachTheConversion) {
    test::ScratchDir dir;
    RglWriter log;
    log.FmVoice(0, 7, 0, 1).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(2);  // left output only: pan 0
    test::WriteBytes(dir.File("a.rgl"), log.Bytes());

    ASSERT_EQ(Cli({dir.File("a.rgl")}).status, 0);
    const Bytes plain = test::ReadFile(dir.File("a.mid"));
    const CliRun r = Cli({"--bar-delta", "96", "--no-pan", "--ignore-soft-envelope", "--extra-mode", dir.File("a.rgl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.File("a.rgl") + " -> " + dir.File("a.mid") + " + " + dir.File("a.vm3") + "\n");
    const Bytes changed = test::ReadFile(dir.File("a.mid"));
    EXPECT_NE(plain, changed);
    EXPECT_TRUE(test::Exists(dir.File("a.vm3")));
    const auto messages = test::ParseMidi(changed);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1].Data, (Bytes{0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90})) << "tempo 240";
}

// --as-heard converts as the setting does: here a key fraction moving under a held note,
// which plays as a bend.
TEST(Cli, AsHeardReachesTheConversion) {
    test::ScratchDir dir;
    RglWriter log;
    log.FmVoice(0, 7, 0).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1).Fm(0x30, 0x80).Wait(1);
    test::WriteBytes(dir.File("a.rgl"), log.Bytes());
    test::Settings asHeard;
    asHeard.AsHeard = true;
    const CliRun r = Cli({"--as-heard", dir.File("a.rgl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir.File("a.mid")), test::ConvertLog(log.Bytes(), asHeard));
    EXPECT_NE(test::ReadFile(dir.File("a.mid")), test::ConvertLog(log.Bytes()));
}

// A VGM converts like a log; its loops follow --loops, and where its data stopped early
// is said on standard error while the file counts as converted.
TEST(Cli, VgmInputLoopsAndStopNotices) {
    test::ScratchDir dir;
    VgmWriter song;
    song.Ym2151(3579545).Fm(0x20, 0xC7).Fm(0x28, 0x4A).WaitFrames(2).LoopHere().Fm(0x08, 0xF8).WaitFrames(3).Fm(0x08, 0);
    test::WriteBytes(dir.File("a.vgz"), Gzip(VgmWriter(song).End().Bytes()));
    test::WriteBytes(dir.File("cut.vgm"), VgmWriter(song).Raw({0x61, 0x10}).Bytes());

    const CliRun once = Cli({dir.File("a.vgz")});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, dir.File("a.vgz") + " -> " + dir.File("a.mid") + "\n");
    EXPECT_EQ(once.err, "");
    const Bytes single = test::ReadFile(dir.File("a.mid"));
    ASSERT_EQ(Cli({"--loops", "2", dir.File("a.vgz")}).status, 0);
    const auto looped = test::ParseMidi(test::ReadFile(dir.File("a.mid")));
    ASSERT_FALSE(looped.empty());
    EXPECT_EQ(looped.back().Tick, TrglFormat().Clock.TickOf(2 + 3 * 3 + 16)) << "three passes of the loop";
    EXPECT_NE(test::ReadFile(dir.File("a.mid")), single);

    const CliRun cut = Cli({dir.File("cut.vgm")});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, dir.File("cut.vgm") + " -> " + dir.File("cut.mid") + "\n");
    EXPECT_EQ(cut.err.rfind(dir.File("cut.vgm") + ": 位置 0x", 0), 0u) << cut.err;
    EXPECT_NE(cut.err.find("途中で切れたコマンド 0x61"), std::string::npos) << cut.err;

    // What a conversion leaves out goes to standard error after the file's line.
    test::WriteBytes(dir.File("oki.vgm"), VgmWriter(song).Raw({0xB8, 0x00, 0x10}).End().Bytes());
    const CliRun oki = Cli({dir.File("oki.vgm")});
    EXPECT_EQ(oki.status, 0);
    EXPECT_EQ(oki.out, dir.File("oki.vgm") + " -> " + dir.File("oki.mid") + "\n");
    EXPECT_EQ(oki.err, dir.File("oki.vgm") + ": left out: OKIM6295 (1 write)\n");
}

TEST(Cli, UsageErrorsExitWith2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--bar-delta", "0", "a.rgl"}, {"--bar-delta", "32768", "a.rgl"}, {"--bar-delta", "x", "a.rgl"},
             {"--frobnicate", "a.rgl"}, {"--loops", "-1", "a.vgm"}, {"--loops", "x", "a.vgm"},
             {"-j", "0", "a.rgl"}, {"--jobs", "x", "a.rgl"}, {"a.rgl", "-o"}}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_FALSE(r.err.empty());
    }
}

TEST(Cli, HelpAndVersionExitWith0) {
    const CliRun help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--bar-delta"), std::string::npos);
    const CliRun version = Cli({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("1.0a"), std::string::npos);
}

}  // namespace
}  // namespace regmidi
