/*
 * Reads input files and writes output files through a replaceable table of system calls, and finds
 * the folders the program keeps its own files in. An output grows under a temporary name beside
 * its target and takes its real name by a rename after a sync. Commit does both at once for a
 * single file; while a TDeferCommits lives on the thread it queues the rename instead, and
 * CommitTogether later syncs each file system once and renames the queued files. The call table is
 * shared by the whole process, the deferral list belongs to one thread. Readers and single files
 * report failures by exceptions, the deferred stage by returned texts.
 */
#include "platform/Platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string_view>

namespace regmidi {

std::string FileOpenErrorText(const std::string& fileName) { return Text(TMsg::OpenFailed, {fileName}); }

std::string GzipCorruptText(const std::string& fileName) { return Text(TMsg::GzipCorrupt, {fileName}); }

std::string GzipCutShortText(const std::string& fileName) { return Text(TMsg::GzipCutShort, {fileName}); }

std::string GzipTooLargeText(const std::string& fileName) { return Text(TMsg::GzipTooLarge, {fileName}); }

// The error comes in as a value, so that work done while the text is built cannot change it.
std::string SystemErrorText(TMsg what, const std::string& fileName, int error) {
    return WithCause(Text(what, {fileName}), std::strerror(error));
}

// Reads and drops bytes in pieces of up to 16384: a count of 40000 takes reads of 16384, 16384 and
// 7232. A piece that comes back short means the source has ended, so a result below count tells
// the caller how much there was.
std::uint64_t Skip(TByteSource& source, std::uint64_t count) {
    std::uint8_t scratch[16384];
    std::uint64_t skipped = 0;
    while (skipped < count) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - skipped, sizeof scratch));
        const std::size_t got = source.Read(scratch, want);
        skipped += got;
        if (got < want) break;
    }
    return skipped;
}

std::size_t TMemorySource::Read(std::uint8_t* buffer, std::size_t size) {
    // Never more than what is left, so pos_ stops at the end and the subtraction cannot wrap; at
    // the end the result is 0.
    const std::size_t n = std::min(size, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
}

namespace {

// Closes a descriptor when the scope ends, however it ends.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Hands the descriptor to the caller, who must close it from now on; the -1 left behind keeps
    // the destructor from closing it too.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Reads errno on entry, so call it straight after the failing call, before anything else can
// overwrite it.
std::string ErrnoText(TMsg what, const std::string& fileName) { return SystemErrorText(what, fileName, errno); }

long SysWrite(int fd, const void* data, unsigned long size) {
    return static_cast<long>(::write(fd, data, size));
}

// pwrite leaves the descriptor's own position alone, so patching earlier bytes does not move the
// place where the next Append writes.
long SysWriteAt(int fd, const void* data, unsigned long size, long long offset) {
    return static_cast<long>(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}

// Without waiting: a FIFO or a device opens at once, and is then refused as no file.
int SysOpenRead(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // Later reads should wait for data as usual, so only this flag is taken off and the others are
    // kept.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

long SysRead(int fd, void* buffer, unsigned long size) { return static_cast<long>(::read(fd, buffer, size)); }

long long SysSeek(int fd, long long offset) { return static_cast<long long>(::lseek(fd, static_cast<off_t>(offset), SEEK_SET)); }

// Like mkstemp, but the file is made 0666 less the umask, as any document the program
// writes: the kernel applies the umask, which is never read (reading it means setting it,
// which races with other threads making files).
int SysOpenTemp(char* pathTemplate) {
    constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t kRandomPart = 6;
    const std::size_t length = std::strlen(pathTemplate);
    // The length is tested first: a shorter template would make the subtraction wrap.
    if (length < kRandomPart || std::string_view(pathTemplate + length - kRandomPart) != "XXXXXX") {
        errno = EINVAL;
        return -1;
    }
    // One generator for each thread, so threads making files at once need no lock.
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = length - kRandomPart; i < length; ++i) pathTemplate[i] = kLetters[random() % kLetters.size()];
        const int fd = ::open(pathTemplate, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes the open fail when the name is taken, and only that case is worth another
        // name. Other errors return at once with errno set; after 100 taken names errno is still
        // EEXIST.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Filled by position, so the order here must follow the fields of FileSystemCalls.
const FileSystemCalls kSystemCalls{
    SysOpenTemp, SysWrite, SysWriteAt, ::fsync, ::close, ::rename, ::unlink, SysOpenRead, SysRead, SysSeek, ::syncfs,
};

// The list this thread's safe files commit into, or null: each commits itself.
thread_local TDeferredCommits* tDeferred = nullptr;

// Seen by all threads without a lock, unlike tDeferred; exchange it only while no other thread is
// working on files.
const FileSystemCalls* gCalls = &kSystemCalls;

}  // namespace

TFileReader::TFileReader(const std::string& fileName) : name_(fileName) {
    // The guard closes the descriptor if a check below throws, since the destructor does not run
    // for an object whose constructor failed.
    FdGuard fd(gCalls->OpenRead(fileName.c_str()));
    if (fd.Get() < 0) throw EFOpenError(ErrnoText(TMsg::OpenFailed, fileName));
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw EFOpenError(ErrnoText(TMsg::OpenFailed, fileName));
    if (!S_ISREG(st.st_mode)) throw EFOpenError(WithCause(FileOpenErrorText(fileName), Text(TMsg::NotRegularFile)));
    sizeHint_ = static_cast<std::uint64_t>(st.st_size);
    fd_ = fd.Release();
}

TFileReader::~TFileReader() { ::close(fd_); }

void TFileReader::Rewind() {
    if (gCalls->Seek(fd_, 0) != 0) throw EInOutError(ErrnoText(TMsg::ReadFailed, name_));
}

// Loops over short and interrupted reads until size is filled or the file ends. A result below
// size therefore means the end, which Skip relies on.
std::size_t TFileReader::Read(std::uint8_t* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const long n = gCalls->Read(fd_, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError(ErrnoText(TMsg::ReadFailed, name_));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

const FileSystemCalls& SystemFileCalls() { return kSystemCalls; }

// Returns the table used before, so the caller can put it back; null selects the system's own
// calls.
const FileSystemCalls* UseFileSystemCalls(const FileSystemCalls* calls) {
    const FileSystemCalls* before = gCalls;
    gCalls = calls != nullptr ? calls : &kSystemCalls;
    return before;
}

// The temporary file goes in the target's folder because a rename cannot cross file systems:
// "out/song.mid" is written as "out/.song.mid." plus six random characters.
TSafeFile::TSafeFile(const std::string& fileName) : fileName_(fileName) {
    const std::string::size_type slash = fileName.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // An empty name or one ending in "/" names no file, so it is refused before anything is
    // created.
    if (base.empty()) throw EInOutError(WithCause(Text(TMsg::WriteFailed, {fileName}), std::strerror(EISDIR)));
    std::string pattern = dir + "." + base + ".XXXXXX";
    // OpenTemp writes the chosen letters into its argument, so it needs a writable, NUL-terminated
    // copy.
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    fd_ = gCalls->OpenTemp(temp.data());
    if (fd_ < 0) throw EInOutError(ErrnoText(TMsg::WriteFailed, fileName));
    tempName_ = temp.data();
}

// A file neither committed nor queued is removed here, leaving whatever stood under the real name
// untouched.
TSafeFile::~TSafeFile() {
    if (fd_ >= 0) gCalls->Close(fd_);
    if (!named_) gCalls->Unlink(tempName_.c_str());
}

void TSafeFile::Fail(TMsg what) {
    // The text is made first, because the unlink below may change errno.
    const std::string text = ErrnoText(what, fileName_);
    if (!named_) {
        gCalls->Unlink(tempName_.c_str());
        named_ = true;  // nothing left to remove
    }
    failed_ = true;
    throw EInOutError(text);
}

// Writes all of data, at offset or (offset < 0) at the end, retrying short writes.
void TSafeFile::Write(std::span<const std::uint8_t> data, long long offset) {
    // Nothing may be written once the file is prepared: those bytes would miss the sync that comes
    // before the rename.
    if (failed_ || prepared_ || fd_ < 0) throw EInOutError(WithCause(Text(TMsg::WriteFailed, {fileName_}), std::strerror(EBADF)));
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const long n = offset < 0 ? gCalls->Write(fd_, p, left) : gCalls->WriteAt(fd_, p, left, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so the message is given a cause; without this the
            // loop would also never end.
            if (n == 0) errno = ENOSPC;
            Fail(TMsg::WriteFailed);
        }
        p += n;
        if (offset >= 0) offset += n;
        left -= static_cast<std::size_t>(n);
    }
}

void TSafeFile::Append(std::span<const std::uint8_t> data) { Write(data, -1); }

void TSafeFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) {
    Write(data, static_cast<long long>(offset));
}

void TSafeFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> data) const {
    std::uint8_t* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = fd_ < 0 ? -1 : ::pread(fd_, p, left, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EInOutError(ErrnoText(TMsg::ReadFailed, fileName_));
        p += n;
        offset += static_cast<std::uint64_t>(n);
        left -= static_cast<std::size_t>(n);
    }
}

// Gets the data to disk ahead of the rename and by default closes the file. A second call returns
// at once, so Commit after an explicit Prepare does not sync again. With keepOpen the descriptor
// stays usable for ReadAt.
void TSafeFile::Prepare(bool keepOpen) {
    if (failed_ || named_ || (fd_ < 0 && !prepared_)) throw EInOutError(WithCause(Text(TMsg::WriteFailed, {fileName_}), std::strerror(EBADF)));
    if (prepared_) return;
    // A deferred commit syncs the whole file system once for many outputs; the file's
    // writing out is only begun here, without waiting for it, so that the one sync finds
    // little left to write (what fails shows in that sync).
    if (tDeferred != nullptr) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else if (gCalls->Sync(fd_) != 0) {
        Fail(TMsg::WriteFailed);
    }
    if (!keepOpen) {
        const int fd = fd_;
        // Cleared before the close, so that the destructor does not close the same number again if
        // Fail throws.
        fd_ = -1;
        if (gCalls->Close(fd) != 0) Fail(TMsg::WriteFailed);
    }
    prepared_ = true;
}

void TSafeFile::Commit(bool keepOpen) {
    Prepare(keepOpen);
    if (tDeferred != nullptr) {
        tDeferred->Renames.push_back({tempName_, fileName_});
        // Set only after the push succeeded; if that throws, the destructor still removes the
        // temporary file.
        named_ = true;  // the list owns the temporary file now
        return;
    }
    if (gCalls->Rename(tempName_.c_str(), fileName_.c_str()) != 0) Fail(TMsg::ReplaceFailed);
    named_ = true;
}

// Scopes may nest: the destructor brings back the list that was active before. The list must
// outlive the scope, and only this thread's files are affected.
TDeferCommits::TDeferCommits(TDeferredCommits& into) : before_(tDeferred) { tDeferred = &into; }

TDeferCommits::~TDeferCommits() { tDeferred = before_; }

void DiscardDeferred(TDeferredCommits& list) noexcept {
    for (const TDeferredCommits::TRename& r : list.Renames) gCalls->Unlink(r.From.c_str());
    list.Renames.clear();
}

// Returns 0, or the errno of the first folder that failed. Outputs "a/x.mid", "a/y.mid" and
// "b/z.mid" give the folders "a/" and "b/", and a single sync if both lie on one device.
int SyncOutputs(const std::vector<TDeferredCommits*>& lists) {
    // One sync for each file system that holds outputs, found by their folders.
    std::vector<std::string> folders;
    for (const TDeferredCommits* list : lists) {
        for (const TDeferredCommits::TRename& r : list->Renames) {
            const std::string::size_type slash = r.To.rfind('/');
            folders.push_back(slash == std::string::npos ? std::string(".") : r.To.substr(0, slash + 1));
        }
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // A folder's file system by its stat; only the first folder of each is opened, for
    // its sync.
    std::vector<dev_t> synced;
    for (const std::string& folder : folders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) return errno;
        if (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) continue;
        FdGuard fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Get() < 0 || gCalls->SyncFileSystem(fd.Get()) != 0) return errno;
        synced.push_back(st.st_dev);
    }
    return 0;
}

// Returns an empty text on success and leaves the list empty either way. After a failed sync
// nothing is renamed. If the third of five renames fails, done is 2: the first two outputs stay in
// place and the other three temporary files are removed.
std::string PutInPlace(TDeferredCommits& list, int syncError) {
    std::vector<TDeferredCommits::TRename>& renames = list.Renames;
    std::string failure;
    std::size_t done = 0;
    if (syncError != 0) {
        if (!renames.empty()) failure = SystemErrorText(TMsg::WriteFailed, renames.front().To, syncError);
    } else {
        for (; done < renames.size(); ++done) {
            if (gCalls->Rename(renames[done].From.c_str(), renames[done].To.c_str()) != 0) {
                failure = SystemErrorText(TMsg::ReplaceFailed, renames[done].To, errno);
                break;
            }
        }
    }
    for (std::size_t k = done; k < renames.size(); ++k) gCalls->Unlink(renames[k].From.c_str());
    renames.clear();
    return failure;
}

// The sync comes before every rename, so no output gets its real name with data not yet on disk.
// The result has one text per list, in the same order; a sync error fails each list that holds a
// rename.
std::vector<std::string> CommitTogether(const std::vector<TDeferredCommits*>& lists) {
    const int syncError = SyncOutputs(lists);
    std::vector<std::string> failures;
    failures.reserve(lists.size());
    for (TDeferredCommits* list : lists) failures.push_back(PutInPlace(*list, syncError));
    return failures;
}

// Drops the temporary file and makes later writes and commits fail. After a commit there is
// nothing to remove; the descriptor is left for the destructor to close.
void TSafeFile::Discard() noexcept {
    if (!named_) gCalls->Unlink(tempName_.c_str());
    named_ = true;
    failed_ = true;
}

bool FileExists(const std::string& fileName) {
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& fileName) {
    struct stat st {};
    return ::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares device and inode, so links and different spellings of one path count as the same file.
// Both must exist.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string ChangeFileExt(const std::string& fileName, const std::string& ext) {
    // UTF-8 continuation bytes are all 0x80 and above, so a byte scan never mistakes
    // part of a multi-byte character for ".", "/" or ":".
    std::string::size_type sep = fileName.find_last_of("/:");
    std::string::size_type dot = fileName.rfind('.');
    // A dot before the last separator belongs to a folder: with ".mid", "a.b/song" becomes
    // "a.b/song.mid", while "song.vgm" becomes "song.mid".
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return fileName + ext;
    return fileName.substr(0, dot) + ext;
}

std::string ExecutableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    // readlink adds no closing NUL, so the length comes from its result.
    std::string path(buf, static_cast<std::size_t>(n));
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string MarkerFolderFor(const std::string& executableDirectory, const std::string& buildDirectory,
                            const std::string& configHome, const std::string& home) {
    const auto folder = [](const std::string& path) { return path.back() == '/' ? path : path + "/"; };
    // The added slash keeps a build folder "/src/build" from matching a program in "/src/build2/".
    // The emptiness test must come first, as back() needs a character.
    if (!buildDirectory.empty() && executableDirectory.starts_with(folder(buildDirectory))) return executableDirectory;
    const std::string config = ConfigFolderFor(configHome, home);
    return config.empty() ? executableDirectory : config;
}

std::string ConfigFolderFor(const std::string& configHome, const std::string& home) {
    const auto folder = [](const std::string& path) { return path.back() == '/' ? path : path + "/"; };
    // Only absolute paths count: a relative one would depend on the working folder.
    if (configHome.starts_with('/')) return folder(configHome) + "regmidi/";
    if (home.starts_with('/')) return folder(home) + ".config/regmidi/";
    return "";
}

std::string ConfigFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // getenv gives null for an unset variable, which must not reach a std::string; empty counts as
    // not set.
    return ConfigFolderFor(configHome ? configHome : "", home ? home : "");
}

std::string DefaultMarkerFolder() {
    // Looked up once: the executable and the environment stay as they are while the
    // program runs, and a batch makes a converter for every input.
    static const std::string folder = [] {
        // The build folder as CMake named it may run through links; the executable's path
        // from /proc never does.
        std::string build;
        // A build folder that no longer exists gives null, so build stays empty and
        // MarkerFolderFor goes on to the configuration folder.
        if (char* resolved = ::realpath(REGMIDI_BUILD_DIR, nullptr)) {
            build = resolved;
            std::free(resolved);
        }
        const char* configHome = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        return MarkerFolderFor(ExecutableDirectory(), build, configHome ? configHome : "", home ? home : "");
    }();
    return folder;
}

}  // namespace regmidi
