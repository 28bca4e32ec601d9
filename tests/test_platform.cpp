/*
 * Checks the file name, reading and safe writing helpers against real files, each test in its own
 * scratch folder. The write and read tests put a fault object in place of the file system calls,
 * which fails a chosen call after a given number of successes or caps the bytes one call moves.
 * Where the result is read back, the fault object's scope closes first, so the check itself runs
 * without faults. The other tests provoke errors with real folders, a FIFO and a device.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "tests/FileSupport.h"
#include "platform/Platform.h"
#include "FileFaults.h"
#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;

TEST(FileNames, ExtensionIsReplacedAfterTheLastSeparator) {
    // Only a dot after the last separator starts an extension, and a colon separates as a slash
    // does: "x.y:z" keeps its dot and gains ".mid", while "song." has an empty extension that is
    // replaced.
    const std::pair<const char*, const char*> cases[] = {
        {"song.rgl", "song.mid"},
        {"a.b.rgl", "a.b.mid"},
        {"dir.x/song", "dir.x/song.mid"},
        {"song", "song.mid"},
        {"/tmp/dir.v2/曲.rgl", "/tmp/dir.v2/曲.mid"},
        {"song.", "song.mid"},
        {"c:song", "c:song.mid"},
        {"x.y:z", "x.y:z.mid"},
        {".rgl", ".mid"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(ChangeFileExt(in, ".mid"), out) << in;
    EXPECT_EQ(ChangeFileExt("song.mid", ".vm3"), "song.vm3");
}

TEST(FileNames, FileExistsIsTrueOnlyForFiles) {
    test::ScratchDir dir;
    EXPECT_FALSE(FileExists(dir.File("f")));
    test::WriteBytes(dir.File("f"), Bytes{});
    EXPECT_TRUE(FileExists(dir.File("f")));
    std::filesystem::create_directory(dir.File("d"));
    EXPECT_FALSE(FileExists(dir.File("d")));
}

class SafeWrite : public ::testing::Test {
protected:
    // Runs even when a test stops at a failed assertion, so no replaced calls reach the next test.
    void TearDown() override { UseFileSystemCalls(nullptr); }
};

TEST_F(SafeWrite, FailuresLeaveTheEarlierFileAndNoTemporary) {
    using Call = test::FileFaults::Call;
    struct Case {
        const char* name;
        Call failing;
        // Calls that succeed before the failing one: with 2 and a cap of 10 bytes, 20 of the 100
        // bytes are written before the disk is full.
        int callsBefore;
        int errorNumber;
    };
    const Case cases[] = {
        {"disk full at once", Call::Write, 0, ENOSPC},
        {"disk full partway", Call::Write, 2, ENOSPC},
        {"rename fails", Call::Rename, 0, EXDEV},
    };
    for (const auto& c : cases) {
        test::ScratchDir dir;
        // Differs from the new data in both length and value, so a partial overwrite can't pass
        // for the old file.
        const Bytes earlier(50, 0x11);
        test::WriteBytes(dir.File("out.mid"), earlier);
        {
            const test::FileFaults faults(c.failing, c.callsBefore, c.errorNumber, 10);  // short writes too
            EXPECT_THROW(test::WriteFileSafely(dir.File("out.mid"), Bytes(100, 0x22)), EInOutError) << c.name;
        }
        EXPECT_EQ(test::ReadFile(dir.File("out.mid")), earlier) << c.name;
        // The count includes out.mid, so a leftover temporary would make it 2.
        EXPECT_EQ(test::FilesIn(dir.Folder()), 1u) << c.name;
    }
}

TEST_F(SafeWrite, ShortWritesStillWriteEverything) {
    test::ScratchDir dir;
    // Not a multiple of the 10-byte cap, so the last write is a shorter one of 5.
    Bytes data(95);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    {
        const test::FileFaults faults(test::FileFaults::Call::None, 0, 0, 10);
        test::WriteFileSafely(dir.File("out.mid"), data);
    }
    EXPECT_EQ(test::ReadFile(dir.File("out.mid")), data);
    EXPECT_EQ(test::FilesIn(dir.Folder()), 1u);
}

// Short reads are read on; a failed read is the read error, with the file's name.
TEST_F(SafeWrite, FileReadsGoThroughTheSeam) {
    test::ScratchDir dir;
    Bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
    test::WriteBytes(dir.File("in"), data);
    {
        const test::FileFaults faults(test::FileFaults::Call::None, 0, 0, 7);
        EXPECT_EQ(test::LoadFile(dir.File("in")), data);
    }
    // The first read succeeds and the second fails with 900 bytes still unread, so the error can't
    // be taken for the end of the file.
    const test::FileFaults faults(test::FileFaults::Call::Read, 1, EIO);
    TFileReader reader(dir.File("in"));
    Bytes first(100);
    EXPECT_EQ(reader.Read(first.data(), first.size()), 100u);
    try {
        reader.Read(first.data(), first.size());
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), SystemErrorText(TMsg::ReadFailed, dir.File("in"), EIO));
    }
}

// An output is an ordinary document: 0666 less the umask in force, which writing never
// changes (other threads may be making files meanwhile).
TEST_F(SafeWrite, OutputsHaveTheModeTheUmaskGives) {
    for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
        test::ScratchDir dir;
        const mode_t before = ::umask(mask);
        test::WriteFileSafely(dir.File("out.mid"), Bytes{1, 2, 3});
        // The umask can be read only by setting it, so this one call both fetches the value left
        // by the write and restores the earlier one, before an assertion can leave the test.
        const mode_t after = ::umask(before);
        EXPECT_EQ(after, mask) << "the umask was changed";
        struct stat st {};
        ASSERT_EQ(::stat(dir.File("out.mid").c_str(), &st), 0);
        // For example, mask 022 gives 0644 and 077 gives 0600.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

// A FIFO or a folder given as a log is refused at once with the open error, not waited on.
TEST(FileReader, OnlyRegularFilesOpen) {
    test::ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that waited
    // would hang here.
    for (const std::string& name : {dir.File("fifo"), dir.Folder(), std::string("/dev/null")}) {
        try {
            TFileReader reader(name);
            ADD_FAILURE() << name << " opened";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), WithCause(FileOpenErrorText(name), Text(TMsg::NotRegularFile)));
        }
    }
}

TEST_F(SafeWrite, MissingFolderOrFolderAsTargetIsAnError) {
    test::ScratchDir dir;
    EXPECT_THROW(test::WriteFileSafely(dir.File("none/out.mid"), Bytes{1}), EInOutError);
    std::filesystem::create_directory(dir.File("out.mid"));
    EXPECT_THROW(test::WriteFileSafely(dir.File("out.mid"), Bytes{1}), EInOutError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("out.mid")));
    // The one entry is the folder out.mid itself; a temporary left by either failed write would
    // add another.
    EXPECT_EQ(test::FilesIn(dir.Folder()), 1u);
}

}  // namespace
}  // namespace regmidi
