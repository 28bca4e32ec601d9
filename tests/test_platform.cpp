#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/Platform.h"
#include "TestSupport.h"

namespace regmidi {
namespace {

using test::Bytes;

TEST(FileNames, ExtensionIsReplacedAfterTheLastSeparator) {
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

TEST(LoadFile, ReadsEveryByte) {
    test::ScratchDir dir;
    Bytes data(5 << 20);  // past the huge-page threshold
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    test::WriteBytes(dir.File("f"), data);
    EXPECT_EQ(LoadFile(dir.File("f")).Bytes(), data);
    test::WriteBytes(dir.File("empty"), Bytes{});
    EXPECT_EQ(LoadFile(dir.File("empty")).Size(), 0u);
    EXPECT_THROW(LoadFile(dir.File("missing")), EFOpenError);
    EXPECT_THROW(LoadFile(dir.Folder()), EFOpenError);
}

// A file that says it is empty but is not, as the kernel's files do, is read whole.
TEST(LoadFile, ReadsOnPastTheSizeItWasGiven) {
    const Bytes status = LoadFile("/proc/self/status").Bytes();
    ASSERT_GT(status.size(), 100u);
    EXPECT_EQ(std::string(status.begin(), status.begin() + 5), "Name:");
}

// The operating system's calls with one of them made to fail.
struct FailingCalls {
    static inline int writesBeforeFailure = 0;
    static inline bool failRename = false;
    static long Write(int fd, const void* data, unsigned long size) {
        if (writesBeforeFailure-- <= 0) {
            errno = ENOSPC;
            return -1;
        }
        return SystemFileCalls().Write(fd, data, size < 10 ? size : 10);  // a short write first
    }
    static int Rename(const char* from, const char* to) {
        if (failRename) {
            errno = EXDEV;
            return -1;
        }
        return SystemFileCalls().Rename(from, to);
    }
    static FileSystemCalls Make() {
        FileSystemCalls c = SystemFileCalls();
        c.Write = Write;
        c.Rename = Rename;
        return c;
    }
};

class SafeWrite : public ::testing::Test {
protected:
    void TearDown() override { UseFileSystemCalls(nullptr); }
};

TEST_F(SafeWrite, FailuresLeaveTheEarlierFileAndNoTemporary) {
    struct Case {
        const char* name;
        int writesBeforeFailure;
        bool failRename;
    };
    const Case cases[] = {{"disk full at once", 0, false}, {"disk full partway", 2, false}, {"rename fails", 1000, true}};
    for (const auto& c : cases) {
        test::ScratchDir dir;
        const Bytes earlier(50, 0x11);
        test::WriteBytes(dir.File("out.mid"), earlier);
        FileSystemCalls calls = FailingCalls::Make();
        FailingCalls::writesBeforeFailure = c.writesBeforeFailure;
        FailingCalls::failRename = c.failRename;
        UseFileSystemCalls(&calls);
        EXPECT_THROW(WriteFileSafely(dir.File("out.mid"), Bytes(100, 0x22)), EInOutError) << c.name;
        UseFileSystemCalls(nullptr);
        EXPECT_EQ(test::ReadFile(dir.File("out.mid")), earlier) << c.name;
        EXPECT_EQ(test::FilesIn(dir.Folder()), 1u) << c.name;
    }
}

TEST_F(SafeWrite, ShortWritesStillWriteEverything) {
    test::ScratchDir dir;
    FileSystemCalls calls = FailingCalls::Make();
    FailingCalls::writesBeforeFailure = 1000;
    FailingCalls::failRename = false;
    UseFileSystemCalls(&calls);
    Bytes data(95);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    WriteFileSafely(dir.File("out.mid"), data);
    EXPECT_EQ(test::ReadFile(dir.File("out.mid")), data);
    EXPECT_EQ(test::FilesIn(dir.Folder()), 1u);
}

TEST_F(SafeWrite, MissingFolderOrFolderAsTargetIsAnError) {
    test::ScratchDir dir;
    EXPECT_THROW(WriteFileSafely(dir.File("none/out.mid"), Bytes{1}), EInOutError);
    std::filesystem::create_directory(dir.File("out.mid"));
    EXPECT_THROW(WriteFileSafely(dir.File("out.mid"), Bytes{1}), EInOutError);
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("out.mid")));
    EXPECT_EQ(test::FilesIn(dir.Folder()), 1u);
}

}  // namespace
}  // namespace regmidi
