/*
 * Parses a VGM file's header and tag, keeps a sliding window over its commands, and holds the
 * sample banks and streams that the walk templates in the header draw on. Open comes before a
 * walk: it chooses the command table, finds where the commands end and, for old files, scans the
 * data to learn whose clock the header carries. The source is read forward, so going back means a
 * rewind and a skip in SeekTo. Refill, SkipDataBlock and SeekTo share base_, at_ and held_, and
 * base_ + at_ must stay the file offset of the next command. Bank facts grow block by block during
 * a walk, and SampleFact turns stream commands into events from them.
 */
#include "engine/VgmReader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/Platform.h"

namespace regmidi {

namespace {

constexpr std::array<std::uint8_t, 4> kVgmMagic{'V', 'g', 'm', ' '};
constexpr std::array<std::uint8_t, 4> kGd3Magic{'G', 'd', '3', ' '};

// Header offsets.
constexpr std::size_t kEofOffset = 0x04;
constexpr std::size_t kVersion = 0x08;
constexpr std::size_t kGd3Offset = 0x14;
constexpr std::size_t kTotalSamples = 0x18;
constexpr std::size_t kLoopOffset = 0x1C;
constexpr std::size_t kDataOffset = 0x34;
// The last version whose YM2413 clock may be the YM2612's or the YM2413's, by the data.
constexpr std::uint32_t kLastSharedClockVersion = 0x101;
constexpr std::size_t kShortestHeader = 0x40;  // the header of every version before 1.50
constexpr std::size_t kFieldsEnd = 0x88;       // a header cut before this (or before the data) is refused

constexpr std::size_t kGd3HeaderSize = 12;      // "Gd3 ", version, length of the strings
constexpr std::size_t kLongestTag = 1 << 20;    // bytes of strings read at most

// The byte after a data block's 0x67 (an end to a player that does not know blocks).
constexpr std::uint8_t kDataBlockMark = 0x66;

}  // namespace

namespace {

// Appends code point u as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        // Shifts bind tighter than the OR here. U+3042 gives E3 (0xE0 | 3), then 81, then 82.
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | u >> 18);
        out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The UTF-16LE strings of a tag, each ended by a 0x0000 unit or by the end of the bytes,
// as UTF-8; an unpaired surrogate becomes U+FFFD.
std::vector<std::string> Utf16Strings(std::span<const std::uint8_t> bytes, std::size_t count) {
    // The result has exactly count strings, so a caller may index it without checking how many the
    // tag held. An odd last byte is left unread.
    std::vector<std::string> out;
    std::size_t p = 0;
    const auto unit = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    // p moves by two only after two bytes were seen to remain, so the subtraction cannot wrap.
    while (out.size() < count && bytes.size() - p >= 2) {
        std::string s;
        while (bytes.size() - p >= 2) {
            const std::uint32_t u = unit(p);
            p += 2;
            if (u == 0) break;
            // A high surrogate takes the next unit with it only when that one is a low surrogate.
            // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600. Otherwise the next unit stays
            // unread and is decoded on its own.
            if (u >= 0xD800 && u < 0xDC00 && bytes.size() - p >= 2 && unit(p) >= 0xDC00 && unit(p) < 0xE000) {
                AppendUtf8(s, 0x10000 + ((u - 0xD800) << 10) + (unit(p) - 0xDC00));
                p += 2;
            } else if (u >= 0xD800 && u < 0xE000) {
                AppendUtf8(s, 0xFFFD);
            } else {
                AppendUtf8(s, u);
            }
        }
        out.push_back(std::move(s));
    }
    // Strings the tag did not reach are added as empty ones.
    out.resize(count);
    return out;
}

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    // digits is a least width, so a larger value is printed whole. The longest 64-bit result takes
    // 2 + 16 characters and the terminator, which fits in text.
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool IsVgm(std::span<const std::uint8_t> head) {
    return head.size() >= kVgmMagic.size() && std::equal(kVgmMagic.begin(), kVgmMagic.end(), head.begin());
}

std::uint32_t TVgmHeader::Field32(std::size_t at) const {
    // The whole field must lie before the data: with the data at 0x40, the field at 0x3C is read
    // and one at 0x3E gives 0. DataStart has to be set before the first call.
    return at + 4 <= std::min<std::uint64_t>(DataStart, Bytes.size()) ? ReadLe32(&Bytes[at]) : 0u;
}

TChipClocks TVgmHeader::Clocks() const {
    TChipClocks clocks{};
    for (const TVgmChip& chip : kVgmChips) {
        if (chip.ClockOffset != kNoClockField && Version >= chip.ClockVersion) {
            clocks[static_cast<std::size_t>(chip.Id)] = Field32(chip.ClockOffset) & kClockHz;
        }
    }
    // Before the YM2151 has a field of its own, the YM2413's is the YM2151's, or the chip's
    // that the data shows it serves.
    if (Version < VgmChip(TChipId::Ym2151).ClockVersion) {
        // The clearing comes first because OldClockChip may be the YM2413 itself; the next line
        // then gives its clock back. In the other order that clock would be lost.
        clocks[static_cast<std::size_t>(TChipId::Ym2413)] = 0;
        clocks[static_cast<std::size_t>(OldClockChip)] = Field32(VgmChip(TChipId::Ym2413).ClockOffset) & kClockHz;
    }
    return clocks;
}

TChipPairs TVgmHeader::Pairs() const {
    TChipPairs pairs{};
    const TChipClocks clocks = Clocks();
    for (const TVgmChip& chip : kVgmChips) {
        const auto id = static_cast<std::size_t>(chip.Id);
        // A chip that borrows the YM2413's field in an old file is left single here, as its own
        // field does not exist at that version.
        if (clocks[id] == 0 || Version < chip.ClockVersion) continue;
        pairs[id] = (Field32(chip.ClockOffset) & kClockTwoChips) != 0;
    }
    return pairs;
}

TVgmHeader ParseVgmHeader(std::span<const std::uint8_t> head, const std::string& fileName) {
    const auto cut = [&](std::uint64_t headerSize) {
        return EFormatError(WithCause(VgmHeaderCutText(fileName), Text(TMsg::VgmHeaderCutDetail,
                                                                       {std::to_string(headerSize), std::to_string(head.size())})));
    };
    if (head.size() < kShortestHeader || !IsVgm(head)) throw cut(kShortestHeader);
    TVgmHeader h;
    h.Version = ReadLe32(&head[kVersion]);
    h.DataStart = 0x40;
    // The offset counts from its own position, so 0x0C means data at 0x40 and 0xCC means 0x100.
    // The sum is made in 64 bits so that a huge offset cannot wrap to a small one; zero keeps the
    // default.
    if (h.Version >= 0x150) {
        const std::uint32_t offset = ReadLe32(&head[kDataOffset]);
        if (offset != 0) h.DataStart = kDataOffset + std::uint64_t{offset};
    }
    // With data at 0x40 that much is enough, while a header reaching to 0x100 needs just its first
    // 0x88 bytes here. Bytes not copied below stay 0.
    if (head.size() < std::min<std::uint64_t>(h.DataStart, kFieldsEnd)) throw cut(std::min<std::uint64_t>(h.DataStart, kFieldsEnd));
    // A field at or past the data start is not a header field.
    for (std::size_t at = 0; at < h.Bytes.size() && at < head.size() && at < h.DataStart; ++at) h.Bytes[at] = head[at];
    // These offsets also count from their own fields, and a stored zero must stay 0 for "none" and
    // not become the field's position. Field32 relies on DataStart and Bytes, so this follows the
    // copy.
    if (const std::uint32_t gd3 = h.Field32(kGd3Offset); gd3 != 0) h.Gd3Start = kGd3Offset + std::uint64_t{gd3};
    if (const std::uint32_t loop = h.Field32(kLoopOffset); loop != 0) h.LoopStart = kLoopOffset + std::uint64_t{loop};
    if (const std::uint32_t eof = h.Field32(kEofOffset); eof != 0) h.FileEnd = kEofOffset + std::uint64_t{eof};
    h.TotalSamples = h.Field32(kTotalSamples);
    return h;
}

std::vector<std::pair<std::uint8_t, std::string>> Gd3MetaEvents(std::span<const std::uint8_t> tag) {
    std::vector<std::pair<std::uint8_t, std::string>> events;
    if (tag.size() < kGd3HeaderSize || !std::equal(kGd3Magic.begin(), kGd3Magic.end(), tag.begin())) return events;
    const std::uint32_t length = ReadLe32(&tag[8]);
    // The size check above keeps the subtraction from wrapping. A tag whose strings exceed
    // kLongestTag also yields no events, since Open reads no further than that.
    if (length > tag.size() - kGd3HeaderSize) return events;  // cut short
    // Track, game, system, author: English then Japanese; then date, ripper, notes.
    const std::vector<std::string> s = Utf16Strings(tag.subspan(kGd3HeaderSize, length), 11);
    // The argument is the index of an English string with its Japanese twin right after it. The
    // date at 8 has no twin and is taken directly below.
    const auto either = [&](std::size_t english) { return !s[english].empty() ? s[english] : s[english + 1]; };
    constexpr std::uint8_t kTrackName = 0x03, kText = 0x01;
    // This event is added even when the name is empty, so an intact tag always gives a track name
    // first.
    events.emplace_back(kTrackName, either(0));
    for (const std::string& text : {either(2), either(4), either(6), s[8]}) {
        if (!text.empty()) events.emplace_back(kText, text);
    }
    return events;
}

std::string VgmHeaderCutText(const std::string& fileName) { return Text(TMsg::VgmHeaderCut, {fileName}); }

std::string VgmDataOutsideText(const std::string& fileName) { return Text(TMsg::VgmDataOutside, {fileName}); }

std::string VgmNoChipText(const std::string& fileName) { return Text(TMsg::VgmNoChip, {fileName, ChipList()}); }

std::string VgmUnplayedChipsText(const std::string& chips) { return Text(TMsg::VgmUnplayedChips, {chips}); }

TVgmReader::TVgmReader(TByteSource& source, std::string fileName, std::span<std::uint8_t> buffer)
    : source_(source), fileName_(std::move(fileName)), buffer_(buffer.data()) {
    // Refill keeps fewer than kLongestCommand bytes and reads up to kBlockSize behind them, so a
    // smaller buffer would be overrun.
    if (buffer.size() < kBufferSize) throw Exception("the VGM reader's buffer is too small");
}

// ownBuffer_ is declared before buffer_ in the class, so it is built by the time buffer_ takes its
// address. Reordering those members would break this.
TVgmReader::TVgmReader(TByteSource& source, std::string fileName)
    : source_(source), fileName_(std::move(fileName)), ownBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      buffer_(ownBuffer_.get()) {}

void TVgmReader::Open() {
    source_.Rewind();
    std::array<std::uint8_t, 0x100> head{};
    const std::size_t got = source_.Read(head.data(), head.size());
    header_ = ParseVgmHeader({head.data(), got}, fileName_);
    // FindOldClockChip below already steps through the data by this table, so it must be set
    // first.
    commands_ = VgmCommandsFor(header_.Version).data();
    // Data that starts beyond the bytes just read is checked by skipping to it: for a start of
    // 0x180 after 0x100 bytes, 0x80 more must be there. A start exactly at the end of the file
    // passes.
    if (header_.DataStart > got) {
        const std::uint64_t size = got + Skip(source_, header_.DataStart - got);
        if (size < header_.DataStart) {
            throw EFormatError(WithCause(VgmDataOutsideText(fileName_),
                                         Text(TMsg::VgmDataOutsideDetail, {Hex(header_.DataStart, 8), std::to_string(size)})));
        }
    }
    const TChipClocks clocks = header_.Clocks();
    if (std::all_of(clocks.begin(), clocks.end(), [](std::uint32_t clock) { return clock == 0; })) {
        throw EFormatError(VgmNoChipText(fileName_));
    }
    tag_.clear();
    dataEnd_ = kNoEnd;
    fileSize_ = kNoEnd;
    if (header_.Gd3Start != 0) {
        // The tag may lie before or after the point reached so far, so its position is counted
        // from the beginning again.
        source_.Rewind();
        if (const std::uint64_t before = Skip(source_, header_.Gd3Start); before < header_.Gd3Start) {
            fileSize_ = before;
        } else {
            std::vector<std::uint8_t> tag(kGd3HeaderSize);
            tag.resize(source_.Read(tag.data(), tag.size()));
            if (tag.size() == kGd3HeaderSize) {
                // The strings as far as they are there: the length is not trusted with memory.
                const std::size_t length = std::min<std::size_t>(ReadLe32(&tag[8]), kLongestTag);
                // The buffer grows as bytes arrive, in pieces of 4096, 8192 and so on. A length
                // claiming 1 MiB in a tiny file therefore costs one piece before the short read
                // ends the loop.
                for (std::size_t piece = 4096; tag.size() < kGd3HeaderSize + length; piece *= 2) {
                    const std::size_t have = tag.size();
                    const std::size_t want = std::min(piece, kGd3HeaderSize + length - have);
                    tag.resize(have + want);
                    const std::size_t got = source_.Read(tag.data() + have, want);
                    // Trimming to what arrived lets Gd3MetaEvents see that the strings are cut
                    // short.
                    tag.resize(have + got);
                    if (got < want) break;
                }
            }
            if (tag.size() < kGd3HeaderSize) fileSize_ = header_.Gd3Start + tag.size();
            tag_ = Gd3MetaEvents(tag);
            // The commands end where a tag after them begins.
            const bool isTag = tag.size() >= kGd3Magic.size() && std::equal(kGd3Magic.begin(), kGd3Magic.end(), tag.begin());
            // The magic alone is enough, so a tag with damaged strings still bounds the commands.
            // A tag in front of the data bounds nothing.
            if (isTag && header_.Gd3Start >= header_.DataStart) dataEnd_ = header_.Gd3Start;
        }
    }
    // Up to version 1.01 the YM2413's clock serves the YM2151, the YM2612 or the YM2413:
    // the YM2151 unless the data writes one of the others alone.
    if (header_.Version <= kLastSharedClockVersion && header_.Clocks()[static_cast<std::size_t>(TChipId::Ym2151)] != 0) {
        // OldClockChip is still the YM2151 here, so the test above really asks whether the
        // YM2413's field holds a clock. The scan needs dataEnd_, which is why it comes last.
        header_.OldClockChip = FindOldClockChip();
    }
}

bool TVgmReader::SkipDataBlock(const std::uint8_t* c) {
    const std::uint64_t size = ReadLe32(c + 3) & 0x7FFFFFFFu;
    // The part of the block already in the buffer is passed by moving at_, and just the rest is
    // skipped in the source. With 100000 bytes to pass and 60000 held, 40000 are left to skip.
    const std::size_t inBuffer = static_cast<std::size_t>(std::min<std::uint64_t>(size, held_ - at_));
    at_ += inBuffer;
    const std::uint64_t rest = size - inBuffer;
    if (rest == 0) return true;
    // Refill does not read beyond dataEnd_, so the difference cannot wrap. A block reaching into
    // the tag is stopped there and reported as false.
    const std::uint64_t room = dataEnd_ == kNoEnd ? rest : std::min(rest, dataEnd_ - (base_ + held_));
    const std::uint64_t skipped = Skip(source_, room);
    // The window is now empty and starts after the skipped bytes. held_ must be added before it is
    // cleared, or later offsets would be wrong.
    base_ += held_ + skipped;
    at_ = held_ = 0;
    return skipped == rest;
}

TChipId TVgmReader::FindOldClockChip() {
    // The scan leaves the window wherever it stopped; Walk seeks to the data start again for
    // itself.
    SeekTo(header_.DataStart);
    bool ym2612 = false, ym2413 = false;
    for (;;) {
        if (held_ - at_ < kLongestCommand) Refill();
        if (at_ == held_) break;
        const std::uint8_t* c = buffer_ + at_;
        const TCommand& t = commands_[c[0]];
        if (t.Length == 0 || held_ - at_ < t.Length || t.Shape == TCommandShape::End) break;
        // at_ has to be past the command before SkipDataBlock runs. c stays readable, as the
        // buffer is not refilled until the next round.
        at_ += t.Length;
        if (t.Shape == TCommandShape::RegData && t.Instance == 0) {
            // One YM2151 write settles the matter, so the rest of the data need not be read.
            if (t.Chip == TChipId::Ym2151) return TChipId::Ym2151;
            if (t.Chip == TChipId::Ym2612) ym2612 = true;
            if (t.Chip == TChipId::Ym2413) ym2413 = true;
        }
        if (t.Shape == TCommandShape::DataBlock && (c[1] != kDataBlockMark || !SkipDataBlock(c))) break;
    }
    // Equal flags mean that both chips were written or neither was, and both cases fall back to
    // the YM2151.
    return ym2612 == ym2413 ? TChipId::Ym2151 : ym2612 ? TChipId::Ym2612 : TChipId::Ym2413;
}

void TVgmReader::SeekTo(std::uint64_t offset) {
    source_.Rewind();
    const std::uint64_t skipped = Skip(source_, offset);
    base_ = skipped;
    at_ = held_ = 0;
    if (skipped < offset) fileSize_ = skipped;
    // With ended_ set and the window empty, a pass from here finishes at once without decoding
    // anything.
    ended_ = skipped < offset || offset >= dataEnd_;
}

void TVgmReader::Refill() {
    if (ended_) return;
    // The unread tail moves to the front so that a command split between two reads becomes whole.
    // With at_ 65530 and held_ 65536, 6 bytes move, base_ grows by 65530 and the new bytes go in
    // from index 6.
    std::copy(buffer_ + at_, buffer_ + held_, buffer_);
    base_ += at_;
    held_ -= at_;
    at_ = 0;
    std::size_t want = kBlockSize;
    // The read stops at the tag, so its bytes are never decoded as commands.
    if (dataEnd_ != kNoEnd) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, dataEnd_ - (base_ + held_)));
    const std::size_t got = source_.Read(buffer_ + held_, want);
    held_ += got;
    // A read that brings less than asked is taken as the end of the file, which makes its size
    // known.
    if (got < want) fileSize_ = base_ + held_;
    ended_ = got < want || (dataEnd_ != kNoEnd && base_ + held_ >= dataEnd_);
}

namespace {

// Types 0x40 to 0x7E join the bank of their low six bits, so 0x41 adds to bank 0x01. From 0x7F up
// a block adds to no bank.
constexpr std::uint8_t kFirstCompressedType = 0x40, kDecompressionTable = 0x7F;

}  // namespace

void TVgmReader::AddBlock(const std::uint8_t* c, std::uint64_t offset) {
    if (offset < lastBlock_) return;  // read again by a loop
    // A block at 0x100 leaves 0x101 here, so the same block met again in a loop is below the mark
    // and is ignored. Without this the banks would grow with each loop.
    lastBlock_ = offset + 1;
    const std::uint8_t type = c[2];
    if (type >= kDecompressionTable) return;
    std::uint64_t size = ReadLe32(c + 3) & 0x7FFFFFFFu;
    if (type >= kFirstCompressedType) {
        // A compressed block: its compression type, then the size it decompresses to.
        constexpr std::size_t kCompressedHeader = 5;
        // Pass tops the window up to 12 bytes before a step, so after the 7 of the command these 5
        // are present unless the data ends.
        if (size < kCompressedHeader || held_ - at_ < kCompressedHeader) return;
        size = ReadLe32(buffer_ + at_ + 1);
    }
    TBank& bank = banks_[type & (kBanks - 1)];
    // Blocks past the nameable ones still count towards Size, so bank offsets stay right.
    if (bank.Starts.size() < kNamedBlocks) bank.Starts.push_back(bank.Size);
    bank.Size += size;
}

std::uint64_t TVgmReader::BytesToBlockEnd(std::uint8_t bank, std::uint64_t offset) const {
    const TBank& b = banks_[bank & (kBanks - 1)];
    if (offset >= b.Size) return 0;
    // The search is for a start strictly after offset. With starts 0 and 100 and a size of 250,
    // offset 40 gives 60 and offset 100 gives 150.
    const auto next = std::upper_bound(b.Starts.begin(), b.Starts.end(), offset);
    return (next == b.Starts.end() ? b.Size : *next) - offset;
}

bool TVgmReader::SampleFact(const TCommand& t, const std::uint8_t* c, TChipId& chip, std::uint8_t& instance,
                            TSampleEvent& event) {
    using K = TSampleEvent::TKind;
    // The YM2612's PCM bank (data blocks of type 0x00) and its DAC register.
    constexpr std::uint8_t kPcmBank = 0x00, kDacPort = 0, kDacRegister = 0x2A;
    if (t.Shape == TCommandShape::Seek) {
        const std::uint32_t offset = ReadLe32(c + 1);
        chip = t.Chip;
        instance = 0;
        event = {K::Seek, kPcmBank, kDacPort, kDacRegister, offset, BytesToBlockEnd(kPcmBank, offset)};
        return true;
    }
    // The index is one byte and the array has 256 entries, so no range check is needed. Settings
    // stay in the stream from command to command.
    TStream& s = streams_[c[1]];
    switch (t.Stream) {
        case TStreamOp::Setup:
            s.Chip = StreamChip(c[2] & 0x7F);
            s.Instance = static_cast<std::uint8_t>(c[2] >> 7);
            s.Port = c[3];
            s.Reg = c[4];
            return false;
        case TStreamOp::Data:
            s.Bank = static_cast<std::uint8_t>(c[2] & (kBanks - 1));
            s.Step = c[3];
            s.Base = c[4];
            return false;
        case TStreamOp::Rate: s.Rate = ReadLe32(c + 2); return false;
        case TStreamOp::Start: {
            // Start at an offset (0xFFFFFFFF: where it is, the last start's sample), for a
            // length of writes (1), milliseconds (2), to the end of the bank (3), or as
            // before (0).
            const std::uint32_t at = ReadLe32(c + 2);
            const std::uint32_t length = ReadLe32(c + 7);
            const std::uint8_t counts = bitfield(c[6], 0, 4);
            // A step of 0 counts as 1, so a length in writes never becomes zero bytes through it.
            const std::uint64_t step = std::max<std::uint8_t>(1, s.Step);
            if (at != 0xFFFFFFFFu) s.Offset = std::uint64_t{at} + s.Base;
            if (counts == 1) {
                s.Bytes = length * step;
            } else if (counts == 2) {
                // Whole writes are counted before they become bytes: 500 ms at 8000 writes per
                // second is 4000 writes, or 8000 bytes at step 2. The 64-bit product cannot
                // overflow, even with both operands at their largest.
                s.Bytes = std::uint64_t{length} * s.Rate / 1000 * step;
            } else if (counts == 3) {
                s.Bytes = ~std::uint64_t{0};
            } else if (counts != 0 || at != 0xFFFFFFFFu) {
                s.Bytes = BytesToBlockEnd(s.Bank, s.Offset);
            }
            const std::uint64_t size = banks_[s.Bank].Size;  // a length past the bank's end plays to it
            // In a bank of 1000 bytes, 300 from offset 900 become 100, and an offset at or past
            // the end gives 0. This also turns the all-ones length of mode 3 into the real
            // remainder.
            s.Bytes = std::min(s.Bytes, s.Offset < size ? size - s.Offset : 0);
            break;
        }
        case TStreamOp::StartBlock: {
            const std::uint16_t block = ReadLe16(c + 2);
            const TBank& bank = banks_[s.Bank];
            // A block not loaded so far gives no event and leaves the stream's last start as it
            // was.
            if (block >= bank.Starts.size()) return false;
            s.Offset = bank.Starts[block];
            s.Bytes = (block + 1u < bank.Starts.size() ? bank.Starts[block + 1u] : bank.Size) - s.Offset;
            break;
        }
        case TStreamOp::Stop:
        case TStreamOp::None: return false;
    }
    // The new offset and length are already stored, so a later start that resumes can use them
    // even though no event goes out now.
    if (s.Chip == TChipId::None) return false;
    chip = s.Chip;
    instance = s.Instance;
    event = {K::Start, s.Bank, s.Port, s.Reg, s.Offset, s.Bytes};
    return true;
}

TVgmReader::TStep TVgmReader::DataBlockStep(const std::uint8_t* c, std::uint64_t offset) {
    if (c[1] != kDataBlockMark) {
        Notice(Stop::Unknown, offset, c[0]);
        return TStep::Stop;
    }
    // The bank facts come first because a compressed block's size is read at at_, and
    // SkipDataBlock moves at_ and may empty the window.
    AddBlock(c, offset);
    if (!SkipDataBlock(c)) {
        Notice(Stop::BlockPastEnd, offset, c[0]);
        return TStep::Stop;
    }
    return TStep::Next;
}

void TVgmReader::StartWalk() {
    notice_.clear();
    unsplit_ = {};
    banks_ = {};
    streams_ = {};
    // This goes together with clearing banks_: if the old mark stayed, a second walk would take
    // its blocks for repeats and leave the banks empty.
    lastBlock_ = 0;
}

void TVgmReader::Notice(Stop why, std::uint64_t offset, std::uint8_t command) {
    TMsg reason = TMsg::VgmStopUnknown;
    switch (why) {
        case Stop::Unknown: reason = TMsg::VgmStopUnknown; break;
        case Stop::Cut: reason = TMsg::VgmStopCut; break;
        case Stop::BlockPastEnd: reason = TMsg::VgmStopBlock; break;
    }
    // This replaces the notice, while NoticeShortFile appends to it, so the reason for stopping
    // comes first.
    notice_ = Text(TMsg::VgmStopped, {Hex(offset, 8), Text(reason), Hex(command, 2)});
}

void TVgmReader::NoticeShortFile(std::uint64_t samples) {
    const auto add = [this](const std::string& text) { notice_ += (notice_.empty() ? "" : " / ") + text; };
    // While no read has met the end, fileSize_ is kNoEnd, the largest value, and the comparison is
    // false: an unknown size is not reported as short.
    if (header_.FileEnd != 0 && fileSize_ < header_.FileEnd) {
        add(Text(TMsg::VgmEndsEarly, {std::to_string(header_.FileEnd), std::to_string(fileSize_)}));
    }
    if (samples < header_.TotalSamples) {
        add(Text(TMsg::VgmFewerSamples, {std::to_string(header_.TotalSamples), std::to_string(samples)}));
    }
}

}  // namespace regmidi
