// Our small platform layer: the exceptions the converter raises, loading a whole
// file, writing a file safely (temporary file in the target's folder, then rename),
// file-name functions, the folder of the running executable and the folder of the
// extra-mode marker.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ByteSource.h"
#include "platform/Messages.h"

namespace regmidi {

// Base of every error the converter raises; what() is the message shown to the user.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened for reading.
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// A file could be opened but not read, created, written or renamed.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

// The content of an input is damaged, cut short or not one the converter can play.
class EFormatError : public Exception {
public:
    using Exception::Exception;
};

// The text of the open error: "ファイル %s は開けません" with the name as given; the
// error raised carries the system's reason after it (WithCause).
std::string FileOpenErrorText(const std::string& fileName);
// The text of what (TMsg::ReadFailed, WriteFailed...) for fileName, with the system's
// text of error as its cause.
std::string SystemErrorText(TMsg what, const std::string& fileName, int error);

// The texts of a damaged gzip stream, each with the file's name as given.
std::string GzipCorruptText(const std::string& fileName);   // "ファイル %s の圧縮データが壊れています"
std::string GzipCutShortText(const std::string& fileName);  // "ファイル %s の圧縮データが途中で切れています"
std::string GzipTooLargeText(const std::string& fileName);  // "ファイル %s は展開すると 1 GiB を超えます"

// A file read from its start to its end in pieces, without holding it whole.
class TFileReader : public TByteSource {
public:
    // Opens fileName; EFOpenError when it cannot be opened or is not a regular file.
    explicit TFileReader(const std::string& fileName);
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;
    ~TFileReader() override;

    // Reads the next bytes into buffer until size of them are there or the file ends;
    // returns how many it read. EInOutError when the file cannot be read.
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    // Back to the first byte. EInOutError when the file cannot be repositioned.
    void Rewind() override;

    // The file's size when it was opened (bytes); it may change while it is read.
    std::uint64_t SizeHint() const { return sizeHint_; }

private:
    int fd_ = -1;
    std::uint64_t sizeHint_ = 0;
    std::string name_;
};

// The calls that reading an input and writing an output safely make of the operating
// system. Tests replace them to make a read or a write fail partway, a rename fail and
// the like.
struct FileSystemCalls {
    int (*OpenTemp)(char* pathTemplate);  // as mkstemp (fills in the XXXXXX, returns fd or -1), mode 0666 less the umask
    long (*Write)(int fd, const void* data, unsigned long size);  // bytes written or -1
    long (*WriteAt)(int fd, const void* data, unsigned long size, long long offset);  // pwrite
    int (*Sync)(int fd);
    int (*Close)(int fd);
    int (*Rename)(const char* from, const char* to);
    int (*Unlink)(const char* path);
    int (*OpenRead)(const char* path);                     // open for reading: fd or -1
    long (*Read)(int fd, void* buffer, unsigned long size);  // bytes read, 0 at the end, or -1
    long long (*Seek)(int fd, long long offset);           // lseek from the start: offset or -1
    int (*SyncFileSystem)(int fd);                         // syncfs: the whole file system of fd
};

// The operating system's calls.
const FileSystemCalls& SystemFileCalls();

// Makes later writes use these calls (nullptr restores the system's). Returns the
// calls in force before.
const FileSystemCalls* UseFileSystemCalls(const FileSystemCalls* calls);

// A file written safely: into a temporary file in the folder of fileName, which Commit
// renames over fileName. Until then an earlier file of that name stays as it was. A
// failed write or commit raises EInOutError and removes the temporary file, as does
// the end of the object without Commit. Written bytes can be read back all along.
class TSafeFile {
public:
    explicit TSafeFile(const std::string& fileName);  // EInOutError when it cannot be created
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;
    ~TSafeFile();

    void Append(std::span<const std::uint8_t> data);
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data);
    void ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) const;
    // Syncs the file, which then takes no more writes; keepOpen leaves it open for
    // ReadAt. The first step of Commit, for outputs that must all be complete before
    // any of them replaces an earlier file.
    void Prepare(bool keepOpen = false);
    // Prepares the file if that was not done, then renames it over fileName.
    void Commit(bool keepOpen = false);
    // Removes the temporary file now; what was written stays readable until the end.
    void Discard() noexcept;

    const std::string& FileName() const { return fileName_; }
    // Neither committed, discarded nor failed: writes may follow.
    bool Writable() const { return !named_ && !failed_ && !prepared_ && fd_ >= 0; }

private:
    [[noreturn]] void Fail(TMsg what);
    void Write(std::span<const std::uint8_t> data, long long offset);

    std::string fileName_;
    std::string tempName_;
    int fd_ = -1;
    bool named_ = false;      // renamed to fileName_, or removed: nothing to clean up
    bool failed_ = false;
    bool prepared_ = false;   // synced, waiting for the rename
};

// The outputs of one conversion whose commits wait: each one's temporary file is complete
// (closed, or kept open for reading) but not yet synced, and renamed by PutInPlace after
// SyncOutputs (or by CommitTogether, both).
struct TDeferredCommits {
    struct TRename {
        std::string From;  // the temporary file
        std::string To;    // the output
    };
    std::vector<TRename> Renames;  // in the order of their commits
};

// While it lives, the safe files of this thread commit into `into`: Prepare only begins
// writing the file out, without waiting for it, in place of the sync, and Commit records
// the rename instead of making it. For a batch, where one sync of the file system then
// serves all its outputs.
class TDeferCommits {
public:
    explicit TDeferCommits(TDeferredCommits& into);
    TDeferCommits(const TDeferCommits&) = delete;
    TDeferCommits& operator=(const TDeferCommits&) = delete;
    ~TDeferCommits();

private:
    TDeferredCommits* before_;
};

// Syncs the file systems that hold the outputs of every list, once each: afterwards the
// bytes of all of them are on the disk. Returns 0, or the errno of the sync that failed.
int SyncOutputs(const std::vector<TDeferredCommits*>& lists);

// Puts the outputs of a list that SyncOutputs synced in place, renaming them in order;
// with a syncError (its result when not 0) none of them. Returns an empty text, or the
// message of the failure; a list that fails has none of its outputs renamed that were
// not before the failure (a rename that fails), and its temporary files are removed.
// Lists may be put in place at once on several threads.
std::string PutInPlace(TDeferredCommits& list, int syncError);

// Both on every list: the syncs, then each list's renames, so that no output is under
// its name before its bytes are on the disk. Returns for each list PutInPlace's text.
std::vector<std::string> CommitTogether(const std::vector<TDeferredCommits*>& lists);

// Removes the temporary files of outputs that will not be committed.
void DiscardDeferred(TDeferredCommits& list) noexcept;

// True when fileName names an existing regular file (a directory does not count).
bool FileExists(const std::string& fileName);

// True when fileName names an existing directory.
bool DirectoryExists(const std::string& fileName);

// True when both names lead to one existing file (the same name, a link, a second path).
bool SameFile(const std::string& a, const std::string& b);

// Replaces the extension of fileName by ext (".mid"). The extension is the part from
// the last "." after the last "/" and ":"; a name without one gets ext appended.
std::string ChangeFileExt(const std::string& fileName, const std::string& ext);

// The folder of the running executable, ending in "/".
std::string ExecutableDirectory();

// The folder, ending in "/", in which a file "extramode.txt" switches extra mode on: the
// executable's own folder when it runs from inside the build folder it was built in;
// for an installed program the per-user configuration folder regmidi/ in
// $XDG_CONFIG_HOME, or in $HOME/.config when that is unset, empty or not absolute (a
// relative path in either is not taken).
std::string DefaultMarkerFolder();

// DefaultMarkerFolder's rule on the facts given: buildDirectory is the build folder,
// canonical (empty when it no longer exists), configHome and home the variables' values
// (empty when unset). With neither a usable configHome nor a home the executable's
// folder is taken.
std::string MarkerFolderFor(const std::string& executableDirectory, const std::string& buildDirectory,
                            const std::string& configHome, const std::string& home);

// The per-user configuration folder regmidi/, ending in "/": in $XDG_CONFIG_HOME, or in
// $HOME/.config when that is unset, empty or not absolute; empty when neither is usable.
std::string ConfigFolder();
// ConfigFolder's rule on the variables' values (empty when unset).
std::string ConfigFolderFor(const std::string& configHome, const std::string& home);

}  // namespace regmidi
