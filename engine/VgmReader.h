// The VGM reader: a VGM file (plain, or gzip-compressed as .vgz) turned into the calls
// of a register sink, the same calls a register log's walk makes: (chip, instance, port,
// register, data) writes and frame ends, by the VGM command table (engine/VgmCommands.h).
//
// Header fields read (little-endian, offsets from the start of the file):
//   00 "Vgm "      04 end of file (from 04)   08 version (BCD)
//   14 GD3 offset (from 14)           18 total samples   1C loop offset (from 1C)
//   34 data offset (from 34; 1.50 on; else data at 40)
//   the clock of each chip of the VGM chip table (engine/VgmChips.h), from the version
//   that has its field on; the YM2413's at 10 is the YM2151's before 1.10 (up to 1.01
//   the YM2612's or the YM2413's in a file that writes that chip alone of the three)
//   and the rest of the first 0x100 bytes, for the decoders (the SN76489's flags at 2B,
//   the AY8910's type and flags at 78 and 79)
// A field at or past the start of the data reads as 0. Clock bits 30 (second chip) and
// 31 (variant) are not part of the clock.
//
// Which chips play is the conversion's business (engine/ChannelTable.h); the reader hands
// on every write of a chip it knows, second chips' too, and to a sink that takes them
// (SampleSink) the facts of sample data: the data blocks make banks (block n of a type
// follows block n - 1), and seeks (0xE0), bank reads into the YM2612's DAC (0x8n) and
// stream starts (0x93, 0x95 of a stream set up by 0x90-0x92) come as TSampleEvent.
//
// Time: frames of 735 samples (1/60 s at 44100 Hz). Waits add up; each new multiple of
// 735 samples ends a frame (a wait ends at most 90, in one call). Writes belong to the frame they
// fall in. At the end of the data the frame in progress ends without advancing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/Fields.h"
#include "engine/RegisterSink.h"
#include "engine/VgmChips.h"
#include "engine/VgmCommands.h"
#include "platform/ByteSource.h"

namespace regmidi {

inline constexpr std::uint32_t kSamplesPerFrame = 735;  // samples at 44100 Hz in 1/60 s

// What the header says, with the rules for old versions and past-the-data fields applied.
struct TVgmHeader {
    std::uint32_t Version = 0;      // BCD, 0x171 is 1.71
    std::uint64_t DataStart = 0;    // byte offset of the first command
    std::uint64_t LoopStart = 0;    // byte offset of the loop, 0 = none
    std::uint64_t Gd3Start = 0;     // byte offset of the GD3 tag, 0 = none
    std::uint64_t FileEnd = 0;      // the file's size as the header gives it, 0 = not given
    std::uint32_t TotalSamples = 0; // samples of the data once through, as the header gives them
    // The chip whose clock the YM2413's field is in a file older than 1.10: the YM2151,
    // or the one TVgmReader::Open finds that the data serves.
    TChipId OldClockChip = TChipId::Ym2151;
    // The header's first 0x100 bytes as read, those at or past the data start as 0.
    std::array<std::uint8_t, 0x100> Bytes{};

    // The 32-bit field at offset at; 0 when it does not end before the data start.
    std::uint32_t Field32(std::size_t at) const;
    // The clocks of the chips of the VGM chip table that have a clock field (0: not
    // present), by TChipId.
    TChipClocks Clocks() const;
    // Whether there are two of a chip (bit 30 of its clock field), by TChipId.
    TChipPairs Pairs() const;
};

// The header's fields from the first bytes of the file (all of them, or 0x100 if there
// are more). EFormatError with VgmHeaderCutText when they end before the header does.
// The data offset is checked against the file later, by the reader.
TVgmHeader ParseVgmHeader(std::span<const std::uint8_t> head, const std::string& fileName);

// True when the bytes begin with "Vgm ".
bool IsVgm(std::span<const std::uint8_t> head);

// The meta events of a GD3 tag, in order: track name (FF 03) of the English title, else
// the Japanese one (empty when both are); then a text event (FF 01) for each non-empty
// one of game, system and author (English, else Japanese) and release date. UTF-8.
// Nothing for a damaged tag (no "Gd3 ", or strings cut short).
std::vector<std::pair<std::uint8_t, std::string>> Gd3MetaEvents(std::span<const std::uint8_t> tag);

// Messages, each naming the file as given.
std::string VgmHeaderCutText(const std::string& fileName);   // "ファイル %s の VGM ヘッダーが途中で切れています"
std::string VgmDataOutsideText(const std::string& fileName); // "ファイル %s の VGM データ位置がファイルの外にあります"
std::string VgmNoChipText(const std::string& fileName);      // "ファイル %s には変換できる音源 (YM2151, YM2612, ...) がありません"
std::string VgmUnplayedChipsText(const std::string& chips);  // "同じ種類の音源が先にあるため %s は変換しません"

class TVgmReader {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;  // bytes of data read at a time
    static constexpr std::size_t kLongestCommand = regmidi::kLongestCommand;
    static constexpr std::size_t kBufferSize = kBlockSize + kLongestCommand;

    // source holds the (decompressed) VGM file; it and buffer (at least kBufferSize
    // bytes, its content of no matter) must outlive the reader. fileName is for the
    // messages.
    TVgmReader(TByteSource& source, std::string fileName, std::span<std::uint8_t> buffer);
    // The same with a buffer of the reader's own.
    TVgmReader(TByteSource& source, std::string fileName);

    // Reads the header and the GD3 tag (and the data of a file of version 1.01 or older
    // whose YM2413 clock is set, for the chip it serves). EFormatError for a header cut
    // short, a data offset outside the file, or no clock of a chip it converts.
    void Open();
    const TVgmHeader& Header() const { return header_; }
    const std::vector<std::pair<std::uint8_t, std::string>>& TagEvents() const { return tag_; }

    // Plays the data once, then the loop section `loops` more times, into sink; ends the
    // last frame with EndFrame(0). Every write of a command the table gives a chip goes
    // to sink.Write(chip, instance, port, reg, data): a one-operand command (SN76489) as
    // register 0, a command whose register's (or port's) bit 7 picks the second chip with
    // that bit as the instance. A DAC sample command only waits; every other command is
    // skipped by its length. A command that cannot be followed ends the data: StopNotice
    // says where and why.
    template <RegisterSink Sink>
    void Walk(Sink& sink, unsigned loops);

    // Empty when the data ended at 0x66 or the end of the file, and the file is as long,
    // and plays as many samples, as its header says; else why it stopped, and the
    // header's figures beside what is there (" / " between).
    const std::string& StopNotice() const { return notice_; }
    // After Walk: the commands of each chip whose operands are not handed on as writes
    // (0xC0-0xC8, 0xE1), by TChipId.
    const std::array<std::uint64_t, kChipIds>& UnsplitCommands() const { return unsplit_; }

private:
    static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

    enum class Stop { Unknown, Cut, BlockPastEnd };
    // A DAC sample command's read: the byte at the read pointer of the YM2612's PCM bank
    // (data blocks of type 0x00) into its DAC register, port 0 register 0x2A.
    static constexpr TSampleEvent kDacRead{TSampleEvent::TKind::Read, 0x00, 0, 0x2A, 0, 0};
    // What a command left the walk to do: go on with the next, end the pass (0x66), or
    // stop, the data not to be followed further.
    enum class TStep { Next, PassEnd, Stop };

    // The time of a walk.
    struct TWalkTime {
        std::uint32_t IntoFrame = 0;  // samples since the last frame boundary, 0..734
        std::uint64_t Samples = 0;    // samples of the first pass through the data
        bool FirstPass = true;
    };

    // Reads from the byte at offset on, into an empty buffer.
    void SeekTo(std::uint64_t offset);
    // Tops the buffer up to at least kLongestCommand bytes after at_, unless the data ends.
    void Refill();

    // The walk's steps. The time on by a wait of samples (at most 65535), ending the
    // frames it completes in one EndFrame call.
    template <RegisterSink Sink>
    [[gnu::always_inline]] static void Advance(Sink& sink, TWalkTime& time, std::uint32_t samples);
    // Frequent command c of row t: its write to sink, or its wait; the bytes it takes,
    // each shape's own (a constant once the shape is known), 0 for a command of another
    // kind. Inlined into the tight loop, where a call would cost more than the command.
    template <RegisterSink Sink>
    [[gnu::always_inline]] static std::size_t Frequent(Sink& sink, TWalkTime& time, const TCommand& t, const std::uint8_t* c);
    // The frequent commands from at_ on, while a command of any length is surely whole in
    // the buffer; up to the first other command.
    template <RegisterSink Sink>
    void FrequentRun(Sink& sink, TWalkTime& time);
    // The command at at_, of any kind, once the buffer has been topped up.
    template <RegisterSink Sink>
    TStep Step(Sink& sink, TWalkTime& time);
    // The sample fact of seek, DAC read or stream command c to a sink that takes them.
    template <RegisterSink Sink>
    void SampleFactTo(Sink& sink, const TCommand& t, const std::uint8_t* c);
    // Data block command c at offset (at_ after its 7 bytes): its bank facts, then past its bytes.
    TStep DataBlockStep(const std::uint8_t* c, std::uint64_t offset);
    // The commands from at_ to 0x66 or the end of the data: where this pass ended, or
    // nothing when a command could not be followed.
    template <RegisterSink Sink>
    std::optional<std::uint64_t> Pass(Sink& sink, TWalkTime& time);
    // Whether the loop section starts in the data before end, where a pass ended.
    bool LoopsBefore(std::uint64_t end) const {
        return header_.LoopStart >= header_.DataStart && header_.LoopStart < end;
    }
    // Empties the notice, the counts, the banks and the streams of a walk before.
    void StartWalk();

    void Notice(Stop why, std::uint64_t offset, std::uint8_t command);
    // After the walk: the file shorter than the header's end of file, the data shorter
    // than its total samples (samples: those of the first pass).
    void NoticeShortFile(std::uint64_t samples);
    // The bank facts of data block command c (at_ after its 7 bytes), before its bytes
    // are passed over; a block read again by a loop is not added again.
    void AddBlock(const std::uint8_t* c, std::uint64_t offset);
    // The bytes of the bank from offset to the end of its block (0 past the bank's end).
    std::uint64_t BytesToBlockEnd(std::uint8_t bank, std::uint64_t offset) const;
    // The sample fact of seek, DAC read or stream command c; false for none.
    bool SampleFact(const TCommand& t, const std::uint8_t* c, TChipId& chip, std::uint8_t& instance, TSampleEvent& event);
    // Past the data block of command c (0x67 0x66 type size, at_ after its 7 bytes): size
    // bytes, bit 31 of size aside. False when they run past the end.
    bool SkipDataBlock(const std::uint8_t* c);
    // The chip that an old file's YM2413 clock serves: the YM2612 or the YM2413 when the
    // data writes that one alone of the three, else the YM2151 (read to its end).
    TChipId FindOldClockChip();

    TByteSource& source_;
    std::string fileName_;
    TVgmHeader header_;
    const TCommand* commands_ = VgmCommandsFor(0).data();  // the command table of the file's version
    std::uint64_t dataEnd_ = kNoEnd;  // byte offset where the commands end (the tag), or none
    std::vector<std::pair<std::uint8_t, std::string>> tag_;
    std::string notice_;
    std::uint64_t fileSize_ = kNoEnd;  // bytes in the file, once a read met its end
    std::array<std::uint64_t, kChipIds> unsplit_{};

    // The data banks, by block type 0x00-0x3F: where each block starts (the first 65536,
    // all a stream can name) and the bank's size.
    static constexpr std::size_t kBanks = 0x40;
    static constexpr std::size_t kNamedBlocks = 0x10000;
    struct TBank {
        std::vector<std::uint64_t> Starts;
        std::uint64_t Size = 0;
    };
    std::array<TBank, kBanks> banks_;
    std::uint64_t lastBlock_ = 0;  // file offset past the last block added
    // The streams 0x00-0xFE as set up: the chip and register they write, the bank they
    // read, and their last start.
    struct TStream {
        TChipId Chip = TChipId::None;
        std::uint8_t Instance = 0, Port = 0, Reg = 0, Bank = 0, Step = 1, Base = 0;
        std::uint32_t Rate = 0;  // writes per second
        std::uint64_t Offset = 0, Bytes = 0;
    };
    std::array<TStream, 256> streams_;

    std::unique_ptr<std::uint8_t[]> ownBuffer_;
    std::uint8_t* buffer_;    // kBufferSize bytes; only bytes read are used
    std::uint64_t base_ = 0;  // file offset of buffer_[0]
    std::size_t at_ = 0;      // next command in buffer_
    std::size_t held_ = 0;    // bytes in buffer_
    bool ended_ = false;      // nothing more to read
};

template <RegisterSink Sink>
[[gnu::always_inline]] inline void TVgmReader::Advance(Sink& sink, TWalkTime& time, std::uint32_t samples) {
    // With the samples before it a wait ends at most 90 frames: always one EndFrame call.
    static_assert((kSamplesPerFrame - 1 + 0xFFFF) / kSamplesPerFrame <= 255);
    if (time.FirstPass) time.Samples += samples;
    time.IntoFrame += samples;
    if (time.IntoFrame < kSamplesPerFrame) return;
    const std::uint32_t due = time.IntoFrame / kSamplesPerFrame;  // frames ended by this wait
    time.IntoFrame %= kSamplesPerFrame;
    sink.EndFrame(static_cast<std::uint8_t>(due));
}

template <RegisterSink Sink>
[[gnu::always_inline]] inline std::size_t TVgmReader::Frequent(Sink& sink, TWalkTime& time, const TCommand& t, const std::uint8_t* c) {
    // Tests in the order of how often the commands come, each branch knowing its length:
    // a jump table would cost more than the commands.
    using S = TCommandShape;
    if (t.Shape == S::RegData) {
        sink.Write(t.Chip, t.Instance, t.Port, c[1], c[2]);
        return WriteLength(S::RegData);
    }
    if (t.Shape == S::Wait) {
        if (t.Samples == kSamplesInOperand) {
            Advance(sink, time, ReadLe16(c + 1));
            return kOperandWaitLength;
        }
        Advance(sink, time, t.Samples);
        return kWaitLength;
    }
    if (t.Shape == S::Data) {
        sink.Write(t.Chip, t.Instance, t.Port, 0, c[1]);
        return WriteLength(S::Data);
    }
    if (t.Shape == S::DacWait) {
        // One byte of the YM2612's PCM bank into its DAC, then the wait.
        if constexpr (SampleSink<Sink>) sink.Sample(t.Chip, 0, kDacRead);
        Advance(sink, time, t.Samples);
        return kWaitLength;
    }
    if (t.Shape == S::RegDataHigh) {
        sink.Write(t.Chip, static_cast<std::uint8_t>(c[1] >> 7), 0, static_cast<std::uint8_t>(c[1] & 0x7F), c[2]);
        return WriteLength(S::RegDataHigh);
    }
    if (t.Shape == S::PortRegData) {
        sink.Write(t.Chip, static_cast<std::uint8_t>(c[1] >> 7), static_cast<std::uint8_t>(c[1] & 0x7F), c[2], c[3]);
        return WriteLength(S::PortRegData);
    }
    return 0;
}

template <RegisterSink Sink>
void TVgmReader::FrequentRun(Sink& sink, TWalkTime& time) {
    // In locals, which the sink's calls cannot be taken to change.
    const std::uint8_t* const b = buffer_;
    const TCommand* const commands = commands_;
    const std::size_t held = held_;
    std::size_t at = at_;
    TWalkTime now = time;
    // The rows of the last register write and the last wait of fixed samples taken, and
    // their command bytes (-1: none yet). Most data is runs of a few such commands; one
    // told by its byte alone is taken without waiting on a look-up in the table.
    int writeByte = -1, waitByte = -1;
    TChipId writeChip = TChipId::None;
    std::uint8_t writeInstance = 0, writePort = 0;
    std::uint16_t waitSamples = 0;
    while (held - at >= kLongestCommand) {
        const std::uint8_t* const c = b + at;
        if (c[0] == writeByte) {
            // The same command again, and those after it that repeat it: one run.
            constexpr std::size_t kLength = WriteLength(TCommandShape::RegData);
            std::size_t end = at + kLength;
            while (held - end >= kLength && b[end] == c[0]) end += kLength;
            if constexpr (RunSink<Sink>) {
                sink.WriteRun(writeChip, writeInstance, TWriteRun{c, (end - at) / kLength, kLength, 1, 2, writePort});
            } else {
                for (const std::uint8_t* w = c; w != b + end; w += kLength) sink.Write(writeChip, writeInstance, writePort, w[1], w[2]);
            }
            at = end;
            continue;
        }
        if (c[0] == waitByte) {
            Advance(sink, now, waitSamples);
            at += kWaitLength;
            continue;
        }
        const TCommand& t = commands[c[0]];
        if (t.Shape == TCommandShape::RegData) {
            writeByte = c[0];
            writeChip = t.Chip;
            writeInstance = t.Instance;
            writePort = t.Port;
        } else if (t.Shape == TCommandShape::Wait && t.Samples != kSamplesInOperand) {
            waitByte = c[0];
            waitSamples = t.Samples;
        }
        const std::size_t length = Frequent(sink, now, t, c);
        if (length == 0) break;
        at += length;
    }
    at_ = at;
    time = now;
}

template <RegisterSink Sink>
void TVgmReader::SampleFactTo(Sink& sink, const TCommand& t, const std::uint8_t* c) {
    if constexpr (SampleSink<Sink>) {
        TChipId chip = TChipId::None;
        std::uint8_t instance = 0;
        TSampleEvent event;
        if (SampleFact(t, c, chip, instance, event)) sink.Sample(chip, instance, event);
    }
}

template <RegisterSink Sink>
TVgmReader::TStep TVgmReader::Step(Sink& sink, TWalkTime& time) {
    const std::uint8_t* const c = buffer_ + at_;
    const TCommand& t = commands_[c[0]];
    const std::uint64_t offset = base_ + at_;
    if (t.Length == 0 || held_ - at_ < t.Length) {
        Notice(t.Length == 0 ? Stop::Unknown : Stop::Cut, offset, c[0]);
        return TStep::Stop;
    }
    at_ += t.Length;
    switch (t.Shape) {
        case TCommandShape::Data:
        case TCommandShape::RegData:
        case TCommandShape::RegDataHigh:
        case TCommandShape::PortRegData:
        case TCommandShape::Wait:
        case TCommandShape::DacWait: Frequent(sink, time, t, c); break;
        case TCommandShape::Seek:
        case TCommandShape::Stream: SampleFactTo(sink, t, c); break;
        case TCommandShape::Skip: ++unsplit_[static_cast<std::size_t>(t.Chip)]; break;
        case TCommandShape::DataBlock: return DataBlockStep(c, offset);
        case TCommandShape::End: return TStep::PassEnd;
        case TCommandShape::Unknown: break;  // of no length, stopped above
    }
    return TStep::Next;
}

template <RegisterSink Sink>
std::optional<std::uint64_t> TVgmReader::Pass(Sink& sink, TWalkTime& time) {
    for (;;) {
        FrequentRun(sink, time);
        if (held_ - at_ < kLongestCommand) Refill();
        const std::uint64_t offset = base_ + at_;
        if (at_ == held_) return offset;  // the end of the data
        const TStep step = Step(sink, time);
        if (step == TStep::PassEnd) return offset;
        if (step == TStep::Stop) return std::nullopt;
    }
}

template <RegisterSink Sink>
void TVgmReader::Walk(Sink& sink, unsigned loops) {
    StartWalk();
    TWalkTime time;
    SeekTo(header_.DataStart);
    std::optional<std::uint64_t> end = Pass(sink, time);
    // At 0x66 or the end of the data: the loop section again, while there are loops.
    while (end.has_value() && loops > 0 && LoopsBefore(*end)) {
        --loops;
        time.FirstPass = false;
        SeekTo(header_.LoopStart);
        end = Pass(sink, time);
    }
    NoticeShortFile(time.Samples);
    sink.EndFrame(0);
}

}  // namespace regmidi
