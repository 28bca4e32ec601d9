#include "cli/ZipSource.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "platform/GzipSource.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

// The text of a libzip error code.
std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

}  // namespace

bool IsZip(std::span<const std::uint8_t> head) {
    if (head.size() < 4 || head[0] != 'P' || head[1] != 'K') return false;
    return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6);
}

bool FileIsZip(const std::string& fileName) {
    // Only a regular file is opened: opening a pipe would wait for its writer.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    try {
        TFileReader file(fileName);
        std::array<std::uint8_t, 4> head{};
        const std::size_t got = file.Read(head.data(), head.size());
        return IsZip({head.data(), got});
    } catch (const Exception&) {
        return false;  // not openable: the conversion says why
    }
}

std::string MemberNameProblem(std::string_view name) {
    if (name.empty()) return Text(TMsg::MemberNoName);
    if (name.front() == '/') return Text(TMsg::MemberAbsolute);
    if (name.find('\\') != std::string_view::npos) return Text(TMsg::MemberBackslash);
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        return Text(TMsg::MemberDrive);
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty()) return Text(TMsg::MemberEmptyPart);
        if (part == "." || part == "..") return Text(TMsg::MemberDotPart, {part});
        if (end == name.size()) break;
        start = end + 1;
    }
    return {};
}

void TZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

TZipArchive::TZipArchive(const std::string& fileName) : fileName_(fileName) {
    int code = 0;
    zip* archive = zip_open(fileName.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN) throw EFOpenError(WithCause(FileOpenErrorText(fileName), ZipErrorText(code)));
        throw EFormatError(WithCause(Text(TMsg::PackUnreadable, {fileName}), ZipErrorText(code)));
    }
    archive_.reset(archive);
}

TZipArchive::TZipArchive(const std::string& fileName, std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : fileName_(fileName), bytes_(std::move(bytes)) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes_->data(), bytes_->size(), 0, &error);
    zip* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        if (source != nullptr) zip_source_free(source);
        const std::string why = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw EFormatError(WithCause(Text(TMsg::PackUnreadable, {fileName}), why));
    }
    zip_error_fini(&error);
    archive_.reset(archive);
}

TZipArchive::~TZipArchive() = default;
TZipArchive::TZipArchive(TZipArchive&&) noexcept = default;
TZipArchive& TZipArchive::operator=(TZipArchive&&) noexcept = default;

TZipArchive::TMember TZipArchive::Member(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
        throw EFormatError(WithCause(Text(TMsg::PackUnreadable, {fileName_}), zip_strerror(archive_.get())));
    }
    TMember member{index, st.name, 0, 0, false};
    if (st.valid & ZIP_STAT_SIZE) member.Size = st.size;
    if (st.valid & ZIP_STAT_COMP_SIZE) member.CompressedSize = st.comp_size;
    member.Folder = !member.Name.empty() && member.Name.back() == '/';
    return member;
}

std::vector<TZipArchive::TMember> TZipArchive::Members() const {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    std::vector<TMember> members;
    members.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) members.push_back(Member(static_cast<std::uint64_t>(i)));
    return members;
}

void TZipMemberSource::Closer::operator()(zip_file* file) const { zip_fclose(file); }

TZipMemberSource::TZipMemberSource(const TZipArchive& archive, std::uint64_t index, std::string name)
    : archive_(archive), index_(index), name_(std::move(name)) {
    declared_ = archive_.Member(index_).Size;
    if (declared_ > TGzipSource::kMaxSize) throw EFormatError(GzipTooLargeText(name_));
    Open();
}

TZipMemberSource::~TZipMemberSource() = default;

void TZipMemberSource::Fail(const std::string& why) const {
    throw EFormatError(WithCause(Text(TMsg::ReadFailed, {name_}), why));
}

void TZipMemberSource::Open() {
    file_.reset();
    read_ = 0;
    zip_file* file = zip_fopen_index(archive_.Handle(), index_, 0);
    if (file == nullptr) Fail(zip_strerror(archive_.Handle()));
    file_.reset(file);
}

std::size_t TZipMemberSource::Read(std::uint8_t* buffer, std::size_t size) {
    if (!file_) Fail("the member was given up");
    std::size_t got = 0;
    while (got < size) {
        const zip_int64_t n = zip_fread(file_.get(), buffer + got, size - got);
        if (n < 0) {
            const std::string why = zip_file_strerror(file_.get());
            file_.reset();  // every later Read fails too, until Rewind
            Fail(why);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        read_ += static_cast<std::uint64_t>(n);
        if (read_ > declared_) {
            file_.reset();
            Fail(Text(TMsg::MemberTooLong));
        }
    }
    return got;
}

void TZipMemberSource::Rewind() { Open(); }

}  // namespace regmidi
