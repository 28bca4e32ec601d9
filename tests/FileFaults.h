// The operating system's file calls with one kind of call made to fail, for the tests of
// failing disks and reads. A FileFaults object puts its calls in force for its scope.
#pragma once

#include <cerrno>

#include "platform/Platform.h"

namespace regmidi::test {

class FileFaults {
public:
    enum class Call { None, OpenTemp, Write, WriteAt, Sync, Rename, Read, SyncFileSystem };

    // From its construction to its end, the calls of kind `failing` succeed
    // `callsBefore` times, then fail with errorNumber; writes and reads move at most
    // `piece` bytes a call when piece is not 0 (short writes and reads).
    explicit FileFaults(Call failing, int callsBefore = 0, int errorNumber = EIO, unsigned long piece = 0) {
        failing_ = failing;
        callsLeft_ = callsBefore;
        errorNumber_ = errorNumber;
        piece_ = piece;
        calls_ = SystemFileCalls();
        calls_.OpenTemp = OpenTemp;
        calls_.Write = Write;
        calls_.WriteAt = WriteAt;
        calls_.Sync = Sync;
        calls_.Rename = Rename;
        calls_.Read = Read;
        calls_.SyncFileSystem = SyncFileSystem;
        UseFileSystemCalls(&calls_);
    }
    FileFaults(const FileFaults&) = delete;
    FileFaults& operator=(const FileFaults&) = delete;
    ~FileFaults() { UseFileSystemCalls(nullptr); }

private:
    // True when this call of kind c is the one to fail (errno set).
    static bool Fails(Call c) {
        if (c != failing_ || callsLeft_-- > 0) return false;
        errno = errorNumber_;
        return true;
    }
    static unsigned long Piece(unsigned long size) { return piece_ != 0 && size > piece_ ? piece_ : size; }

    static int OpenTemp(char* pathTemplate) { return Fails(Call::OpenTemp) ? -1 : SystemFileCalls().OpenTemp(pathTemplate); }
    static long Write(int fd, const void* data, unsigned long size) {
        return Fails(Call::Write) ? -1 : SystemFileCalls().Write(fd, data, Piece(size));
    }
    static long WriteAt(int fd, const void* data, unsigned long size, long long offset) {
        return Fails(Call::WriteAt) ? -1 : SystemFileCalls().WriteAt(fd, data, Piece(size), offset);
    }
    static int Sync(int fd) { return Fails(Call::Sync) ? -1 : SystemFileCalls().Sync(fd); }
    static int SyncFileSystem(int fd) {
        return Fails(Call::SyncFileSystem) ? -1 : SystemFileCalls().SyncFileSystem(fd);
    }
    static int Rename(const char* from, const char* to) { return Fails(Call::Rename) ? -1 : SystemFileCalls().Rename(from, to); }
    static long Read(int fd, void* buffer, unsigned long size) {
        return Fails(Call::Read) ? -1 : SystemFileCalls().Read(fd, buffer, Piece(size));
    }

    static inline Call failing_ = Call::None;
    static inline int callsLeft_ = 0;
    static inline int errorNumber_ = EIO;
    static inline unsigned long piece_ = 0;
    static inline FileSystemCalls calls_{};
};

}  // namespace regmidi::test
