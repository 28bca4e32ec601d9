// Bytes of an input read from the front to the back: a file, a gzip stream over another
// source, or bytes already in memory. Format readers take their input from one of these
// and know nothing of where it comes from.
#pragma once

#include <cstdint>
#include <span>

namespace regmidi {

class TByteSource {
public:
    virtual ~TByteSource() = default;

    // Reads the next bytes into buffer until size of them are there or the input ends;
    // returns how many it read (less than size only at the end). Raises an Exception
    // (EInOutError, EFormatError) when the input cannot be read.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t size) = 0;

    // Starts again from the first byte.
    virtual void Rewind() = 0;
};

// Reads and drops count bytes; returns how many there were (less at the end).
std::uint64_t Skip(TByteSource& source, std::uint64_t count);

// Bytes held by the caller, which must outlive the source.
class TMemorySource : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;
    void Rewind() override { pos_ = 0; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace regmidi
