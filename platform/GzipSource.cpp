#include "platform/GzipSource.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "platform/Platform.h"

namespace regmidi {

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;  // compressed bytes read at a time
constexpr int kGzipWindowBits = 16 + MAX_WBITS;  // gzip framing only, the largest window

}  // namespace

bool IsGzip(std::span<const std::uint8_t> head) { return head.size() >= 2 && head[0] == 0x1F && head[1] == 0x8B; }

// The inflate state over one block of compressed bytes at a time. It stays where it was
// allocated: zlib's state points back at the z_stream.
struct TGzipSource::Stream {
    Stream(TByteSource& source, std::string name, std::uint64_t limit)
        : compressed(source), fileName(std::move(name)), maxSize(limit), input(kBlockSize) {
        if (inflateInit2(&z, kGzipWindowBits) != Z_OK) throw EFormatError(GzipCorruptText(fileName));
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { inflateEnd(&z); }

    std::size_t Read(std::uint8_t* buffer, std::size_t size);
    void Rewind();

    // Reads compressed bytes after the avail_in ones still held, which move to the front.
    void Refill();
    // After the end of a member: goes on with the next one when the bytes that follow
    // begin with the gzip magic, else ends the stream there.
    void NextMember();
    [[noreturn]] void Fail(const std::string& message);

    TByteSource& compressed;
    const std::string fileName;
    const std::uint64_t maxSize;
    std::vector<std::uint8_t> input;
    z_stream z{};
    bool inputEnded = false;           // the compressed source has given its last byte
    bool ended = false;                // the last member is over: Read gives no more
    std::uint64_t produced = 0;        // decompressed bytes since the start, every member
    std::exception_ptr failure;        // raised again by every Read until Rewind
};

void TGzipSource::Stream::Fail(const std::string& message) {
    failure = std::make_exception_ptr(EFormatError(message));
    std::rethrow_exception(failure);
}

void TGzipSource::Stream::Refill() {
    const std::size_t held = z.avail_in;
    if (held > 0 && z.next_in != input.data()) std::copy_n(z.next_in, held, input.data());
    z.next_in = input.data();
    const std::size_t want = input.size() - held;
    const std::size_t got = compressed.Read(input.data() + held, want);
    if (got < want) inputEnded = true;
    z.avail_in = static_cast<uInt>(held + got);
}

void TGzipSource::Stream::NextMember() {
    if (z.avail_in < 2 && !inputEnded) Refill();
    if (!IsGzip(std::span<const std::uint8_t>(z.next_in, z.avail_in))) {
        ended = true;
        return;
    }
    if (inflateReset(&z) != Z_OK) Fail(GzipCorruptText(fileName));
}

std::size_t TGzipSource::Stream::Read(std::uint8_t* buffer, std::size_t size) {
    if (failure) std::rethrow_exception(failure);
    std::size_t got = 0;
    try {
        while (got < size && !ended) {
            if (z.avail_in == 0 && !inputEnded) Refill();
            // At most one byte past maxSize comes out, and that byte is the error.
            std::size_t room = std::min<std::size_t>(size - got, std::numeric_limits<uInt>::max());
            if (maxSize - produced < room) room = static_cast<std::size_t>(maxSize - produced) + 1;
            z.next_out = buffer + got;
            z.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t out = room - z.avail_out;
            got += out;
            produced += out;
            if (produced > maxSize) Fail(GzipTooLargeText(fileName));
            switch (rc) {
            case Z_OK:
                break;
            case Z_STREAM_END:
                NextMember();
                break;
            case Z_BUF_ERROR:
                // No progress was possible. With output room that means the member needs
                // more compressed bytes; when the source has none left, it was cut short.
                // (Stuck with bytes in hand would read this block for ever.)
                if (z.avail_in > 0) Fail(GzipCorruptText(fileName));
                if (inputEnded) Fail(GzipCutShortText(fileName));
                break;
            default:  // Z_DATA_ERROR (header, data, check value), Z_NEED_DICT, Z_MEM_ERROR
                Fail(GzipCorruptText(fileName));
            }
        }
    } catch (...) {
        // The compressed source's own errors pass through as they are, and stay.
        if (!failure) failure = std::current_exception();
        throw;
    }
    return got;
}

void TGzipSource::Stream::Rewind() {
    try {
        compressed.Rewind();
    } catch (...) {
        // Where the compressed source now stands is unknown: read nothing from it.
        failure = std::current_exception();
        throw;
    }
    if (inflateReset(&z) != Z_OK) Fail(GzipCorruptText(fileName));
    z.next_in = input.data();
    z.avail_in = 0;
    inputEnded = false;
    ended = false;
    produced = 0;
    failure = nullptr;
}

TGzipSource::TGzipSource(TByteSource& compressed, std::string fileName, std::uint64_t maxSize)
    : stream_(std::make_unique<Stream>(compressed, std::move(fileName), maxSize)) {}

TGzipSource::~TGzipSource() = default;

std::size_t TGzipSource::Read(std::uint8_t* buffer, std::size_t size) { return stream_->Read(buffer, size); }

void TGzipSource::Rewind() { stream_->Rewind(); }

}  // namespace regmidi
