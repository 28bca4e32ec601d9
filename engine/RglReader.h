// The register-log reader: an RGL file turned into the calls of a register sink.
//
// RGL file: a 256-byte header starting with "RGL", then records to the end of the
// file, dispatched by their second byte:
//   0        2 bytes  count, 0               wait: end the frame, then advance count frames
//   2        4 bytes  reg, 2, data, device   AY-3-8910 write when device is 3, else nothing
//   3        2 bytes  any, 3                 nothing
//   1, 4-255 2 bytes  data, reg              YM2151 write of data to reg
#pragma once

#include <array>
#include <algorithm>
#include <cstdint>
#include <span>

#include "engine/VgmChips.h"
#include "engine/RegisterSink.h"
#include "platform/ByteSource.h"

namespace regmidi {

class TRglReader {
public:
    static constexpr std::size_t kHeaderSize = 256;

    static constexpr std::size_t kBufferSize = 256 * 1024 + 4;  // a block of log and a record cut by it

    // source and buffer (kBufferSize bytes, its content of no matter) must outlive the
    // reader.
    TRglReader(TByteSource& source, std::span<std::uint8_t> buffer) : source_(source), buffer_(buffer.data()) {}

    // The chips of a register log: a 4 MHz YM2151 and an AY-3-8910 at 1996800 Hz (its
    // tone period P sounds at 3993600 / (32 P) Hz).
    static TChipClocks Clocks() {
        TChipClocks clocks{};
        clocks[static_cast<std::size_t>(TChipId::Ym2151)] = kYm2151Clock;
        clocks[static_cast<std::size_t>(TChipId::Ay8910)] = kAy8910Clock;
        return clocks;
    }
    static constexpr std::uint32_t kYm2151Clock = 4000000;
    static constexpr std::uint32_t kAy8910Clock = 1996800;

    // Reads the first block of the file. False: not a register log (no "RGL" magic, or
    // shorter than the header).
    bool Open();

    // Every whole record after the header, read block by block; a record that a block
    // cuts in two moves to the front of the next, one cut short by the end of the file
    // is not a record.
    template <RegisterSink Sink>
    void Walk(Sink& sink) {
        std::size_t walked = kHeaderSize;
        for (;;) {
            std::uint8_t* const b = buffer_;
            walked += WalkRecords(b + walked, held_ - walked, sink);
            const std::size_t rest = held_ - walked;
            std::copy(b + walked, b + held_, b);
            const std::size_t got = source_.Read(b + rest, kBlockSize);
            if (got == 0) break;
            held_ = rest + got;
            walked = 0;
        }
    }

    // Walks the whole records at the start of data; returns the bytes they take. The
    // YM2151 records between two others go to the sink as one run.
    template <RegisterSink Sink>
    static std::size_t WalkRecords(const std::uint8_t* data, std::size_t size, Sink& sink) {
        std::size_t pos = 0;
        while (size - pos >= 2) {
            const std::uint8_t first = data[pos];
            const std::uint8_t kind = data[pos + 1];
            if (IsFmRecord(kind)) {
                const std::size_t start = pos;
                do {
                    pos += 2;
                } while (size - pos >= 2 && IsFmRecord(data[pos + 1]));
                WriteFm(sink, data + start, (pos - start) / 2);
                continue;
            }
            std::size_t length = 2;
            if (kind == kWaitRecord) {
                sink.EndFrame(first);
            } else if (kind == kPsgRecord) {
                length = kLongestRecord;
                if (size - pos < length) break;
                if (data[pos + 3] == kPsgDevice) sink.Write(TChipId::Ay8910, 0, 0, first, data[pos + 2]);
            }
            pos += length;
        }
        return pos;
    }

private:
    static constexpr std::size_t kLongestRecord = 4;                 // a PSG record
    static constexpr std::size_t kBlockSize = kBufferSize - kLongestRecord;  // bytes of log read at a time
    // Second byte of a record.
    static constexpr std::uint8_t kWaitRecord = 0;
    static constexpr std::uint8_t kPsgRecord = 2;
    static constexpr std::uint8_t kNopRecord = 3;
    static constexpr std::uint8_t kPsgDevice = 3;              // fourth byte of a PSG record that acts

    // A YM2151 record: data, then its register (1, or 4 and up).
    static constexpr bool IsFmRecord(std::uint8_t kind) { return kind >= 4 || kind == 1; }
    // count YM2151 records from records on, to the sink.
    template <RegisterSink Sink>
    static void WriteFm(Sink& sink, const std::uint8_t* records, std::size_t count) {
        if constexpr (RunSink<Sink>) {
            sink.WriteRun(TChipId::Ym2151, 0, TWriteRun{records, count, 2, 1, 0, 0});
        } else {
            for (std::size_t i = 0; i < count; ++i) sink.Write(TChipId::Ym2151, 0, 0, records[2 * i + 1], records[2 * i]);
        }
    }

    TByteSource& source_;
    std::uint8_t* buffer_;  // kBufferSize bytes; only bytes read are used
    std::size_t held_ = 0;  // bytes in buffer_
};

}  // namespace regmidi
