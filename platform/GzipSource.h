// The decompressed bytes of a gzip file, read from another source as they are needed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ByteSource.h"

namespace regmidi {

// True when the first bytes are the gzip magic 0x1F 0x8B.
bool IsGzip(std::span<const std::uint8_t> head);

// One or more gzip members back to back (bytes after the last member that do not start
// another are ignored). Read raises EFormatError with GzipCorruptText when the stream is
// damaged, GzipCutShortText when it ends inside a member, and GzipTooLargeText once more
// than maxSize bytes would come out, so that a gzip bomb cannot exhaust memory or time.
// Errors of the compressed source pass through unchanged. An error stays: every later
// Read raises it again, until Rewind starts afresh.
class TGzipSource : public TByteSource {
public:
    static constexpr std::uint64_t kMaxSize = std::uint64_t{1} << 30;  // bytes, decompressed

    // compressed must outlive this source; fileName is for the messages.
    TGzipSource(TByteSource& compressed, std::string fileName, std::uint64_t maxSize = kMaxSize);
    ~TGzipSource() override;
    TGzipSource(const TGzipSource&) = delete;
    TGzipSource& operator=(const TGzipSource&) = delete;

    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    void Rewind() override;  // rewinds the compressed source and starts inflating anew

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
};

}  // namespace regmidi
