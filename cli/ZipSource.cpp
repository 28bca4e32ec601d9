/*
 * Opens zip packs, lists their members and streams the bytes of one member, through a libzip
 * loaded at run time. Opening a TZipArchive goes through LibZip, which throws if loading failed;
 * code that runs once a pack is open uses Zip without that check. A TZipMemberSource takes a
 * member's index, refuses one declared too large, then reads it in order and can start over with
 * Rewind. It keeps a reference to its archive, which therefore has to outlive it. Failures are
 * thrown as exceptions that name the pack or the member.
 */
#include "cli/ZipSource.h"

#include <dlfcn.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <type_traits>

#include "platform/GzipSource.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

// libzip, loaded at the first pack opened rather than linked: loading it and the
// libcrypto it needs, with their relocations, would cost every conversion's start-up
// (about 4.5 million instructions, 2 ms), packs or not. Loaded once for the process and
// kept; read-only once loaded, so workers share it.
struct TLibZip {
    // The types come from the declarations in zip.h, so calls are checked against the header;
    // decltype does not evaluate its operand, so no link to the library arises.
    decltype(&::zip_open) Open;
    decltype(&::zip_discard) Discard;
    decltype(&::zip_strerror) StrError;
    decltype(&::zip_error_init_with_code) ErrorInitWithCode;
    decltype(&::zip_error_strerror) ErrorStrError;
    decltype(&::zip_error_fini) ErrorFini;
    decltype(&::zip_stat_init) StatInit;
    decltype(&::zip_stat_index) StatIndex;
    decltype(&::zip_get_num_entries) GetNumEntries;
    decltype(&::zip_fopen_index) FopenIndex;
    decltype(&::zip_fread) Fread;
    decltype(&::zip_fclose) Fclose;
    decltype(&::zip_file_strerror) FileStrError;
    std::string Failure;  // empty, or why the library or one of its functions is missing
};

// The library as loaded at the first call (thread-safe, once for the process).
const TLibZip& LoadedLibZip() {
    static const TLibZip loaded = [] {
        TLibZip z{};
        // RTLD_NOW resolves the library's symbols here, so one that cannot be resolved shows up as
        // a failure to load and not in the middle of a conversion. The handle is never closed,
        // which keeps the function pointers valid.
        void* library = dlopen(REGMIDI_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            // The text is copied at once, as a later dl call may replace it. The function pointers
            // are all null on this path, so Failure has to be tested before any is called.
            z.Failure = dlerror();
            return z;
        }
        const auto symbol = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            // The first missing function is the one reported; later ones do not overwrite it.
            if (function == nullptr && z.Failure.empty()) z.Failure = std::string(REGMIDI_LIBZIP_SONAME) + " has no " + name;
        };
        symbol(z.Open, "zip_open");
        symbol(z.Discard, "zip_discard");
        symbol(z.StrError, "zip_strerror");
        symbol(z.ErrorInitWithCode, "zip_error_init_with_code");
        symbol(z.ErrorStrError, "zip_error_strerror");
        symbol(z.ErrorFini, "zip_error_fini");
        symbol(z.StatInit, "zip_stat_init");
        symbol(z.StatIndex, "zip_stat_index");
        symbol(z.GetNumEntries, "zip_get_num_entries");
        symbol(z.FopenIndex, "zip_fopen_index");
        symbol(z.Fread, "zip_fread");
        symbol(z.Fclose, "zip_fclose");
        symbol(z.FileStrError, "zip_file_strerror");
        return z;
    }();
    return loaded;
}

// The library for opening the pack fileName; EFormatError naming it when the library
// cannot be loaded.
const TLibZip& LibZip(const std::string& fileName) {
    const TLibZip& z = LoadedLibZip();
    if (!z.Failure.empty()) throw EFormatError("cannot read the pack " + fileName + ": " + z.Failure);
    return z;
}

// The library once a pack is open.
const TLibZip& Zip() { return LoadedLibZip(); }

// The text of a libzip error code.
std::string ZipErrorText(int code) {
    zip_error_t error;
    Zip().ErrorInitWithCode(&error, code);
    // Copied before the fini call, which frees what the error object holds, its text included.
    std::string text = Zip().ErrorStrError(&error);
    Zip().ErrorFini(&error);
    return text;
}

}  // namespace

bool IsZip(std::span<const std::uint8_t> head) {
    if (head.size() < 4 || head[0] != 'P' || head[1] != 'K') return false;
    // 3, 4 mark a member's header, with which a pack normally starts; 5, 6 mark the end record,
    // which comes first in a pack without members.
    return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6);
}

bool FileIsZip(const std::string& fileName) {
    // Only a regular file is opened: opening a pipe would wait for its writer.
    std::error_code ec;
    // With an error_code a missing or unreachable path gives false, not an exception.
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    try {
        TFileReader file(fileName);
        std::array<std::uint8_t, 4> head{};
        const std::size_t got = file.Read(head.data(), head.size());
        // Just the bytes read are passed on, so a file shorter than four bytes fails the length
        // test.
        return IsZip({head.data(), got});
    } catch (const Exception&) {
        return false;  // not openable: the conversion says why
    }
}

// Returns the reason a name is refused, or an empty string for one that stays below a folder it is
// joined to. A name ending in "/", as a folder's entry has, is refused for its empty last part.
std::string MemberNameProblem(std::string_view name) {
    if (name.empty()) return "the member has no name";
    if (name.front() == '/') return "the member's name is an absolute path";
    if (name.find('\\') != std::string_view::npos) return "the member's name holds a backslash";
    // The cast matters: std::isalpha is undefined for a negative char, which a byte beyond ASCII
    // can be.
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        return "the member's name starts with a drive";
    }
    for (std::size_t start = 0;;) {
        // The last part has no slash after it; min turns npos into the name's length, which also
        // ends the loop. In "a//b" the second part runs from 2 to 2 and is reported as empty.
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty()) return "the member's name has an empty part";
        if (part == "." || part == "..") return "the member's name has a part \"" + std::string(part) + "\"";
        if (end == name.size()) break;
        start = end + 1;
    }
    return {};
}

// Discard closes the pack without writing anything back, which fits an archive opened for reading.
void TZipArchive::Closer::operator()(zip* archive) const { Zip().Discard(archive); }

TZipArchive::TZipArchive(const std::string& fileName) : fileName_(fileName) {
    int code = 0;
    zip* archive = LibZip(fileName).Open(fileName.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        // A file that is missing or cannot be opened gets the error type and text of a failed file
        // open; other codes mean that the content could not be read as a pack.
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN) throw EFOpenError(FileOpenErrorText(fileName));
        throw EFormatError("cannot read the pack " + fileName + ": " + ZipErrorText(code));
    }
    archive_.reset(archive);
}

TZipArchive::~TZipArchive() = default;
// A member source refers to the archive object itself, so an archive is not to be moved while a
// source still uses it.
TZipArchive::TZipArchive(TZipArchive&&) noexcept = default;
TZipArchive& TZipArchive::operator=(TZipArchive&&) noexcept = default;

TZipArchive::TMember TZipArchive::Member(std::uint64_t index) const {
    zip_stat_t st;
    Zip().StatInit(&st);
    // The valid bits say which fields libzip filled in. A member without a name counts as
    // unreadable, while a missing size stays 0, and then a member source refuses the first byte it
    // reads.
    if (Zip().StatIndex(archive_.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
        throw EFormatError("cannot read the pack " + fileName_ + ": " + Zip().StrError(archive_.get()));
    }
    TMember member{index, st.name, 0, 0, false};
    if (st.valid & ZIP_STAT_SIZE) member.Size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) member.CompressedSize = st.comp_size;
    member.Folder = !member.Name.empty() && member.Name.back() == '/';
    return member;
}

std::vector<TZipArchive::TMember> TZipArchive::Members() const {
    const zip_int64_t count = Zip().GetNumEntries(archive_.get(), 0);
    std::vector<TMember> members;
    // A negative count would turn into a huge size in the cast; held at 0 it gives an empty list,
    // as the loop does not run either.
    members.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) members.push_back(Member(static_cast<std::uint64_t>(i)));
    return members;
}

void TZipMemberSource::Closer::operator()(zip_file* file) const { Zip().Fclose(file); }

TZipMemberSource::TZipMemberSource(const TZipArchive& archive, std::uint64_t index, std::string name)
    : archive_(archive), index_(index), name_(std::move(name)) {
    declared_ = archive_.Member(index_).Size;
    // Tested before the member is opened, so a member declared too large is refused with nothing
    // unpacked. The limit is the one for gzip input, and a size equal to it passes.
    if (declared_ > TGzipSource::kMaxSize) throw EFormatError(GzipTooLargeText(name_));
    Open();
}

TZipMemberSource::~TZipMemberSource() = default;

// Never returns, so the code after a call to it relies on the test having passed.
void TZipMemberSource::Fail(const std::string& why) const {
    throw EFormatError("cannot read " + name_ + ": " + why);
}

void TZipMemberSource::Open() {
    // The old handle is closed first and the count starts again at 0. If opening then fails, no
    // handle is left and Read refuses until an Open succeeds.
    file_.reset();
    read_ = 0;
    zip_file* file = Zip().FopenIndex(archive_.Handle(), index_, 0);
    if (file == nullptr) Fail(Zip().StrError(archive_.Handle()));
    file_.reset(file);
}

std::size_t TZipMemberSource::Read(std::uint8_t* buffer, std::size_t size) {
    if (!file_) Fail("the member was given up");
    std::size_t got = 0;
    // Fread may deliver less than asked, so the loop goes on until the buffer is full or the
    // member ends; a short count therefore means the end.
    while (got < size) {
        const zip_int64_t n = Zip().Fread(file_.get(), buffer + got, size - got);
        if (n < 0) {
            // Copied before the reset, because the text belongs to the handle being closed.
            const std::string why = Zip().FileStrError(file_.get());
            file_.reset();  // every later Read fails too, until Rewind
            Fail(why);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        read_ += static_cast<std::uint64_t>(n);
        // The size limit was checked against the declared size, so the real bytes are held to it
        // as well. With 100 declared and 96 read, a further 8 make 104 and the read fails.
        if (read_ > declared_) {
            file_.reset();
            Fail("more bytes than the pack's directory declares");
        }
    }
    return got;
}

// Opening anew starts at the first byte, and also makes a source usable again after a failed Read.
void TZipMemberSource::Rewind() { Open(); }

}  // namespace regmidi
