// Cut logs and failing disks: every case ends in a result or the system's message,
// never in a crash, a truncated output or a lost earlier output.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "engine/rglUnit.h"
#include "examples/DemoSong.h"
#include "platform/Platform.h"
#include "tests/fuzz/OutputChecks.h"
#include "FileFaults.h"
#include "TestSupport.h"
#include "bench/LogGenerator.h"
#include "bench/VgmForm.h"
#include "examples/VgmWriter.h"

namespace regmidi {
namespace {

using test::Bytes;

TEST(Hostile, EveryPrefixOfALogConvertsOrIsRefused) {
    const Bytes log = DemoSong().Bytes();
    test::ScratchDir dir;
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    format.Settings.ForceExtraMode = true;
    for (std::size_t n = 0; n <= log.size(); ++n) {
        test::WriteBytes(dir.File("p.rgl"), Bytes(log.begin(), log.begin() + static_cast<long>(n)));
        std::filesystem::remove(dir.File("p.mid"));
        std::filesystem::remove(dir.File("p.vm3"));
        const bool converted = format.Convert(dir.File("p.rgl"));
        ASSERT_EQ(converted, n >= 256) << n;
        if (!converted) {
            ASSERT_FALSE(test::Exists(dir.File("p.mid"))) << n;
            continue;
        }
        ASSERT_EQ(check::MidiFileProblem(test::ReadFile(dir.File("p.mid"))), "") << n;
        ASSERT_EQ(check::BankFileProblem(test::ReadFile(dir.File("p.vm3"))), "") << n;
    }
}

// A scratch folder with the log a.rgl and earlier outputs a.mid and a.vm3 beside it,
// which a failed conversion must leave as they were, with no temporary file beside them.
struct EarlierOutputs {
    explicit EarlierOutputs(const Bytes& log) {
        test::WriteBytes(dir.File("a.rgl"), log);
        test::WriteBytes(dir.File("a.mid"), midi);
        test::WriteBytes(dir.File("a.vm3"), bank);
    }
    void ExpectIntact(const std::string& what) const {
        EXPECT_EQ(test::ReadFile(dir.File("a.mid")), midi) << what;
        EXPECT_EQ(test::ReadFile(dir.File("a.vm3")), bank) << what;
        EXPECT_EQ(test::FilesIn(dir.Folder()), 3u) << what << ": a temporary file was left";
    }
    test::ScratchDir dir;
    const Bytes midi = Bytes(40, 0x4D), bank = Bytes(30, 0x56);
};

class DiskFaults : public ::testing::Test {
protected:
    void TearDown() override { UseFileSystemCalls(nullptr); }
};

TEST_F(DiskFaults, ConvertRaisesAndKeepsTheEarlierOutputs) {
    using Call = test::FileFaults::Call;
    struct Case {
        const char* name;
        Call failing;
        int callsBefore;
        int errorNumber;
        bool longLog;  // its MIDI file outgrows a block: written while the log is walked
    };
    const Case cases[] = {
        {"read-only folder", Call::OpenTemp, 0, EACCES, false},
        {"missing folder", Call::OpenTemp, 0, ENOENT, false},
        {"disk full partway", Call::Write, 1, ENOSPC, false},
        {"disk full during the walk", Call::Write, 1, ENOSPC, true},
        {"sync fails", Call::Sync, 0, EIO, false},
        {"rename fails", Call::Rename, 0, EXDEV, false},
        {"header write fails", Call::WriteAt, 0, EIO, false},
    };
    Bytes longLog;
    bench::LogGenerator().Generate(longLog, 2500000);
    for (const auto& c : cases) {
        for (bool extra : {false, true}) {
            const EarlierOutputs earlier(c.longLog ? longLog : DemoSong().Bytes());
            const test::ScratchDir& dir = earlier.dir;
            TrglFormat format;
            format.Settings.MarkerFolder = dir.Folder();
            format.Settings.ForceExtraMode = extra;
            {
                const test::ScopedLanguage english(TLanguage::English);
                const test::FileFaults faults(c.failing, c.callsBefore, c.errorNumber);
                // A write failure says so, naming the output and the system's reason.
                const std::string error = test::ConversionError(format, dir.File("a.rgl"));
                const std::string what = c.failing == Call::Rename ? "cannot replace the file " : "cannot write the file ";
                EXPECT_EQ(error.rfind(what + dir.File("a."), 0), 0u) << c.name << ": " << error;
                const std::string cause = std::string(": ") + std::strerror(c.errorNumber);
                EXPECT_TRUE(error.ends_with(cause)) << c.name << ": " << error;
            }
            earlier.ExpectIntact(c.name);
        }
    }
}

// A log whose reading fails partway, after the MIDI file was begun and blocks of it
// written: the read error passes out as it is, the half-written file goes, the earlier
// outputs stay. The same for a compressed VGM, whose reading fails inside the stream.
TEST_F(DiskFaults, AReadFailingPartwayLeavesNoOutput) {
    Bytes longLog;
    bench::LogGenerator().Generate(longLog, 6000000);  // many read blocks, a MIDI file of several
    const std::pair<const char*, Bytes> inputs[] = {{"register log", longLog},
                                                    {"VGZ", Gzip(bench::VgmFormOf(longLog))}};
    for (const auto& [name, bytes] : inputs) {
        for (const bool extra : {false, true}) {
            SCOPED_TRACE(std::string(name) + (extra ? ", extra mode" : ""));
            const EarlierOutputs earlier(bytes);
            const test::ScratchDir& dir = earlier.dir;
            TrglFormat format;
            format.Settings.MarkerFolder = dir.Folder();
            format.Settings.ForceExtraMode = extra;
            std::string error;
            {
                const test::ScopedLanguage english(TLanguage::English);
                const test::FileFaults faults(test::FileFaults::Call::Read, 12, EIO);
                error = test::ConversionError(format, dir.File("a.rgl"));
            }
            EXPECT_EQ(error, "cannot read the file " + dir.File("a.rgl") + ": " + std::strerror(EIO));
            EXPECT_GT(format.Clock.Frames, 1000u) << "the walk had begun";
            earlier.ExpectIntact(name);
        }
    }
}

TEST_F(DiskFaults, AReadOnlyFolderForReal) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the seam test covers it";
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), DemoSong().Bytes());
    std::filesystem::permissions(dir.Folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    TrglFormat format;
    format.Settings.MarkerFolder = dir.Folder();
    EXPECT_THROW(format.Convert(dir.File("a.rgl")), Exception);
    std::filesystem::permissions(dir.Folder(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(test::Exists(dir.File("a.mid")));
}

}  // namespace
}  // namespace regmidi
