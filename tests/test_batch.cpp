// Batches: folders and zip packs expanded into jobs, outputs that two inputs would share,
// the worker pool's order and its bytes, and the command line's progress and summary.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "FileFaults.h"
#include "TestSupport.h"
#include "cli/Batch.h"
#include "cli/CliMain.h"
#include "cli/ZipSource.h"
#include "examples/VgmWriter.h"

#if defined(__SANITIZE_THREAD__)
// libzip converts the members' DOS times with mktime, which (TZ unset) loads the time
// zone again on every call under glibc's own lock, a lock ThreadSanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
#endif

namespace regmidi {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

struct CliRun {
    int status;
    std::string out;
    std::string err;
};

CliRun Cli(std::vector<std::string> args, TTerminal terminal = {}) {
    args.insert(args.begin(), "rgl2mid");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = RunCli(static_cast<int>(argv.size()), argv.data(), out, err, terminal);
    return {status, out.str(), err.str()};
}

// The lines of a text, each without its newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The counts of a summary line "N converted, N failed, S.SS s"; false for any other line.
bool Summary(const std::string& line, std::size_t& converted, std::size_t& failed) {
    double seconds = 0;
    if (std::sscanf(line.c_str(), "%zu converted, %zu failed, %lf s", &converted, &failed, &seconds) != 3) return false;
    char again[96];
    std::snprintf(again, sizeof again, "%zu converted, %zu failed, %.2f s", converted, failed, seconds);
    return line == again;
}
bool IsSummary(const std::string& line) {
    std::size_t converted = 0, failed = 0;
    return Summary(line, converted, failed);
}

// Standard error taken apart: the progress line's drawings ("\r", text, "\x1b[K"), and
// what is left without them and their removals ("\r\x1b[K").
struct Drawn {
    std::vector<std::string> drawings;
    std::string rest;
};
Drawn Undrawn(const std::string& err) {
    Drawn d;
    for (std::size_t p = 0; p < err.size();) {
        const std::size_t end = err[p] == '\r' ? err.find("\x1b[K", p) : std::string::npos;
        if (end == std::string::npos) {
            d.rest += err[p++];
            continue;
        }
        if (end > p + 1) d.drawings.push_back(err.substr(p + 1, end - p - 1));
        p = end + 3;
    }
    return d;
}

// A short log of its own for each seed: notes on an FM and a PSG channel.
Bytes Log(int seed) {
    RglWriter log;
    log.FmVoice(0, seed % 8, 1).FmKeyCode(0, static_cast<std::uint8_t>(0x20 + seed % 0x50)).FmKeyOn(0).Wait(2);
    log.Psg(0, static_cast<std::uint8_t>(40 + seed)).Psg(8, 12).Wait(static_cast<std::uint8_t>(1 + seed % 5));
    log.FmKeyOff(0).Wait(3);
    return log.Bytes();
}

Bytes Vgm(int seed) {
    VgmWriter song;
    song.Ym2151(3579545)
        .Fm(0x20, static_cast<std::uint8_t>(0xC0 | seed % 8))
        .Fm(0x28, static_cast<std::uint8_t>(0x30 + seed % 0x40))
        .Fm(0x08, 0x78)
        .WaitFrames(static_cast<unsigned>(2 + seed % 4))
        .Fm(0x08, 0)
        .WaitFrames(2);
    return song.End().Bytes();
}

// The outputs of input converted on its own, as a single conversion gives them.
TrglFormat::TOutputImages Alone(const Bytes& input, bool extraMode = false) {
    TrglFormat format;
    format.Settings.MarkerFolder = "/nonexistent/";
    format.Settings.ForceExtraMode = extraMode;
    TrglFormat::TOutputImages images;
    EXPECT_TRUE(format.ConvertInMemory(input, images));
    return images;
}
Bytes AloneMidi(const Bytes& input) { return Alone(input).Midi; }

void MakeFile(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteBytes(path, bytes);
}

struct ZipMember {
    std::string name;
    Bytes bytes;
    bool stored = false;  // kept as they are, not deflated
};

// Writes a zip archive with libzip; names go in as given, hostile ones too.
void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const ZipMember& m : members) {
        if (m.name.back() == '/') {
            ASSERT_GE(zip_dir_add(archive, m.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << m.name;
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, m.bytes.data(), m.bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << m.name << ": " << zip_strerror(archive);
        if (m.stored) {
            ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
        }
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Every file below folder by its path relative to it, with its bytes.
std::map<std::string, Bytes> Tree(const std::string& folder) {
    std::map<std::string, Bytes> tree;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) tree[fs::relative(e.path(), folder).string()] = test::ReadFile(e.path().string());
    }
    return tree;
}

// The permission bits of everything below folder, by relative path.
std::map<std::string, fs::perms> Modes(const std::string& folder) {
    std::map<std::string, fs::perms> modes;
    for (const auto& e : fs::recursive_directory_iterator(folder)) modes[fs::relative(e.path(), folder).string()] = e.status().permissions();
    return modes;
}

std::vector<std::string> Names(const std::map<std::string, Bytes>& tree) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tree) names.push_back(name);
    return names;
}

// The failure of an input of no kind the converter reads.
std::string UnknownKind(const std::string& file) {
    return "the file " + file + " is neither a register log nor a VGM file, a gzip stream or a zip pack";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

TEST(BatchNames, MemberNamesThatWouldLeaveTheFolderAreRefused) {
    struct Case {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        {"song.vgz", true},       {"Game/sub/02 Boss.vgm", true}, {"..song.vgz", true}, {"a..b/c.vgz", true},
        {"../song.vgz", false},   {"Game/../../song.vgz", false}, {"Game/..", false},   {"/etc/song.vgz", false},
        {"C:/song.vgz", false},   {"c:song.vgz", false},          {"..\\song.vgz", false}, {"Game\\song.vgz", false},
        {"Game//song.vgz", false}, {"./song.vgz", false},         {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MemberNameProblem(c.name).empty(), c.safe) << c.name;

    for (const char* name : {"a.rgl", "B.VGM", "c.Vgz", "x.song.vgz"}) EXPECT_TRUE(batch::HasInputExtension(name)) << name;
    for (const char* name : {"a.mid", "vgz", "a.vgz.txt", "a.zip", "rgl"}) EXPECT_FALSE(batch::HasInputExtension(name)) << name;
}

// A folder converts its logs and VGM files in name order, subfolders in their place by
// name with -r only; other files are left alone.
TEST(Batch, FolderInNameOrderSubfoldersWithRecursive) {
    const test::ScopedLanguage english(TLanguage::English);
    test::ScratchDir dir;
    const std::string music = dir.File("music");
    MakeFile(music + "/b.rgl", Log(1));
    MakeFile(music + "/A.VGM", Vgm(2));
    MakeFile(music + "/c.vgz", Gzip(Vgm(3)));
    MakeFile(music + "/bb/x.rgl", Log(4));
    MakeFile(music + "/bb/deeper/y.vgm", Vgm(5));
    MakeFile(music + "/notes.txt", Log(6));  // a log, but not by its name
    MakeFile(music + "/z.zip", Log(7));  // no pack: not a zip archive

    const CliRun flat = Cli({music});
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(flat.out, music + "/A.VGM -> " + music + "/A.mid\n" + music + "/b.rgl -> " + music + "/b.mid\n" + music +
                            "/c.vgz -> " + music + "/c.mid\n");
    EXPECT_FALSE(test::Exists(music + "/bb/x.mid"));
    EXPECT_FALSE(test::Exists(music + "/notes.mid"));
    EXPECT_FALSE(test::Exists(music + "/z.mid"));
    EXPECT_EQ(test::ReadFile(music + "/b.mid"), AloneMidi(Log(1)));
    EXPECT_EQ(test::ReadFile(music + "/c.mid"), AloneMidi(Gzip(Vgm(3))));

    const CliRun deep = Cli({"-r", music + "/"});
    EXPECT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(deep.out, music + "/A.VGM -> " + music + "/A.mid\n" + music + "/b.rgl -> " + music + "/b.mid\n" + music +
                            "/bb/deeper/y.vgm -> " + music + "/bb/deeper/y.mid\n" + music + "/bb/x.rgl -> " + music +
                            "/bb/x.mid\n" + music + "/c.vgz -> " + music + "/c.mid\n");
    EXPECT_EQ(test::ReadFile(music + "/bb/deeper/y.mid"), AloneMidi(Vgm(5)));
    EXPECT_FALSE(test::Exists(music + "/notes.mid"));

    // A folder with nothing to convert says so and is no failure.
    fs::create_directory(dir.File("empty"));
    const CliRun empty = Cli({dir.File("empty")});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, dir.File("empty") + ": no .rgl, .vgm, .vgz or .zip file in the folder\n");
}

// With -o the outputs go below DIR, made when missing: a folder's files keep their paths
// below the folder given, a file given directly goes to DIR/name.mid.
TEST(Batch, OutputDirKeepsPathsBelowTheFolderGiven) {
    test::ScratchDir dir;
    MakeFile(dir.File("in/one.rgl"), Log(1));
    MakeFile(dir.File("in/disc1/two.vgm"), Vgm(2));
    MakeFile(dir.File("in/disc1/bonus/three.vgz"), Gzip(Vgm(3)));
    MakeFile(dir.File("loose/four.rgl"), Log(4));
    const std::string out = dir.File("out/deep");

    const CliRun r = Cli({"-r", "--extra-mode", "-o", out, dir.File("in"), dir.File("loose/four.rgl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Names(Tree(out)), (std::vector<std::string>{"disc1/bonus/three.mid", "disc1/bonus/three.vm3",
                                                          "disc1/two.mid", "disc1/two.vm3", "four.mid", "four.vm3",
                                                          "one.mid", "one.vm3"}));
    EXPECT_EQ(Lines(r.out)[0], dir.File("in/disc1/bonus/three.vgz") + " -> " + out + "/disc1/bonus/three.mid + " + out +
                                   "/disc1/bonus/three.vm3");
    EXPECT_EQ(Lines(r.out)[3], dir.File("loose/four.rgl") + " -> " + out + "/four.mid + " + out + "/four.vm3");
    const TrglFormat::TOutputImages two = Alone(Vgm(2), true);
    EXPECT_EQ(test::ReadFile(out + "/disc1/two.mid"), two.Midi);
    EXPECT_EQ(test::ReadFile(out + "/disc1/two.vm3"), two.Bank);
    EXPECT_EQ(test::FilesIn(dir.File("in")), 2u) << "nothing written beside the inputs";
    EXPECT_EQ(test::FilesIn(dir.File("loose")), 1u);

    // A DIR that cannot be made fails each input with the reason, and writes nothing.
    test::WriteBytes(dir.File("blocked"), Bytes{1});
    const CliRun blocked = Cli({"-o", dir.File("blocked"), dir.File("loose/four.rgl")});
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.out, "");
    EXPECT_EQ(blocked.err.rfind(dir.File("loose/four.rgl") + ": cannot create the folder " + dir.File("blocked"), 0), 0u)
        << blocked.err;
}

// A pack's members convert into a folder named like the pack, keeping their folders; a
// member whose name leaves that folder is refused and nothing of it is written, a
// damaged one fails, and the rest of the pack converts.
TEST(Batch, PackMembersIntoAFolderNamedLikeThePack) {
    const test::ScopedLanguage english(TLanguage::English);
    test::ScratchDir dir;
    const std::string packs = dir.File("packs");
    fs::create_directories(packs);
    // Bytes after the end command, past the first block the converter reads: it never
    // reads them, so only a check of the whole member finds the damage there.
    constexpr std::size_t kFiller = 300 * 1024;
    Bytes damaged = Vgm(9);
    damaged.insert(damaged.end(), kFiller, 0x5A);
    WriteZip(packs + "/Game.zip", {
                                      {"Game/", {}},
                                      {"Game/01 Title.vgz", Gzip(Vgm(1)), true},
                                      {"Game/sub/02 Boss.VGM", Vgm(2)},
                                      {"readme.txt", Log(3)},
                                      {"03.rgl", Log(4)},
                                      {"../escape.vgm", Vgm(5)},
                                      {"/abs.vgm", Vgm(6)},
                                      {"C:/drive.vgm", Vgm(7)},
                                      {"..\\back.vgm", Vgm(8)},
                                      {"damaged.vgm", damaged, true},
                                      {"Game/refused.rgl", Bytes(300, 'x')},
                                  });
    // Damage the stored member's tail: its checksum no longer matches.
    Bytes zipBytes = test::ReadFile(packs + "/Game.zip");
    const Bytes marker(64, 0x5A);
    const auto at = std::search(zipBytes.begin(), zipBytes.end(), marker.begin(), marker.end());
    ASSERT_NE(at, zipBytes.end());
    at[kFiller - 10] = 0x00;
    test::WriteBytes(packs + "/Game.zip", zipBytes);

    const std::string pack = packs + "/Game.zip";
    const std::string folder = packs + "/Game";
    const CliRun r = Cli({pack});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, pack + "/03.rgl -> " + folder + "/03.mid\n" + pack + "/Game/01 Title.vgz -> " + folder +
                         "/Game/01 Title.mid\n" + pack + "/Game/sub/02 Boss.VGM -> " + folder + "/Game/sub/02 Boss.mid\n");
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 7u) << r.err;
    // Member order: "/" sorts before every other byte.
    EXPECT_EQ(err[0], pack + "//abs.vgm: refused, nothing of it is written: the member's name is an absolute path");
    EXPECT_EQ(err[1], pack + "/../escape.vgm: refused, nothing of it is written: the member's name has a part \"..\"");
    EXPECT_EQ(err[2], pack + "/..\\back.vgm: refused, nothing of it is written: the member's name holds a backslash");
    EXPECT_EQ(err[3], pack + "/C:/drive.vgm: refused, nothing of it is written: the member's name starts with a drive");
    EXPECT_EQ(err[4], pack + "/Game/refused.rgl: " + UnknownKind(pack + "/Game/refused.rgl"));
    EXPECT_EQ(err[5].rfind(pack + "/damaged.vgm: cannot read the file " + pack + "/damaged.vgm: ", 0), 0u) << err[5];
    std::size_t converted = 0, failed = 0;
    ASSERT_TRUE(Summary(err[6], converted, failed)) << err[6];
    EXPECT_EQ(converted, 3u);
    EXPECT_EQ(failed, 6u);

    EXPECT_EQ(Names(Tree(folder)), (std::vector<std::string>{"03.mid", "Game/01 Title.mid", "Game/sub/02 Boss.mid"}));
    EXPECT_EQ(test::ReadFile(folder + "/Game/01 Title.mid"), AloneMidi(Gzip(Vgm(1))));
    EXPECT_EQ(test::ReadFile(folder + "/Game/sub/02 Boss.mid"), AloneMidi(Vgm(2)));
    EXPECT_EQ(test::ReadFile(folder + "/03.mid"), AloneMidi(Log(4)));
    // Nothing of the refused members anywhere.
    EXPECT_EQ(Names(Tree(dir.Folder())).size(), 4u);
    EXPECT_FALSE(test::Exists("/abs.mid"));

    // With -o the pack's folder goes below DIR.
    const CliRun placed = Cli({"-o", dir.File("out"), pack});
    EXPECT_EQ(placed.status, 1);
    EXPECT_EQ(Names(Tree(dir.File("out"))),
              (std::vector<std::string>{"Game/03.mid", "Game/Game/01 Title.mid", "Game/Game/sub/02 Boss.mid"}));
}

// A pack is told by its content: a file named .zip that is no zip archive is an input
// like any other, and a damaged archive fails with the reason.
TEST(Batch, PacksAreToldByContent) {
    const test::ScopedLanguage english(TLanguage::English);
    test::ScratchDir dir;
    test::WriteBytes(dir.File("junk.zip"), Bytes(300, 'x'));
    test::WriteBytes(dir.File("log.zip"), Log(1));
    Bytes broken{'P', 'K', 3, 4};
    broken.resize(200, 0xEE);
    test::WriteBytes(dir.File("broken.zip"), broken);
    WriteZip(dir.File("pack.bin"), {{"a.rgl", Log(2)}});
    WriteZip(dir.File("nothing.zip"), {{"notes.txt", Log(3)}});

    const CliRun r = Cli({dir.File("junk.zip"), dir.File("log.zip"), dir.File("broken.zip"), dir.File("pack.bin"),
                          dir.File("nothing.zip")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.File("log.zip") + " -> " + dir.File("log.mid") + "\n" + dir.File("pack.bin") + "/a.rgl -> " +
                         dir.File("pack/a.mid") + "\n");
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 4u) << r.err;
    EXPECT_EQ(err[0], dir.File("junk.zip") + ": " + UnknownKind(dir.File("junk.zip")));
    EXPECT_EQ(err[1].rfind(dir.File("broken.zip") + ": cannot read the pack " + dir.File("broken.zip") + ": ", 0), 0u)
        << err[1];
    EXPECT_EQ(err[2], dir.File("nothing.zip") + ": no .rgl, .vgm or .vgz member in the pack");
    EXPECT_TRUE(IsSummary(err[3])) << err[3];
    EXPECT_EQ(test::ReadFile(dir.File("pack/a.mid")), AloneMidi(Log(2)));
    EXPECT_FALSE(test::Exists(dir.File("junk")));
    EXPECT_FALSE(test::Exists(dir.File("broken")));
    EXPECT_FALSE(test::Exists(dir.File("nothing")));
}

// Two inputs that would write one output: the second fails naming both, the first is
// converted once and its output is what it wrote. One file under two names is said to
// be given twice.
TEST(Batch, InputsSharingAnOutputFailTheSecond) {
    const test::ScopedLanguage english(TLanguage::English);
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "@" is the scratch folder
        std::string first, second, output;
        std::string message;  // the second's, after its name
        int song;             // of the first, which the output holds
    };
    const std::string shared = "not converted: its output ", twice = "not converted: the same file is given earlier as ";
    const std::vector<Case> cases = {
        {"a.vgm and a.vgz in one folder", {"@/f"}, "@/f/a.vgm", "@/f/a.vgz", "@/f/a.mid",
         shared + "@/f/a.mid is also that of @/f/a.vgm", 1},
        {"a file given twice", {"@/g/a.vgm", "@/g/a.vgm"}, "@/g/a.vgm", "@/g/a.vgm", "@/g/a.mid", twice + "@/g/a.vgm", 3},
        {"a file given as x and ./x", {"@/g/a.vgm", "@/g/./a.vgm"}, "@/g/a.vgm", "@/g/./a.vgm", "@/g/a.mid",
         twice + "@/g/a.vgm", 3},
        {"a folder and a file in it", {"@/g", "@/f/../g/a.vgm"}, "@/g/a.vgm", "@/f/../g/a.vgm", "@/g/a.mid",
         twice + "@/g/a.vgm", 3},
        {"a pack given twice", {"@/p.zip", "@/./p.zip"}, "@/p.zip/a.vgm", "@/./p.zip/a.vgm", "@/p/a.mid",
         twice + "@/p.zip/a.vgm", 4},
        {"two folders into one DIR", {"-o", "@/out", "@/f", "@/g"}, "@/f/a.vgm", "@/g/a.vgm", "@/out/a.mid",
         shared + "@/out/a.mid is also that of @/f/a.vgm", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const std::string root = dir.Folder().substr(0, dir.Folder().size() - 1);
        const auto at = [&](const std::string& s) { return Replaced(s, "@", root); };
        MakeFile(dir.File("f/a.vgm"), Vgm(1));
        MakeFile(dir.File("f/a.vgz"), Gzip(Vgm(2)));
        MakeFile(dir.File("g/a.vgm"), Vgm(3));
        WriteZip(dir.File("p.zip"), {{"a.vgm", Vgm(4)}});
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(at(a));
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> out = Lines(r.out);
        EXPECT_EQ(std::count(out.begin(), out.end(), at(c.first) + " -> " + at(c.output)), 1) << r.out;
        EXPECT_EQ(r.out.find(at(c.second) + " -> " + at(c.output)) == std::string::npos, c.first != c.second) << r.out;
        EXPECT_NE(r.err.find(at(c.second) + ": " + at(c.message) + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(test::ReadFile(at(c.output)), AloneMidi(Vgm(c.song)));
    }
}

// However many workers, every output byte and every line on standard output is the same
// as with one, and the same as each input converted alone. The pack in the folder
// converts as if it were given, into a folder named like it.
TEST(Batch, SameTreeAndOutputWhateverTheWorkers) {
    test::ScratchDir dir;
    const std::string in = dir.File("in");
    std::vector<ZipMember> members;
    for (int i = 0; i < 24; ++i) {
        const std::string stem = in + "/d" + std::to_string(i % 3) + "/s" + std::to_string(i);
        switch (i % 3) {
            case 0: MakeFile(stem + ".rgl", Log(i)); break;
            case 1: MakeFile(stem + ".vgm", Vgm(i)); break;
            default: MakeFile(stem + ".vgz", Gzip(Vgm(i))); break;
        }
        members.push_back({"m/" + std::to_string(i) + ".rgl", Log(100 + i)});
    }
    MakeFile(in + "/bad.rgl", Bytes(400, 'x'));
    WriteZip(in + "/pack.zip", members);

    const CliRun one = Cli({"-r", "-j", "1", "-o", dir.File("one"), in, "--extra-mode"});
    const CliRun eight = Cli({"-r", "-j8", "-o", dir.File("eight"), in, "--extra-mode"});
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(eight.status, 1);
    EXPECT_EQ(Lines(one.out).size(), 48u);
    EXPECT_EQ(Replaced(eight.out, dir.File("eight"), dir.File("one")), one.out);
    std::vector<std::string> oneErr = Lines(one.err), eightErr = Lines(eight.err);
    ASSERT_EQ(oneErr.size(), 2u) << one.err;
    EXPECT_TRUE(IsSummary(oneErr.back()));
    oneErr.pop_back();
    eightErr.pop_back();
    EXPECT_EQ(eightErr, oneErr) << "all but the summary's seconds";
    const auto tree = Tree(dir.File("one"));
    EXPECT_EQ(tree.size(), 96u);
    EXPECT_EQ(tree.at("pack/m/5.mid"), Alone(Log(105), true).Midi);
    EXPECT_EQ(Tree(dir.File("eight")), tree);
    // The same modes too, files and folders: parallel writes leave the umask alone.
    EXPECT_EQ(Modes(dir.File("eight")), Modes(dir.File("one")));
    for (int i : {0, 7, 23}) {
        const std::string stem = "d" + std::to_string(i % 3) + "/s" + std::to_string(i) + ".mid";
        const Bytes input = i % 3 == 0 ? Log(i) : i % 3 == 1 ? Vgm(i) : Gzip(Vgm(i));
        const TrglFormat::TOutputImages images = Alone(input, true);
        EXPECT_EQ(tree.at(stem), images.Midi) << stem;
        EXPECT_EQ(tree.at(ChangeFileExt(stem, ".vm3")), images.Bank) << stem;
    }
}

// The progress line is drawn on standard error only when it is a terminal and more than
// one input converts; it stays narrower than the terminal, is taken away at the end, and
// the summary is the last line.
TEST(Batch, ProgressOnATerminalOnlyAndTheSummaryLast) {
    const test::ScopedLanguage english(TLanguage::English);
    test::ScratchDir dir;
    // Every input's name has the same end, the one that fails too: a drawing may show any.
    for (int i = 0; i < 6; ++i) MakeFile(dir.File("f/long-name-of-a-song-" + std::to_string(i) + ".rgl"), Log(i));
    MakeFile(dir.File("f/long-name-of-a-song-x.rgl"), Bytes(300, 'x'));

    const CliRun plain = Cli({dir.File("f")});
    EXPECT_EQ(plain.err.find('\r'), std::string::npos);
    EXPECT_EQ(plain.err.find('\x1b'), std::string::npos);
    std::vector<std::string> lines = Lines(plain.err);
    ASSERT_EQ(lines.size(), 2u) << plain.err;
    EXPECT_EQ(lines[0], dir.File("f/long-name-of-a-song-x.rgl") + ": " + UnknownKind(dir.File("f/long-name-of-a-song-x.rgl")));
    std::size_t converted = 0, failed = 0;
    ASSERT_TRUE(Summary(lines[1], converted, failed)) << lines[1];
    EXPECT_EQ(converted, 6u);
    EXPECT_EQ(failed, 1u);

    const CliRun shown = Cli({"-j", "2", dir.File("f")}, TTerminal{true, 40});
    EXPECT_EQ(shown.out, plain.out);
    const Drawn drawn = Undrawn(shown.err);
    EXPECT_GE(drawn.drawings.size(), 1u) << shown.err;
    for (const std::string& text : drawn.drawings) {
        EXPECT_EQ(text.rfind("[", 0), 0u) << text;
        EXPECT_NE(text.find("/7] "), std::string::npos) << text;
        EXPECT_NE(text.find(" MB/s "), std::string::npos) << text;
        // The current input's name, its start cut so that the line fills the width
        // but the last column.
        EXPECT_EQ(text.size(), 39u) << text;
        EXPECT_NE(text.find(" ..."), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 13, 8), "-a-song-") << text;
        EXPECT_EQ(text.substr(text.size() - 4), ".rgl") << text;
    }
    // Without the drawings and removals, the same lines as without a terminal.
    EXPECT_EQ(drawn.rest.find_first_of("\r\x1b"), std::string::npos) << drawn.rest;
    lines = Lines(drawn.rest);
    ASSERT_EQ(lines.size(), 2u) << drawn.rest;
    EXPECT_EQ(lines[0], dir.File("f/long-name-of-a-song-x.rgl") + ": " + UnknownKind(dir.File("f/long-name-of-a-song-x.rgl")));
    EXPECT_TRUE(IsSummary(lines[1]));
    const std::size_t summary = shown.err.rfind(lines[1]);
    EXPECT_EQ(shown.err.substr(summary - 4, 4), "\r\x1b[K") << "taken away before the summary";

    // One input: neither progress nor summary, on a terminal too.
    const CliRun single = Cli({dir.File("f/long-name-of-a-song-0.rgl")}, TTerminal{true, 80});
    EXPECT_EQ(single.status, 0);
    EXPECT_EQ(single.err, "");
}

// A batch syncs its outputs together before it puts them in place: a sync that fails
// fails every output it was for, a rename that fails only its own, each with the output's
// name and the reason; no output is half there, no temporary file stays, an earlier
// output stays as it was.
TEST(Batch, OutputsArePutInPlaceOnlyAfterTheirSync) {
    const test::ScopedLanguage english(TLanguage::English);
    using Call = test::FileFaults::Call;
    struct Case {
        const char* what;
        Call failing;
        int callsBefore;
        int error;
        std::vector<bool> converted;  // of a.rgl, b.rgl, c.rgl
        const char* message;
    };
    const Case cases[] = {
        {"the sync fails", Call::SyncFileSystem, 0, EIO, {false, false, false}, "cannot write the file "},
        {"the renames fail from the second on", Call::Rename, 1, EXDEV, {true, false, false}, "cannot replace the file "},
        {"nothing fails", Call::None, 0, 0, {true, true, true}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScratchDir dir;
        const std::string f = dir.File("f");
        const char* const names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) MakeFile(f + "/" + names[i] + ".rgl", Log(i));
        const Bytes earlier(20, 0x4D);
        test::WriteBytes(f + "/b.mid", earlier);
        CliRun r;
        {
            const test::FileFaults faults(c.failing, c.callsBefore, c.error);
            r = Cli({"-j", "1", f});
        }
        const bool all = c.converted == std::vector<bool>{true, true, true};
        EXPECT_EQ(r.status, all ? 0 : 1) << r.err;
        std::size_t files = 4;
        for (int i = 0; i < 3; ++i) {
            const std::string midi = f + "/" + names[i] + ".mid";
            const std::string failure = f + "/" + names[i] + ".rgl: " + c.message + midi + ": " + std::strerror(c.error);
            EXPECT_EQ(r.err.find(failure) != std::string::npos, !c.converted[i]) << r.err;
            if (c.converted[i]) {
                EXPECT_EQ(test::ReadFile(midi), AloneMidi(Log(i))) << midi;
                if (i != 1) ++files;
            } else if (i == 1) {
                EXPECT_EQ(test::ReadFile(midi), earlier);
            } else {
                EXPECT_FALSE(test::Exists(midi));
            }
        }
        EXPECT_EQ(test::FilesIn(f), files) << "a temporary file left";
    }
}

// The files below a folder: those under their own names and the temporary ones.
struct OutputFiles {
    std::size_t named = 0;
    std::size_t temporary = 0;
};
OutputFiles CountOutputs(const std::string& folder) {
    OutputFiles files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        ++(e.path().filename().string().front() == '.' ? files.temporary : files.named);
    }
    return files;
}

// The calls a batch makes to put its outputs in place, counted from every thread: the
// syncs of single files and of whole file systems, and the renames, those before the
// first sync of a file system apart. At that sync every output is to be complete under
// its temporary name and none under its own.
class CommitCalls {
public:
    explicit CommitCalls(std::string outputs) {
        outputs_ = std::move(outputs);
        fileSyncs_ = fileSystemSyncs_ = renamesBefore_ = renames_ = 0;
        atSync_ = {};
        calls_ = SystemFileCalls();
        calls_.Sync = [](int fd) {
            ++fileSyncs_;
            return SystemFileCalls().Sync(fd);
        };
        calls_.SyncFileSystem = [](int fd) {
            if (fileSystemSyncs_++ == 0) atSync_ = CountOutputs(outputs_);
            return SystemFileCalls().SyncFileSystem(fd);
        };
        calls_.Rename = [](const char* from, const char* to) {
            if (fileSystemSyncs_ == 0) ++renamesBefore_;
            ++renames_;
            return SystemFileCalls().Rename(from, to);
        };
        UseFileSystemCalls(&calls_);
    }
    CommitCalls(const CommitCalls&) = delete;
    CommitCalls& operator=(const CommitCalls&) = delete;
    ~CommitCalls() { UseFileSystemCalls(nullptr); }

    static inline std::string outputs_;
    static inline std::atomic<int> fileSyncs_{0}, fileSystemSyncs_{0}, renamesBefore_{0}, renames_{0};
    static inline OutputFiles atSync_;

private:
    static inline FileSystemCalls calls_{};
};

// However many folders and workers, a batch syncs once, the whole file system that takes
// its outputs and no file alone, and only then renames them, every one after that sync.
TEST(Batch, OneSyncForTheBatchBeforeEveryRename) {
    test::ScratchDir dir;
    constexpr int kFolders = 7, kFiles = 5;
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < kFiles; ++i) {
            MakeFile(dir.File("in/d" + std::to_string(f) + "/s" + std::to_string(i) + ".rgl"), Log(f * kFiles + i));
        }
    }
    for (const char* jobs : {"1", "4", "16"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir.File(std::string("out-") + jobs);
        fs::create_directories(out);
        CliRun r;
        {
            const CommitCalls calls(out);
            r = Cli({"-r", "--extra-mode", "-j", jobs, "-o", out, dir.File("in")});
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CommitCalls::fileSystemSyncs_, 1);
        EXPECT_EQ(CommitCalls::fileSyncs_, 0);
        EXPECT_EQ(CommitCalls::renamesBefore_, 0);
        constexpr std::size_t kOutputs = 2 * kFolders * kFiles;  // a MIDI file and a bank each
        EXPECT_EQ(CommitCalls::renames_, static_cast<int>(kOutputs));
        EXPECT_EQ(CommitCalls::atSync_.named, 0u);
        EXPECT_EQ(CommitCalls::atSync_.temporary, kOutputs);
        const OutputFiles after = CountOutputs(out);
        EXPECT_EQ(after.named, kOutputs);
        EXPECT_EQ(after.temporary, 0u);
        EXPECT_EQ(test::ReadFile(out + "/d3/s2.mid"), Alone(Log(3 * kFiles + 2), true).Midi);
    }
}

// The pool's results come to the calling thread in the jobs' order, whatever order the
// conversions end in; the progress counts reach the total; a callback that throws stops
// the batch without losing the conversions under way.
TEST(Batch, ResultsInJobOrderOnTheCallingThread) {
    test::ScratchDir dir;
    RglWriter big;
    for (int i = 0; i < 3000; ++i) big.FmKeyCode(0, static_cast<std::uint8_t>(i % 0x70)).FmKeyOn(0).Wait(1).FmKeyOff(0).Wait(1);
    test::WriteBytes(dir.File("0-big.rgl"), big.Bytes());
    for (int i = 1; i < 12; ++i) test::WriteBytes(dir.File(std::to_string(i) + "-small.rgl"), Log(i));
    const std::vector<batch::TJob> jobs = batch::PlanBatch({dir.File("")}, {});
    ASSERT_EQ(jobs.size(), 12u);

    batch::TSettings settings;
    settings.MarkerFolder = dir.Folder();
    std::vector<std::string> seen;
    std::size_t lastDone = 0, total = 0;
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    batch::TReport report;
    report.Result = [&](const batch::TJob& job, const batch::TResult& result) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        EXPECT_EQ(result.Outcome, batch::TResult::TOutcome::Converted) << result.Message;
        seen.push_back(job.InputName);
    };
    report.Progress = [&](const batch::TProgress& p) {
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        EXPECT_GE(p.Done, lastDone);
        lastDone = p.Done;
        total = p.Total;
    };
    const batch::TSummary summary = batch::RunBatch(jobs, settings, 6, report);
    EXPECT_FALSE(elsewhere);
    EXPECT_EQ(summary.Converted, 12u);
    EXPECT_EQ(summary.Failed, 0u);
    EXPECT_EQ(lastDone, 12u);
    EXPECT_EQ(total, 12u);
    std::vector<std::string> expected;
    for (const batch::TJob& job : jobs) expected.push_back(job.InputName);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(test::ReadFile(dir.File("0-big.mid")), AloneMidi(big.Bytes()));

    report.Result = [](const batch::TJob&, const batch::TResult&) { throw std::runtime_error("front end gone"); };
    report.Progress = nullptr;
    EXPECT_THROW(batch::RunBatch(jobs, settings, 6, report), std::runtime_error);
    EXPECT_EQ(test::ReadFile(dir.File("0-big.mid")), AloneMidi(big.Bytes()));
    for (const auto& e : fs::directory_iterator(dir.Folder())) {
        EXPECT_NE(e.path().filename().string().front(), '.') << "temporary file left: " << e.path();
    }

    // The progress gives up while the big log most likely still converts: the
    // conversions under way end and their outputs are put in place, whole, with those
    // before them.
    for (const batch::TJob& job : jobs) fs::remove(job.MidiFileName);
    report.Result = nullptr;
    report.ProgressInterval = std::chrono::milliseconds(1);
    report.Progress = [](const batch::TProgress&) { throw std::runtime_error("front end gone"); };
    EXPECT_THROW(batch::RunBatch(jobs, settings, 2, report), std::runtime_error);
    EXPECT_EQ(test::ReadFile(dir.File("0-big.mid")), AloneMidi(big.Bytes()));
    for (const batch::TJob& job : jobs) {
        if (job.InputName == dir.File("0-big.rgl") || !test::Exists(job.MidiFileName)) continue;
        const int seed = std::stoi(fs::path(job.InputName).filename().string());
        EXPECT_EQ(test::ReadFile(job.MidiFileName), AloneMidi(Log(seed))) << job.MidiFileName;
    }
    for (const auto& e : fs::directory_iterator(dir.Folder())) {
        EXPECT_NE(e.path().filename().string().front(), '.') << "temporary file left: " << e.path();
    }
}

}  // namespace
}  // namespace regmidi
