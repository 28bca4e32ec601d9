// The VGM reader: a VGM file (plain, or gzip-compressed as .vgz) turned into the calls
// of a register sink, the same calls a register log's walk makes: (chip, instance, port,
// register, data) writes and frame ends, by the VGM command table (engine/VgmCommands.h).
//
// Header fields read (little-endian, offsets from the start of the file):
//   00 "Vgm "      04 end of file (from 04)   08 version (BCD)   0C SN76489 clock
//   10 YM2413 clock (up to version 1.01 the YM2151's, or the YM2612's or the YM2413's
//      in a file that writes that chip alone of the three)
//   14 GD3 offset (from 14)           18 total samples   1C loop offset (from 1C)
//   2C YM2612 clock (1.10 on)
//   30 YM2151 clock (1.10 on)         34 data offset (from 34; 1.50 on; else data at 40)
//   44 YM2203 clock (1.51 on)         48 YM2608 clock (1.51 on)
//   4C YM2610 clock (1.51 on; bit 31: the YM2610B)
//   50 YM3812 clock (1.51 on)         54 YM3526 clock (1.51 on)
//   58 Y8950 clock (1.51 on)          5C YMF262 clock (1.51 on)
//   74 AY8910 clock (1.51 on)         78 AY8910 type     79 AY8910 flags
//   2B SN76489 flags (1.51 on; the SN76489 decoder reads them)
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
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/ChipTable.h"
#include "engine/Fields.h"
#include "engine/RegisterSink.h"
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
    std::uint32_t Ym2151Clock = 0;  // Hz, 0 = no YM2151
    std::uint32_t Ay8910Clock = 0;  // Hz, 0 = no AY-3-8910
    std::uint8_t AyType = 0;
    std::uint8_t AyFlags = 0;
    std::uint32_t Sn76489Clock = 0;  // Hz, 0 = none
    std::uint32_t Ym2612Clock = 0;   // Hz, 0 = none
    std::uint32_t Ym2203Clock = 0;   // Hz, 0 = none
    std::uint32_t Ym2608Clock = 0;   // Hz, 0 = none
    std::uint32_t GameBoyClock = 0;  // Hz, 0 = none
    std::uint32_t NesApuClock = 0;   // Hz, 0 = none
    // The clocks of the chip table's other chips (Hz, 0 = none), by TChipId.
    TChipClocks OtherClocks{};
    // The header's first 0x100 bytes as read, those at or past the data start as 0.
    std::array<std::uint8_t, 0x100> Bytes{};

    // The pitch of key code 0 for this YM2151 clock: round(194454 x clock / 4000000),
    // halves up (1/10000 Hz; 194454 at 4 MHz).
    std::int64_t FmPitchBase() const;
    // The PSG clock constant: twice the AY8910 clock, halved again on the YM2149 family
    // with the clock-divider flag (Hz).
    std::int32_t PsgClock() const;

    // The clock field of a chip of the chip table.
    std::uint32_t& ClockField(TChipId chip);
    // The clocks of the chip table's chips (0: not present), by TChipId.
    TChipClocks Clocks() const;
    // Whether there are two of a chip of the table (bit 30 of its clock field), by TChipId.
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
    static constexpr std::size_t kLongestCommand = 12;    // 0x68, the longest of fixed length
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
    const std::array<std::uint64_t, static_cast<std::size_t>(TChipId::Count)>& UnsplitCommands() const { return unsplit_; }

private:
    static constexpr std::uint64_t kNoEnd = ~std::uint64_t{0};

    enum class Stop { Unknown, Cut, BlockPastEnd };

    // Reads from the byte at offset on, into an empty buffer.
    void SeekTo(std::uint64_t offset);
    // Tops the buffer up to at least kLongestCommand bytes after at_, unless the data ends.
    void Refill();
    std::uint8_t CommandLength(std::uint8_t command) const { return VgmCommandLength(command, header_.Version); }
    // The write of command c (of a chip, RegData, RegDataHigh, PortRegData or Data shape) to sink.
    template <RegisterSink Sink>
    static void WriteOf(Sink& sink, const TCommand& t, const std::uint8_t* c);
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
    bool SampleFact(const std::uint8_t* c, TChipId& chip, std::uint8_t& instance, TSampleEvent& event);
    // Past the data block of command c (0x67 0x66 type size, at_ after its 7 bytes): size
    // bytes, bit 31 of size aside. False when they run past the end.
    bool SkipDataBlock(const std::uint8_t* c);
    // The chip that an old file's YM2413 clock serves: the YM2612 or the YM2413 when the
    // data writes that one alone of the three, else the YM2151 (read to its end).
    TChipId OldClockChip();

    TByteSource& source_;
    std::string fileName_;
    TVgmHeader header_;
    std::uint64_t dataEnd_ = kNoEnd;  // byte offset where the commands end (the tag), or none
    std::vector<std::pair<std::uint8_t, std::string>> tag_;
    std::string notice_;
    std::uint64_t fileSize_ = kNoEnd;  // bytes in the file, once a read met its end
    std::array<std::uint64_t, static_cast<std::size_t>(TChipId::Count)> unsplit_{};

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

// Samples of each wait command: 0x61 its operand, 0x62 a frame at 60 Hz, 0x63 at 50 Hz,
// 0x7n n + 1, a DAC sample 0x8n n.
inline constexpr std::array<std::uint16_t, 256> kWaitSamples = [] {
    std::array<std::uint16_t, 256> t{};
    t[0x62] = 735;
    t[0x63] = 882;
    for (int n = 0; n < 16; ++n) {
        t[static_cast<std::size_t>(0x70 + n)] = static_cast<std::uint16_t>(n + 1);
        t[static_cast<std::size_t>(0x80 + n)] = static_cast<std::uint16_t>(n);
    }
    return t;
}();

template <RegisterSink Sink>
void TVgmReader::WriteOf(Sink& sink, const TCommand& t, const std::uint8_t* c) {
    switch (t.Shape) {
        case TCommandShape::Data: sink.Write(t.Chip, t.Instance, t.Port, 0, c[1]); break;
        case TCommandShape::RegData: sink.Write(t.Chip, t.Instance, t.Port, c[1], c[2]); break;
        case TCommandShape::RegDataHigh:
            sink.Write(t.Chip, static_cast<std::uint8_t>(c[1] >> 7), 0, static_cast<std::uint8_t>(c[1] & 0x7F), c[2]);
            break;
        case TCommandShape::PortRegData:
            sink.Write(t.Chip, static_cast<std::uint8_t>(c[1] >> 7), static_cast<std::uint8_t>(c[1] & 0x7F), c[2], c[3]);
            break;
        default: break;
    }
}

template <RegisterSink Sink>
void TVgmReader::Walk(Sink& sink, unsigned loops) {
    notice_.clear();
    unsplit_ = {};
    banks_ = {};
    streams_ = {};
    lastBlock_ = 0;
    std::uint32_t intoFrame = 0;  // samples since the last frame boundary, 0..734
    std::uint64_t samples = 0;    // of the first pass through the data
    bool firstPass = true;
    // One wait is at most 65535 samples, so with the samples before it it ends at most
    // 90 frames: always one EndFrame call.
    static_assert((kSamplesPerFrame - 1 + 0xFFFF) / kSamplesPerFrame <= 255);
    const auto wait = [&](std::uint32_t n) {
        if (firstPass) samples += n;
        intoFrame += n;
        if (intoFrame < kSamplesPerFrame) return;
        const std::uint32_t due = intoFrame / kSamplesPerFrame;  // frames ended by this wait
        intoFrame %= kSamplesPerFrame;
        sink.EndFrame(static_cast<std::uint8_t>(due));
    };
    SeekTo(header_.DataStart);
    for (;;) {
        // The frequent commands, while a command of any length is surely whole: in
        // locals, which the sink's calls cannot be taken to change.
        {
            const std::uint8_t* const b = buffer_;
            const std::size_t held = held_;
            std::size_t at = at_;
            while (held - at >= kLongestCommand) {
                const std::uint8_t command = b[at];
                if (command == 0x54) {
                    sink.Write(TChipId::Ym2151, 0, 0, b[at + 1], b[at + 2]);
                    at += 3;
                } else if (command == 0x62) {
                    wait(735);
                    at += 1;
                } else {
                    break;
                }
            }
            at_ = at;
        }
        if (held_ - at_ < kLongestCommand) Refill();
        std::uint64_t end = base_ + at_;  // where this pass of the data ended
        if (at_ != held_) {
            const std::uint8_t* c = buffer_ + at_;
            const std::uint8_t command = c[0];
            const std::uint8_t length = CommandLength(command);
            const std::uint64_t offset = base_ + at_;
            if (length == 0) {
                Notice(Stop::Unknown, offset, command);
                break;
            }
            if (held_ - at_ < length) {
                Notice(Stop::Cut, offset, command);
                break;
            }
            at_ += length;
            const TCommand& t = kVgmCommands[command];
            switch (t.Shape) {
                case TCommandShape::Wait:
                    wait(command == 0x61 ? ReadLe16(c + 1) : kWaitSamples[command]);
                    continue;
                case TCommandShape::DacWait:
                    if constexpr (SampleSink<Sink>) {
                        const TSampleEvent read{TSampleEvent::TKind::Read, 0x00, 0, 0x2A, 0, 0};
                        sink.Sample(TChipId::Ym2612, 0, read);
                    }
                    wait(kWaitSamples[command]);
                    continue;
                case TCommandShape::Seek:
                case TCommandShape::Stream:
                    if constexpr (SampleSink<Sink>) {
                        TChipId chip = TChipId::None;
                        std::uint8_t instance = 0;
                        TSampleEvent event;
                        if (SampleFact(c, chip, instance, event)) sink.Sample(chip, instance, event);
                    }
                    continue;
                case TCommandShape::Skip:
                    ++unsplit_[static_cast<std::size_t>(t.Chip)];
                    continue;
                case TCommandShape::DataBlock:
                    if (c[1] != 0x66) {
                        Notice(Stop::Unknown, offset, command);
                        break;
                    }
                    AddBlock(c, offset);
                    if (!SkipDataBlock(c)) {
                        Notice(Stop::BlockPastEnd, offset, command);
                        break;
                    }
                    continue;
                case TCommandShape::End: end = offset; break;
                case TCommandShape::RegData:
                    if (length < 3) continue;  // 0x40 before 1.60: one operand, no register
                    WriteOf(sink, t, c);
                    continue;
                default:
                    WriteOf(sink, t, c);
                    continue;
            }
            if (t.Shape != TCommandShape::End) break;  // the data cannot be followed
        }
        // 0x66 or the end of the file: the loop section again, while there are loops.
        if (loops == 0 || header_.LoopStart < header_.DataStart || header_.LoopStart >= end) break;
        firstPass = false;
        --loops;
        SeekTo(header_.LoopStart);
    }
    NoticeShortFile(samples);
    sink.EndFrame(0);
}

}  // namespace regmidi
