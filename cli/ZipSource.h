// Zip packs read with libzip, member by member, without unpacking anything to disk: the
// archive's directory, and one member's bytes as a byte source for the converter.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteSource.h"

struct zip;
struct zip_file;

namespace regmidi {

// True when the first bytes are those of a zip archive: a local file header or, for an
// archive without members, the end of its directory.
bool IsZip(std::span<const std::uint8_t> head);

// True when fileName is a regular file that can be opened and starts like a zip archive.
bool FileIsZip(const std::string& fileName);

// Why a member of this name may not be written under the pack's folder, or empty when
// it may: an empty name or part ("a//b"), a part "." or "..", a name starting with "/"
// (absolute), one holding a backslash (a separator elsewhere) or starting with a drive
// ("C:").
std::string MemberNameProblem(std::string_view name);

// An open zip archive, read only. Not for use by two threads at once: each worker opens
// its own.
class TZipArchive {
public:
    // Opens fileName; EFormatError when it is not a readable zip archive, EFOpenError
    // when it cannot be opened at all.
    explicit TZipArchive(const std::string& fileName);
    // The archive held in bytes (read from standard input), named fileName in messages.
    TZipArchive(const std::string& fileName, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
    ~TZipArchive();
    TZipArchive(TZipArchive&&) noexcept;
    TZipArchive& operator=(TZipArchive&&) noexcept;

    struct TMember {
        std::uint64_t Index;
        std::string Name;                // as stored, converted to UTF-8
        std::uint64_t Size;              // bytes once inflated, as the directory says
        std::uint64_t CompressedSize;    // bytes in the archive
        bool Folder;                     // an entry for a folder ("name/")
    };
    // Every entry of the directory, in the directory's order.
    std::vector<TMember> Members() const;
    // The entry at index; EFormatError when there is none.
    TMember Member(std::uint64_t index) const;

    const std::string& FileName() const { return fileName_; }
    zip* Handle() const { return archive_.get(); }

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    std::string fileName_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;  // held: outlives the archive
    std::unique_ptr<zip, Closer> archive_;
};

// The inflated bytes of one member. The member is opened at once (EFormatError when it
// cannot be); Rewind opens it again. A read error, a checksum that does not match at the
// end, or more bytes than the directory declares raise EFormatError naming the member;
// more than TGzipSource::kMaxSize declared bytes are refused when opening.
class TZipMemberSource : public TByteSource {
public:
    // archive must outlive the source; name is the member's name in messages.
    TZipMemberSource(const TZipArchive& archive, std::uint64_t index, std::string name);
    ~TZipMemberSource() override;
    TZipMemberSource(const TZipMemberSource&) = delete;
    TZipMemberSource& operator=(const TZipMemberSource&) = delete;

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    void Rewind() override;

private:
    struct Closer {
        void operator()(zip_file* file) const;
    };
    void Open();
    [[noreturn]] void Fail(const std::string& why) const;

    const TZipArchive& archive_;
    std::uint64_t index_;
    std::string name_;
    std::uint64_t declared_ = 0;
    std::uint64_t read_ = 0;
    std::unique_ptr<zip_file, Closer> file_;
};

}  // namespace regmidi
