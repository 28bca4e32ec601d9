// Cut logs and failing disks: every case ends in a result or the system's message,
// never in a crash, a truncated output or a lost earlier output.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "engine/rglUnit.h"
#include "examples/DemoSong.h"
#include "platform/Platform.h"
#include "tests/fuzz/OutputChecks.h"
#include "TestSupport.h"
#include "bench/LogGenerator.h"

namespace regmidi {
namespace {

using test::Bytes;

TEST(Hostile, EveryPrefixOfALogConvertsOrIsRefused) {
    const Bytes log = DemoSong().Bytes();
    test::ScratchDir dir;
    TrglFormat format;
    format.MarkerFolder = dir.Folder();
    format.ForceExtraMode = true;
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

// The system's calls, one of them failing.
struct Faults {
    static inline int failOn = -1;  // 0 create, 1 write partway, 2 sync, 3 rename, 4 write at an offset
    static inline int errorNumber = ENOSPC;
    static inline int writes = 0;
    static int OpenTemp(char* t) {
        if (failOn == 0) {
            errno = errorNumber;
            return -1;
        }
        return SystemFileCalls().OpenTemp(t);
    }
    static long Write(int fd, const void* d, unsigned long n) {
        if (failOn == 1 && writes++ > 0) {
            errno = ENOSPC;
            return -1;
        }
        return SystemFileCalls().Write(fd, d, n < 64 ? n : 64);
    }
    static long WriteAt(int fd, const void* d, unsigned long n, long long offset) {
        if (failOn == 4) {
            errno = EIO;
            return -1;
        }
        return SystemFileCalls().WriteAt(fd, d, n, offset);
    }
    static int Sync(int fd) {
        if (failOn == 2) {
            errno = EIO;
            return -1;
        }
        return SystemFileCalls().Sync(fd);
    }
    static int Rename(const char* a, const char* b) {
        if (failOn == 3) {
            errno = EXDEV;
            return -1;
        }
        return SystemFileCalls().Rename(a, b);
    }
};

class DiskFaults : public ::testing::Test {
protected:
    void TearDown() override { UseFileSystemCalls(nullptr); }
};

TEST_F(DiskFaults, ConvertRaisesAndKeepsTheEarlierOutputs) {
    struct Case {
        const char* name;
        int failOn;
        int errorNumber;
        bool longLog;  // its MIDI file outgrows a block: written while the log is walked
    };
    const Case cases[] = {
        {"read-only folder", 0, EACCES, false}, {"missing folder", 0, ENOENT, false},
        {"disk full partway", 1, ENOSPC, false}, {"disk full during the walk", 1, ENOSPC, true},
        {"sync fails", 2, EIO, false},           {"rename fails", 3, EXDEV, false},
        {"header write fails", 4, EIO, false},
    };
    Bytes longLog;
    bench::LogGenerator().Generate(longLog, 2500000);
    FileSystemCalls calls = SystemFileCalls();
    calls.OpenTemp = Faults::OpenTemp;
    calls.Write = Faults::Write;
    calls.WriteAt = Faults::WriteAt;
    calls.Sync = Faults::Sync;
    calls.Rename = Faults::Rename;
    for (const auto& c : cases) {
        for (bool extra : {false, true}) {
            test::ScratchDir dir;
            test::WriteBytes(dir.File("a.rgl"), c.longLog ? longLog : DemoSong().Bytes());
            const Bytes earlierMidi(40, 0x4D), earlierBank(30, 0x56);
            test::WriteBytes(dir.File("a.mid"), earlierMidi);
            test::WriteBytes(dir.File("a.vm3"), earlierBank);
            TrglFormat format;
            format.MarkerFolder = dir.Folder();
            format.ForceExtraMode = extra;
            Faults::failOn = c.failOn;
            Faults::errorNumber = c.errorNumber;
            Faults::writes = 0;
            UseFileSystemCalls(&calls);
            EXPECT_EQ(test::ConversionError(format, dir.File("a.rgl")), test::kReadFailed) << c.name;
            UseFileSystemCalls(nullptr);
            EXPECT_EQ(test::ReadFile(dir.File("a.mid")), earlierMidi) << c.name;
            EXPECT_EQ(test::ReadFile(dir.File("a.vm3")), earlierBank) << c.name;
            EXPECT_EQ(test::FilesIn(dir.Folder()), 3u) << c.name << ": a temporary file was left";
        }
    }
}

TEST_F(DiskFaults, AReadOnlyFolderForReal) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders; the seam test covers it";
    test::ScratchDir dir;
    test::WriteBytes(dir.File("a.rgl"), DemoSong().Bytes());
    std::filesystem::permissions(dir.Folder(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    TrglFormat format;
    format.MarkerFolder = dir.Folder();
    EXPECT_THROW(format.Convert(dir.File("a.rgl")), Exception);
    std::filesystem::permissions(dir.Folder(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(test::Exists(dir.File("a.mid")));
}

}  // namespace
}  // namespace regmidi
