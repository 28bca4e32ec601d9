#include "engine/VgmReader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "engine/chips/Ay8910.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

constexpr std::array<std::uint8_t, 4> kVgmMagic{'V', 'g', 'm', ' '};
constexpr std::array<std::uint8_t, 4> kGd3Magic{'G', 'd', '3', ' '};

// Header offsets.
constexpr std::size_t kVersion = 0x08;
constexpr std::size_t kYm2413Clock = 0x10;
constexpr std::size_t kGd3Offset = 0x14;
constexpr std::size_t kLoopOffset = 0x1C;
constexpr std::size_t kDataOffset = 0x34;
constexpr std::size_t kAy8910Type = 0x78;
constexpr std::size_t kAy8910Flags = 0x79;
constexpr std::size_t kShortestHeader = 0x40;  // the header of every version before 1.50
constexpr std::size_t kFieldsEnd = 0x88;       // the fields read here end before this
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;  // bit 30: two chips, bit 31: variant

constexpr std::size_t kGd3HeaderSize = 12;      // "Gd3 ", version, length of the strings
constexpr std::size_t kLongestTag = 1 << 20;    // bytes of strings read at most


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
    std::vector<std::string> out;
    std::size_t p = 0;
    const auto unit = [&](std::size_t at) { return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    while (out.size() < count && bytes.size() - p >= 2) {
        std::string s;
        while (bytes.size() - p >= 2) {
            const std::uint32_t u = unit(p);
            p += 2;
            if (u == 0) break;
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
    out.resize(count);
    return out;
}

std::string Hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

bool IsVgm(std::span<const std::uint8_t> head) {
    return head.size() >= kVgmMagic.size() && std::equal(kVgmMagic.begin(), kVgmMagic.end(), head.begin());
}

std::int64_t TVgmHeader::FmPitchBase() const { return Ym2151PitchBase(Ym2151Clock); }

std::int32_t TVgmHeader::PsgClock() const {
    return static_cast<std::int32_t>(AyClockConstant(Ay8910Clock, AyType, AyFlags));
}

std::uint32_t& TVgmHeader::ClockField(TChipId chip) {
    switch (chip) {
        case TChipId::Ym2151: return Ym2151Clock;
        case TChipId::Ym2612: return Ym2612Clock;
        case TChipId::Ym2608: return Ym2608Clock;
        case TChipId::Ym2203: return Ym2203Clock;
        case TChipId::Ay8910: return Ay8910Clock;
        case TChipId::Sn76489: return Sn76489Clock;
        case TChipId::GameBoy: return GameBoyClock;
        case TChipId::NesApu: return NesApuClock;
        default: return OtherClocks[static_cast<std::size_t>(chip)];
    }
}

TChipClocks TVgmHeader::Clocks() const {
    TChipClocks clocks{};
    TVgmHeader fields = *this;
    for (const TChipRow& chip : ChipTable()) clocks[static_cast<std::size_t>(chip.Id)] = fields.ClockField(chip.Id);
    return clocks;
}

TChipPairs TVgmHeader::Pairs() const {
    constexpr std::uint32_t kTwoChips = 0x40000000;  // bit 30 of a clock field
    TChipPairs pairs{};
    const TChipClocks clocks = Clocks();
    for (const TChipRow& chip : ChipTable()) {
        const auto id = static_cast<std::size_t>(chip.Id);
        if (clocks[id] == 0 || Version < chip.ClockVersion || chip.ClockOffset + 4u > Bytes.size()) continue;
        pairs[id] = (ReadLe32(Bytes.data() + chip.ClockOffset) & kTwoChips) != 0;
    }
    return pairs;
}

TVgmHeader ParseVgmHeader(std::span<const std::uint8_t> head, const std::string& fileName) {
    if (head.size() < kShortestHeader || !IsVgm(head)) throw EFormatError(VgmHeaderCutText(fileName));
    TVgmHeader h;
    h.Version = ReadLe32(&head[kVersion]);
    h.DataStart = 0x40;
    if (h.Version >= 0x150) {
        const std::uint32_t offset = ReadLe32(&head[kDataOffset]);
        if (offset != 0) h.DataStart = kDataOffset + std::uint64_t{offset};
    }
    if (head.size() < std::min<std::uint64_t>(h.DataStart, kFieldsEnd)) throw EFormatError(VgmHeaderCutText(fileName));
    // A field at or past the data start is not a header field.
    const auto field32 = [&](std::size_t at) { return at + 4 <= h.DataStart ? ReadLe32(&head[at]) : 0u; };
    const auto field8 = [&](std::size_t at) { return at < h.DataStart ? head[at] : std::uint8_t{0}; };
    if (const std::uint32_t gd3 = field32(kGd3Offset); gd3 != 0) h.Gd3Start = kGd3Offset + std::uint64_t{gd3};
    if (const std::uint32_t loop = field32(kLoopOffset); loop != 0) h.LoopStart = kLoopOffset + std::uint64_t{loop};
    for (const TChipRow& chip : ChipTable()) {
        if (h.Version >= chip.ClockVersion) h.ClockField(chip.Id) = field32(chip.ClockOffset) & kClockMask;
    }
    // Before 1.10 the YM2413's clock is the YM2151's, unless the data says otherwise.
    if (h.Version < 0x110) {
        h.Ym2151Clock = field32(kYm2413Clock) & kClockMask;
        h.ClockField(TChipId::Ym2413) = 0;
    }
    if (h.Version >= 0x151) {
        h.AyType = field8(kAy8910Type);
        h.AyFlags = field8(kAy8910Flags);
    }
    for (std::size_t at = 0; at < h.Bytes.size() && at < head.size() && at < h.DataStart; ++at) h.Bytes[at] = head[at];
    return h;
}

std::vector<std::pair<std::uint8_t, std::string>> Gd3MetaEvents(std::span<const std::uint8_t> tag) {
    std::vector<std::pair<std::uint8_t, std::string>> events;
    if (tag.size() < kGd3HeaderSize || !std::equal(kGd3Magic.begin(), kGd3Magic.end(), tag.begin())) return events;
    const std::uint32_t length = ReadLe32(&tag[8]);
    if (length > tag.size() - kGd3HeaderSize) return events;  // cut short
    // Track, game, system, author: English then Japanese; then date, ripper, notes.
    const std::vector<std::string> s = Utf16Strings(tag.subspan(kGd3HeaderSize, length), 11);
    const auto either = [&](std::size_t english) { return !s[english].empty() ? s[english] : s[english + 1]; };
    constexpr std::uint8_t kTrackName = 0x03, kText = 0x01;
    events.emplace_back(kTrackName, either(0));
    for (const std::string& text : {either(2), either(4), either(6), s[8]}) {
        if (!text.empty()) events.emplace_back(kText, text);
    }
    return events;
}

std::string VgmHeaderCutText(const std::string& fileName) {
    return "ファイル " + fileName + " の VGM ヘッダーが途中で切れています";
}

std::string VgmDataOutsideText(const std::string& fileName) {
    return "ファイル " + fileName + " の VGM データ位置がファイルの外にあります";
}

std::string VgmNoChipText(const std::string& fileName) {
    return "ファイル " + fileName + " には変換できる音源 (YM2151, YM2612, YM2608, YM2203, YM2610, YM2413, YM3526, YM3812, Y8950, YMF262, AY-3-8910, SN76489, NES APU, Game Boy, HuC6280, K051649) がありません";
}

std::string VgmUnplayedChipsText(const std::string& chips) {
    return "同じ種類の音源が先にあるため " + chips + " は変換しません";
}

TVgmReader::TVgmReader(TByteSource& source, std::string fileName, std::span<std::uint8_t> buffer)
    : source_(source), fileName_(std::move(fileName)), buffer_(buffer.data()) {
    if (buffer.size() < kBufferSize) throw Exception("the VGM reader's buffer is too small");
}

TVgmReader::TVgmReader(TByteSource& source, std::string fileName)
    : source_(source), fileName_(std::move(fileName)), ownBuffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)),
      buffer_(ownBuffer_.get()) {}

void TVgmReader::Open() {
    source_.Rewind();
    std::array<std::uint8_t, 0x100> head{};
    const std::size_t got = source_.Read(head.data(), head.size());
    header_ = ParseVgmHeader({head.data(), got}, fileName_);
    if (header_.DataStart > got && Skip(source_, header_.DataStart - got) < header_.DataStart - got) {
        throw EFormatError(VgmDataOutsideText(fileName_));
    }
    const TChipClocks clocks = header_.Clocks();
    if (std::all_of(clocks.begin(), clocks.end(), [](std::uint32_t clock) { return clock == 0; })) {
        throw EFormatError(VgmNoChipText(fileName_));
    }
    tag_.clear();
    dataEnd_ = kNoEnd;
    if (header_.Gd3Start != 0) {
        source_.Rewind();
        if (Skip(source_, header_.Gd3Start) == header_.Gd3Start) {
            std::vector<std::uint8_t> tag(kGd3HeaderSize);
            tag.resize(source_.Read(tag.data(), tag.size()));
            if (tag.size() == kGd3HeaderSize) {
                // The strings as far as they are there: the length is not trusted with memory.
                const std::size_t length = std::min<std::size_t>(ReadLe32(&tag[8]), kLongestTag);
                for (std::size_t piece = 4096; tag.size() < kGd3HeaderSize + length; piece *= 2) {
                    const std::size_t have = tag.size();
                    const std::size_t want = std::min(piece, kGd3HeaderSize + length - have);
                    tag.resize(have + want);
                    const std::size_t got = source_.Read(tag.data() + have, want);
                    tag.resize(have + got);
                    if (got < want) break;
                }
            }
            tag_ = Gd3MetaEvents(tag);
            // The commands end where a tag after them begins.
            const bool isTag = tag.size() >= kGd3Magic.size() && std::equal(kGd3Magic.begin(), kGd3Magic.end(), tag.begin());
            if (isTag && header_.Gd3Start >= header_.DataStart) dataEnd_ = header_.Gd3Start;
        }
    }
    // Up to version 1.01 the YM2413's clock serves the YM2151, the YM2612 or the YM2413:
    // the YM2151 unless the data writes one of the others alone.
    if (header_.Version <= 0x101 && header_.Ym2151Clock != 0) {
        if (const TChipId served = OldClockChip(); served != TChipId::Ym2151) {
            header_.ClockField(served) = header_.Ym2151Clock;
            header_.Ym2151Clock = 0;
        }
    }
}

bool TVgmReader::SkipDataBlock(const std::uint8_t* c) {
    const std::uint64_t size = ReadLe32(c + 3) & 0x7FFFFFFFu;
    const std::size_t inBuffer = static_cast<std::size_t>(std::min<std::uint64_t>(size, held_ - at_));
    at_ += inBuffer;
    const std::uint64_t rest = size - inBuffer;
    if (rest == 0) return true;
    const std::uint64_t room = dataEnd_ == kNoEnd ? rest : std::min(rest, dataEnd_ - (base_ + held_));
    const std::uint64_t skipped = Skip(source_, room);
    base_ += held_ + skipped;
    at_ = held_ = 0;
    return skipped == rest;
}

TChipId TVgmReader::OldClockChip() {
    SeekTo(header_.DataStart);
    bool ym2612 = false, ym2413 = false;
    for (;;) {
        if (held_ - at_ < kLongestCommand) Refill();
        if (at_ == held_) break;
        const std::uint8_t* c = buffer_ + at_;
        const std::uint8_t length = CommandLength(c[0]);
        const TCommand& t = kVgmCommands[c[0]];
        if (length == 0 || held_ - at_ < length || t.Shape == TCommandShape::End) break;
        at_ += length;
        if (t.Shape == TCommandShape::RegData && t.Instance == 0) {
            if (t.Chip == TChipId::Ym2151) return TChipId::Ym2151;
            if (t.Chip == TChipId::Ym2612) ym2612 = true;
            if (t.Chip == TChipId::Ym2413) ym2413 = true;
        }
        if (t.Shape == TCommandShape::DataBlock && (c[1] != 0x66 || !SkipDataBlock(c))) break;
    }
    return ym2612 == ym2413 ? TChipId::Ym2151 : ym2612 ? TChipId::Ym2612 : TChipId::Ym2413;
}

void TVgmReader::SeekTo(std::uint64_t offset) {
    source_.Rewind();
    const std::uint64_t skipped = Skip(source_, offset);
    base_ = skipped;
    at_ = held_ = 0;
    ended_ = skipped < offset || offset >= dataEnd_;
}

void TVgmReader::Refill() {
    if (ended_) return;
    std::copy(buffer_ + at_, buffer_ + held_, buffer_);
    base_ += at_;
    held_ -= at_;
    at_ = 0;
    std::size_t want = kBlockSize;
    if (dataEnd_ != kNoEnd) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, dataEnd_ - (base_ + held_)));
    const std::size_t got = source_.Read(buffer_ + held_, want);
    held_ += got;
    ended_ = got < want || (dataEnd_ != kNoEnd && base_ + held_ >= dataEnd_);
}

namespace {

// The chip a stream writes, by the chip type of its setup (0x90; bit 7, the second chip,
// masked off): the types follow the order of the header's clock fields.
TChipId StreamChip(std::uint8_t type) {
    switch (type) {
        case 0x02: return TChipId::Ym2612;
        case 0x13: return TChipId::GameBoy;
        case 0x14: return TChipId::NesApu;
        case 0x1B: return TChipId::HuC6280;
        default: return TChipId::None;
    }
}

constexpr std::uint8_t kFirstCompressedType = 0x40, kDecompressionTable = 0x7F;

}  // namespace

void TVgmReader::AddBlock(const std::uint8_t* c, std::uint64_t offset) {
    if (offset < lastBlock_) return;  // read again by a loop
    lastBlock_ = offset + 1;
    const std::uint8_t type = c[2];
    if (type >= kDecompressionTable) return;
    std::uint64_t size = ReadLe32(c + 3) & 0x7FFFFFFFu;
    if (type >= kFirstCompressedType) {
        // A compressed block: its compression type, then the size it decompresses to.
        constexpr std::size_t kCompressedHeader = 5;
        if (size < kCompressedHeader || held_ - at_ < kCompressedHeader) return;
        size = ReadLe32(buffer_ + at_ + 1);
    }
    TBank& bank = banks_[type & (kBanks - 1)];
    if (bank.Starts.size() < kNamedBlocks) bank.Starts.push_back(bank.Size);
    bank.Size += size;
}

std::uint64_t TVgmReader::BytesToBlockEnd(std::uint8_t bank, std::uint64_t offset) const {
    const TBank& b = banks_[bank & (kBanks - 1)];
    if (offset >= b.Size) return 0;
    const auto next = std::upper_bound(b.Starts.begin(), b.Starts.end(), offset);
    return (next == b.Starts.end() ? b.Size : *next) - offset;
}

bool TVgmReader::SampleFact(const std::uint8_t* c, TChipId& chip, std::uint8_t& instance, TSampleEvent& event) {
    using K = TSampleEvent::TKind;
    if (c[0] == 0xE0) {
        const std::uint32_t offset = ReadLe32(c + 1);
        chip = TChipId::Ym2612;
        instance = 0;
        event = {K::Seek, 0x00, 0, 0x2A, offset, BytesToBlockEnd(0x00, offset)};
        return true;
    }
    TStream& s = streams_[c[1]];
    switch (c[0]) {
        case 0x90:
            s.Chip = StreamChip(c[2] & 0x7F);
            s.Instance = static_cast<std::uint8_t>(c[2] >> 7);
            s.Port = c[3];
            s.Reg = c[4];
            return false;
        case 0x91:
            s.Bank = static_cast<std::uint8_t>(c[2] & (kBanks - 1));
            s.Step = c[3];
            s.Base = c[4];
            return false;
        case 0x92: s.Rate = ReadLe32(c + 2); return false;
        case 0x93: {
            // Start at an offset (0xFFFFFFFF: where it is, the last start's sample), for a
            // length of writes (1), milliseconds (2), to the end of the bank (3), or as
            // before (0).
            const std::uint32_t at = ReadLe32(c + 2);
            const std::uint32_t length = ReadLe32(c + 7);
            const std::uint8_t counts = bitfield(c[6], 0, 4);
            const std::uint64_t step = std::max<std::uint8_t>(1, s.Step);
            if (at != 0xFFFFFFFFu) s.Offset = std::uint64_t{at} + s.Base;
            if (counts == 1) {
                s.Bytes = length * step;
            } else if (counts == 2) {
                s.Bytes = std::uint64_t{length} * s.Rate / 1000 * step;
            } else if (counts == 3) {
                s.Bytes = ~std::uint64_t{0};
            } else if (counts != 0 || at != 0xFFFFFFFFu) {
                s.Bytes = BytesToBlockEnd(s.Bank, s.Offset);
            }
            const std::uint64_t size = banks_[s.Bank].Size;  // a length past the bank's end plays to it
            s.Bytes = std::min(s.Bytes, s.Offset < size ? size - s.Offset : 0);
            break;
        }
        case 0x95: {
            const std::uint16_t block = ReadLe16(c + 2);
            const TBank& bank = banks_[s.Bank];
            if (block >= bank.Starts.size()) return false;
            s.Offset = bank.Starts[block];
            s.Bytes = (block + 1u < bank.Starts.size() ? bank.Starts[block + 1u] : bank.Size) - s.Offset;
            break;
        }
        default: return false;  // 0x94: a stop
    }
    if (s.Chip == TChipId::None) return false;
    chip = s.Chip;
    instance = s.Instance;
    event = {K::Start, s.Bank, s.Port, s.Reg, s.Offset, s.Bytes};
    return true;
}

void TVgmReader::Notice(Stop why, std::uint64_t offset, std::uint8_t command) {
    const char* reason = "";
    switch (why) {
        case Stop::Unknown: reason = "長さの分からないコマンド"; break;
        case Stop::Cut: reason = "途中で切れたコマンド"; break;
        case Stop::BlockPastEnd: reason = "ファイルの終わりを越えるデータブロック"; break;
    }
    notice_ = "位置 " + Hex(offset, 8) + " の" + reason + " " + Hex(command, 2) + " で変換を終えました";
}

}  // namespace regmidi
