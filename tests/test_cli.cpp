/*
 * Runs the converter's command line inside the test process and checks what a user would see: exit
 * status, standard output, standard error and the files left in a scratch folder. A test builds
 * its input with RglWriter or VgmWriter, puts it in a ScratchDir or hands it over as a stream, and
 * calls Cli, which passes the arguments on to RunCli. The language of the messages is state shared
 * with RunCli, so a test that compares translated texts sets a ScopedLanguage before the run.
 * Status 0 is success, 1 a failed input, 2 refused arguments.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "cli/CliMain.h"
#include "FileFaults.h"
#include "TestSupport.h"
#include "examples/VgmWriter.h"

namespace regmidi {
namespace {

using test::Bytes;

// Replaces each occurrence from left to right and goes on searching after the inserted text, so a
// replacement that itself holds the searched text is not expanded again. With "@" to "/t/",
// "@a.mid" becomes "/t/a.mid" and the search resumes at index 3. The searched text must not be
// empty: an empty one is found at every position and the loop would not end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// Takes the arguments by value because it puts the program name in front of them, where RunCli
// expects argv[0]. Both streams are captured separately, so a test can tell a message on the wrong
// one.
CliRun Cli(std::vector<std::string> args, const TTerminal& terminal = {}) {
    args.insert(args.begin(), "rgl2mid");
    std::vector<const char*> argv;
    // The pointers refer to the strings inside args, so args must not change from here until
    // RunCli returns; that is why the program name goes in first.
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
    return {status, out.str(), err.str()};
}

TEST(Cli, ConvertsEachFileBesideItselfAndGoesOnAfterAFailure) {
    const test::ScopedLanguage japanese(TLanguage::Japanese);
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), RglWriter().Wait(3).Bytes());
    // 300 bytes are more than the 256 of an RGL header, so it is the content that gets this file
    // refused and not its length.
    test::WriteBytes(dir.File("bad.rgl"), Bytes(300, 'x'));
    test::WriteBytes(dir.File("b.log"), RglWriter().Wait(3).Bytes());
    // The good b.log stands after both failures, so its output proves that the run went on.
    const CliRun r = Cli({dir.File("a.rgl"), dir.File("bad.rgl"), dir.File("missing.rgl"), dir.File("b.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.File("a.rgl") + " -> " + dir.File("a.mid") + "\n" + dir.File("b.log") + " -> " +
                         dir.File("b.mid") + "\n");
    // The failures in the order of the inputs, then the summary of more than one input.
    const std::string failures = dir.File("bad.rgl") + ": ファイル " + dir.File("bad.rgl") +
                                 " はレジスタログでも VGM でも gzip でも zip でもありません\n" + dir.File("missing.rgl") +
                                 ": ファイル " + dir.File("missing.rgl") + " は開けません: No such file or directory\n";
    // Must be an ASSERT: if standard error were shorter than the expected failures, the substr
    // below could start past its end and throw.
    ASSERT_EQ(r.err.substr(0, failures.size()), failures);
    const std::string summary = r.err.substr(failures.size());
    double seconds = -1;
    // The elapsed time differs from run to run, so it is read out of the summary first. A result
    // of 1 only says that the number was read; sscanf does not report whether the text after it
    // matched.
    EXPECT_EQ(std::sscanf(summary.c_str(), "変換 2 件、失敗 2 件、%lf 秒\n", &seconds), 1) << summary;
    char expected[64];
    // Printing the number back into the full text checks what sscanf could not: the ending and
    // exactly two decimals. A summary with 0.0123 would come back as 0.01 and differ.
    std::snprintf(expected, sizeof expected, "変換 2 件、失敗 2 件、%.2f 秒\n", seconds);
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
    // Read before the next run, which writes to the same a.mid.
    const Bytes plain = test::ReadFile(dir.File("a.mid"));
    const CliRun r = Cli({"--bar-delta", "96", "--no-pan", "--ignore-soft-envelope", "--extra-mode", dir.File("a.rgl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, dir.File("a.rgl") + " -> " + dir.File("a.mid") + " + " + dir.File("a.vm3") + "\n");
    const Bytes changed = test::ReadFile(dir.File("a.mid"));
    // Shows only that the options together changed something; the tempo below is what pins down
    // --bar-delta.
    EXPECT_NE(plain, changed);
    EXPECT_TRUE(test::Exists(dir.File("a.vm3")));
    const auto messages = test::ParseMidi(changed);
    ASSERT_GE(messages.size(), 2u);
    // Event 0 is the system exclusive message of the setup, event 1 the tempo. 0x03D090 is 250000
    // microseconds per quarter note, so 60000000 / 250000 = 240 per minute, twice the 120 of the
    // default bar of 192.
    EXPECT_EQ(messages[1].Data, (Bytes{0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90})) << "tempo 240";
}

// --as-heard converts as the setting does: here a key fraction moving under a held note,
// which plays as a bend.
TEST(Cli, AsHeardReachesTheConversion) {
    test::ScratchDir dir;
    RglWriter log;
    // The write of 0x80 to the key fraction register 0x30 comes a frame after key on, so the pitch
    // moves by half a semitone (32 of 64 steps) while the note is held.
    log.FmVoice(0, 7, 0).FmKeyCode(0, 0x4A).FmKeyOn(0).Wait(1).Fm(0x30, 0x80).Wait(1);
    test::WriteBytes(dir.File("a.rgl"), log.Bytes());
    test::Settings asHeard;
    asHeard.AsHeard = true;
    const CliRun r = Cli({"--as-heard", dir.File("a.rgl")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::ReadFile(dir.File("a.mid")), test::ConvertLog(log.Bytes(), asHeard));
    // Guards the check above: if the setting made no difference to this log, equality would hold
    // even with the option ignored.
    EXPECT_NE(test::ReadFile(dir.File("a.mid")), test::ConvertLog(log.Bytes()));
}

// A VGM converts like a log; its loops follow --loops, and where its data stopped early
// is said on standard error while the file counts as converted.
TEST(Cli, VgmInputLoopsAndStopNotices) {
    test::ScratchDir dir;
    VgmWriter song;
    // Two frames of lead-in, then a loop of three frames that keys channel 0 on and off. The song
    // is left without its end command, so that each copy made below can be finished in its own
    // way.
    song.Ym2151(3579545).Fm(0x20, 0xC7).Fm(0x28, 0x4A).WaitFrames(2).LoopHere().Fm(0x08, 0xF8).WaitFrames(3).Fm(0x08, 0);
    test::WriteBytes(dir.File("a.vgz"), Gzip(VgmWriter(song).End().Bytes()));
    // Command 0x61 is a wait with a two-byte operand; only one byte of it is there, so the data
    // stops inside the command.
    test::WriteBytes(dir.File("cut.vgm"), VgmWriter(song).Raw({0x61, 0x10}).Bytes());

    const CliRun once = Cli({dir.File("a.vgz")});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, dir.File("a.vgz") + " -> " + dir.File("a.mid") + "\n");
    EXPECT_EQ(once.err, "");
    // Kept in memory because the run with --loops writes over a.mid.
    const Bytes single = test::ReadFile(dir.File("a.mid"));
    ASSERT_EQ(Cli({"--loops", "2", dir.File("a.vgz")}).status, 0);
    const auto looped = test::ParseMidi(test::ReadFile(dir.File("a.mid")));
    ASSERT_FALSE(looped.empty());
    // The end of track stands at frame 27: 2 of lead-in, 3 passes of 3 frames (the first and two
    // repeats) and the 16 frames the clock adds on completion.
    EXPECT_EQ(looped.back().Tick, TrglFormat().Clock.TickOf(2 + 3 * 3 + 16)) << "three passes of the loop";
    EXPECT_NE(test::ReadFile(dir.File("a.mid")), single);

    // Set only now, since the checks above do not depend on a language; it holds to the end of the
    // test, for the OKIM6295 notice too.
    const test::ScopedLanguage japanese(TLanguage::Japanese);
    const CliRun cut = Cli({dir.File("cut.vgm")});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, dir.File("cut.vgm") + " -> " + dir.File("cut.mid") + "\n");
    // rfind with position 0 can match only at the start, so this is a test for a prefix. The
    // hexadecimal offset after it is left open.
    EXPECT_EQ(cut.err.rfind(dir.File("cut.vgm") + ": 位置 0x", 0), 0u) << cut.err;
    EXPECT_NE(cut.err.find("途中で切れたコマンド 0x61"), std::string::npos) << cut.err;

    // What a conversion leaves out goes to standard error after the file's line.
    test::WriteBytes(dir.File("oki.vgm"), VgmWriter(song).Raw({0xB8, 0x00, 0x10}).End().Bytes());
    const CliRun oki = Cli({dir.File("oki.vgm")});
    EXPECT_EQ(oki.status, 0);
    EXPECT_EQ(oki.out, dir.File("oki.vgm") + " -> " + dir.File("oki.mid") + "\n");
    EXPECT_EQ(oki.err, dir.File("oki.vgm") + ": 変換しなかったもの: OKIM6295 (書き込み 1 回)\n");
}

// The language of the texts: LC_ALL, else LC_MESSAGES, else LANG, the first one set;
// Japanese when it begins with "ja".
TEST(Language, TheFirstLocaleVariableSetDecides) {
    // A null pointer stands for a variable that is not set.
    struct Case {
        const char *all, *messages, *lang;
        TLanguage language;
    };
    // An empty value is passed over like an unset one, as in the row with "ja" as LANG. A value
    // that is set ends the search even if it is not Japanese: "C" in LC_MESSAGES gives English
    // although LANG is ja_JP.UTF-8. "jam" shows that nothing after the first two letters counts.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, TLanguage::English},   {nullptr, nullptr, "ja_JP.UTF-8", TLanguage::Japanese},
        {"", "", "ja", TLanguage::Japanese},                {nullptr, "C", "ja_JP.UTF-8", TLanguage::English},
        {"en_US.UTF-8", "ja_JP", "ja_JP", TLanguage::English}, {"ja_JP.eucJP", "C", "C", TLanguage::Japanese},
        {nullptr, "ja_JP.UTF-8", "en_GB", TLanguage::Japanese}, {"C.UTF-8", nullptr, nullptr, TLanguage::English},
        {nullptr, nullptr, "jam", TLanguage::Japanese},     {nullptr, nullptr, "de_DE.UTF-8", TLanguage::English},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageFor(c.all, c.messages, c.lang), c.language)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

// Each failure names the file, what failed and why, in either language, with exit status
// 1 and nothing written; a VGM cut short converts what is there and says so, with 0.
TEST(Cli, MessagesSayWhatFailedInBothLanguages) {
    VgmWriter song;
    song.Ym2151(4000000).Fm(0x20, 0xC7).Fm(0x28, 0x4A).Fm(0x08, 0x78).WaitFrames(3);
    // Measured on a copy at this point, before song gets its remaining commands, so it is the
    // length of the header and the first three frames.
    const std::size_t boundary = VgmWriter(song).Bytes().size();  // a command boundary of the whole
    song.Fm(0x08, 0).WaitFrames(40).Fm(0x08, 0x78).WaitFrames(40);
    const Bytes whole = VgmWriter(song).End().Bytes();
    // Cut from the finished file, so its header still gives the size and sample count of the
    // whole; the two notices expected below come from that mismatch.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(boundary));
    const std::string wholeSize = std::to_string(whole.size()), cutSize = std::to_string(cut.size());
    // A frame is 735 samples, 44100 / 60. The whole has 3 + 40 + 40 = 83 frames, 61005 samples;
    // the cut ends after 3 frames, 2205 samples.
    const std::string wholeSamples = std::to_string(83 * 735), cutSamples = std::to_string(3 * 735);

    struct Case {
        const char* what;
        std::string input;  // in the scratch folder ("@" stands for it in the texts)
        Bytes bytes;
        // The file operation made to fail during the run, None for a run without a fault.
        test::FileFaults::Call failing;
        int status;
        std::string japanese, english;  // standard error, without the input's name before it
        bool converted;
    };
    const Bytes log = RglWriter().Wait(3).Bytes();
    // In the row of song.mid the content is a good register log; it is refused because changing
    // the extension to .mid gives the input's own path. The row of the cut VGM has two notices,
    // which share one line with " / " between them.
    const std::vector<Case> cases = {
        {"an output that cannot be created", "a.rgl", log, test::FileFaults::Call::OpenTemp, 1,
         "ファイル @a.mid を書き込めません: Permission denied", "cannot write the file @a.mid: Permission denied", false},
        {"an input that would be its own output", "song.mid", log, test::FileFaults::Call::None, 1,
         "出力 @song.mid が入力 @song.mid を置き換えてしまうため変換しません",
         "not converted: its output @song.mid would replace the input @song.mid", false},
        {"an empty file", "empty.vgm", {}, test::FileFaults::Call::None, 1, "ファイル @empty.vgm は空です",
         "the file @empty.vgm is empty", false},
        {"a text file", "notes.rgl", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, test::FileFaults::Call::None, 1,
         "ファイル @notes.rgl はレジスタログでも VGM でも gzip でも zip でもありません",
         "the file @notes.rgl is neither a register log nor a VGM file, a gzip stream or a zip pack", false},
        {"a gzip stream of a text file", "notes.vgz", Gzip(Bytes{'h', 'e', 'l', 'l', 'o', '\n'}),
         test::FileFaults::Call::None, 1, "ファイル @notes.vgz は gzip ですが、展開したデータはレジスタログでも VGM でもありません",
         "the file @notes.vgz is a gzip stream that holds neither a register log nor a VGM file", false},
        {"a VGM cut at a command boundary", "cut.vgm", cut, test::FileFaults::Call::None, 0,
         "ファイルはヘッダーの示す " + wholeSize + " バイトより短い " + cutSize + " バイトで終わっています / " +
             "データはヘッダーの総サンプル数 " + wholeSamples + " より少ない " + cutSamples + " サンプルで終わっています",
         "the file ends after " + cutSize + " bytes, before the " + wholeSize +
             " bytes its header gives; what is there is converted / the data ends after " + cutSamples +
             " samples, before the " + wholeSamples + " samples its header gives; what is there is converted",
         true},
    };
    for (const Case& c : cases) {
        for (const TLanguage language : {TLanguage::Japanese, TLanguage::English}) {
            SCOPED_TRACE(std::string(c.what) + (language == TLanguage::Japanese ? ", Japanese" : ", English"));
            const test::ScopedLanguage chosen(language);
            test::ScratchDir dir;
            const std::string input = dir.File(c.input);
            test::WriteBytes(input, c.bytes);
            CliRun r;
            {
                // The fault lasts only for this block, so the checks below work on the folder
                // undisturbed. EACCES is the error whose system text is "Permission denied".
                const test::FileFaults faults(c.failing, 0, EACCES);
                r = Cli({input});
            }
            EXPECT_EQ(r.status, c.status);
            const std::string text = language == TLanguage::Japanese ? c.japanese : c.english;
            // The scratch folder has a new name in each round, so its path is put in for "@" only
            // here. This counts on Folder() followed by a name being the path that File() gives.
            EXPECT_EQ(r.err, input + ": " + Replaced(text, "@", dir.Folder()) + "\n");
            EXPECT_EQ(r.out, c.converted ? input + " -> " + ChangeFileExt(input, ".mid") + "\n" : "");
            // The input alone after a failure, the input and its .mid after a conversion.
            EXPECT_EQ(test::FilesIn(dir.Folder()), c.converted ? 2u : 1u) << "an output or a temporary file left";
            // Matters most for song.mid, where a write to the output path would have destroyed the
            // input.
            EXPECT_EQ(test::ReadFile(input), c.bytes);
        }
    }
    // What is there of the cut VGM is what the whole file gives up to the cut.
    TrglFormat::TOutputImages fromCut, fromWhole;
    // One format does both conversions, so equal results also need the second to start without
    // anything left from the first.
    TrglFormat format;
    format.Settings.MarkerFolder = "/nonexistent/";
    ASSERT_TRUE(format.ConvertInMemory(cut, fromCut));
    // Repeats the commands song had when boundary was measured, this time properly ended. The two
    // must be changed together.
    ASSERT_TRUE(format.ConvertInMemory(VgmWriter(VgmWriter().Ym2151(4000000).Fm(0x20, 0xC7).Fm(0x28, 0x4A).Fm(0x08, 0x78)
                                                     .WaitFrames(3)).End().Bytes(),
                                       fromWhole));
    EXPECT_EQ(fromCut.Midi, fromWhole.Midi);
}

// What standard input holds is told as standard input, not as a file named "-".
TEST(Cli, StandardInputIsNamedSoInMessages) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string japanese, english;  // standard error after "-: "
    };
    // The register log has 7 bytes, the signature and three more. The VGM sets only the header
    // field at 0x38, the clock of a Sega PCM, so it does name a chip, but not one in ChipList().
    const std::vector<Case> cases = {
        {"nothing", {}, "標準入力は空です", "standard input is empty"},
        {"a register log cut in its header", Bytes{'R', 'G', 'L', 0, 1, 2, 3},
         "標準入力は 7 バイトしかなく、RGL ヘッダー (256 バイト) より短いです",
         "the register log on standard input has 7 bytes, fewer than its 256-byte header"},
        {"a gzip stream of a text", Gzip(Bytes{'h', 'i', '\n'}),
         "標準入力は gzip ですが、展開したデータはレジスタログでも VGM でもありません",
         "standard input is a gzip stream that holds neither a register log nor a VGM file"},
        {"a VGM of no chip converted", VgmWriter().Field32(0x38, 4000000).End().Bytes(),
         "標準入力には変換できる音源 (" + ChipList() + ") がありません",
         "the VGM file on standard input has none of the chips converted (" + ChipList() + ")"},
    };
    for (const Case& c : cases) {
        for (const TLanguage language : {TLanguage::Japanese, TLanguage::English}) {
            SCOPED_TRACE(std::string(c.what) + (language == TLanguage::Japanese ? ", Japanese" : ", English"));
            const test::ScopedLanguage chosen(language);
            // The message must be the same whether the result would go to a folder or to standard
            // output, and in neither case may anything reach standard output.
            for (const bool toStdout : {false, true}) {
                test::ScratchDir dir;
                // Made anew for each run, since a run uses up what it reads. The terminal keeps
                // only a pointer to it, so it has to outlive the call of Cli.
                std::istringstream in(std::string(c.bytes.begin(), c.bytes.end()));
                TTerminal terminal;
                terminal.Input = &in;
                const CliRun r = toStdout ? Cli({"--stdout", "-"}, terminal) : Cli({"-o", dir.Folder(), "-"}, terminal);
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.err, "-: " + (language == TLanguage::Japanese ? c.japanese : c.english) + "\n");
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

// A usage error says what is wrong in the catalog's words, in the language of the
// messages, then how to learn more; exit status 2, nothing converted.
TEST(Cli, UsageErrorsExitWith2) {
    struct Case {
        std::vector<std::string> args;
        std::string japanese, english;  // the first line on standard error, after "rgl2mid: "
    };
    // The bar lengths 0 and 32768 lie just outside the range at either end. "-rz" is split into
    // its letters, so only z is named as unknown. A short option is reported by its long name, -j
    // as --jobs and -o as --output-dir, and "-1" after --loops is taken as its value, not as an
    // option.
    const std::vector<Case> cases = {
        {{}, "PATH がありません: 変換するファイル、フォルダー、パックを指定して下さい",
         "no PATH given: name the files, folders or packs to convert"},
        {{"--bar-delta", "0", "a.rgl"}, "1小節のΔタイム 0 は範囲外です (1 から 32767)",
         "the delta time of a bar, 0, is out of range (1 to 32767)"},
        {{"--bar-delta", "32768", "a.rgl"}, "1小節のΔタイム 32768 は範囲外です (1 から 32767)",
         "the delta time of a bar, 32768, is out of range (1 to 32767)"},
        {{"--bar-delta", "x", "a.rgl"}, "1小節のΔタイム x は範囲外です (1 から 32767)",
         "the delta time of a bar, x, is out of range (1 to 32767)"},
        {{"--bar-delta=1.5", "a.rgl"}, "1小節のΔタイム 1.5 は範囲外です (1 から 32767)",
         "the delta time of a bar, 1.5, is out of range (1 to 32767)"},
        {{"--frobnicate", "a.rgl"}, "オプション --frobnicate はありません", "there is no option --frobnicate"},
        {{"-rz", "a.rgl"}, "オプション -z はありません", "there is no option -z"},
        {{"--loops", "-1", "a.vgm"}, "--loops の値 -1 は範囲外です (0 から 1000)",
         "the value -1 of --loops is out of range (0 to 1000)"},
        {{"--loops", "x", "a.vgm"}, "--loops の値 x は範囲外です (0 から 1000)",
         "the value x of --loops is out of range (0 to 1000)"},
        {{"-j", "0", "a.rgl"}, "--jobs の値 0 は範囲外です (1 から 4096)", "the value 0 of --jobs is out of range (1 to 4096)"},
        {{"--jobs", "x", "a.rgl"}, "--jobs の値 x は範囲外です (1 から 4096)",
         "the value x of --jobs is out of range (1 to 4096)"},
        {{"a.rgl", "-o"}, "--output-dir には値 DIR が必要です", "--output-dir needs a value DIR"},
        {{"--loops", "1", "--loops", "2", "a.vgm"}, "--loops は一度しか指定できません", "--loops can be given only once"},
        {{"--no-pan=maybe", "a.rgl"}, "--no-pan に値 maybe は指定できません", "--no-pan takes no value such as maybe"},
    };
    for (const Case& c : cases) {
        for (const TLanguage language : {TLanguage::Japanese, TLanguage::English}) {
            const test::ScopedLanguage chosen(language);
            // The test creates none of the files named in the arguments; the refusal has to come
            // before any input is opened, or the status would be 1.
            const CliRun r = Cli(c.args);
            const bool japanese = language == TLanguage::Japanese;
            const std::string hint = japanese ? "詳しくは --help を付けて実行して下さい。" : "Run with --help for more information.";
            EXPECT_EQ(r.status, 2) << c.english;
            EXPECT_EQ(r.err, "rgl2mid: " + (japanese ? c.japanese : c.english) + "\n" + hint + "\n");
            EXPECT_EQ(r.out, "");
        }
    }
}

// --help in the language of the messages, every option's text from the catalog.
TEST(Cli, HelpAndVersionExitWith0) {
    struct Case {
        TLanguage language;
        std::string summary, usage, barDelta, help;
    };
    // The English texts are written out, so a change in the catalog shows up here; the Japanese
    // summary is taken from the catalog itself.
    const Case cases[] = {
        {TLanguage::Japanese, Text(TLanguage::Japanese, TMsg::HelpSummary), "使い方: rgl2mid [オプション] PATH...",
         "  --bar-delta N               1小節のΔタイム、1 から 32767 (既定 192)\n",
         "  -h,--help                   このヘルプを表示して終了する\n"},
        {TLanguage::English, "Converts YM2151 + PSG register logs (.rgl) and VGM rips (.vgm, .vgz) into Standard MIDI Files.",
         "Usage: rgl2mid [OPTIONS] PATH...", "  --bar-delta N               delta time of one bar, 1 to 32767 (default 192)\n",
         "  -h,--help                   Print this help message and exit\n"},
    };
    for (const Case& c : cases) {
        const test::ScopedLanguage chosen(c.language);
        const CliRun help = Cli({"--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(c.summary + "\n" + c.usage + "\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find(c.barDelta), std::string::npos) << help.out;
        EXPECT_NE(help.out.find(c.help), std::string::npos) << help.out;
        for (const TOptionHelp& option : CliHelp(c.language).Options) {
            // The text must appear in one piece, so help output that wrapped long descriptions
            // would fail here.
            EXPECT_NE(help.out.find(option.Text), std::string::npos) << option.Text;
        }
        const CliRun version = Cli({"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, CliHelp().Version + "\n");
    }
    // The manual page's English whatever the language of the messages.
    const test::ScopedLanguage japanese(TLanguage::Japanese);
    // With Japanese in force, a language given to CliHelp wins over it, while a call without one
    // follows it.
    EXPECT_EQ(CliHelp(TLanguage::English).Summary, cases[1].summary);
    EXPECT_EQ(CliHelp().Summary, cases[0].summary);
}

}  // namespace
}  // namespace regmidi
