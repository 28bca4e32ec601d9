#include "engine/VgmReader.h"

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
constexpr std::size_t kSn76489Clock = 0x0C;
constexpr std::size_t kYm2413Clock = 0x10;
constexpr std::size_t kGd3Offset = 0x14;
constexpr std::size_t kTotalSamples = 0x18;
constexpr std::size_t kLoopOffset = 0x1C;
constexpr std::size_t kYm2612Clock = 0x2C;
constexpr std::size_t kYm2151Clock = 0x30;
constexpr std::size_t kDataOffset = 0x34;
constexpr std::size_t kYm2203Clock = 0x44;
constexpr std::size_t kYm2608Clock = 0x48;
constexpr std::size_t kAy8910Clock = 0x74;
constexpr std::size_t kAy8910Type = 0x78;
constexpr std::size_t kAy8910Flags = 0x79;
constexpr std::size_t kShortestHeader = 0x40;  // the header of every version before 1.50
constexpr std::size_t kFieldsEnd = 0x80;       // the fields read here end before this
constexpr std::uint32_t kClockMask = 0x3FFFFFFF;  // bit 30: two chips, bit 31: variant

constexpr std::size_t kGd3HeaderSize = 12;      // "Gd3 ", version, length of the strings
constexpr std::size_t kLongestTag = 1 << 20;    // bytes of strings read at most

constexpr std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

constinit const std::array<std::uint8_t, 256> kCommandLengths = [] {
    std::array<std::uint8_t, 256> t{};
    auto set = [&t](int first, int last, std::uint8_t length) {
        for (int c = first; c <= last; ++c) t[static_cast<std::size_t>(c)] = length;
    };
    set(0x30, 0x3F, 2);
    set(0x40, 0x4E, 3);
    set(0x4F, 0x50, 2);
    set(0x51, 0x5F, 3);  // 0x54: YM2151
    set(0x61, 0x61, 3);
    set(0x62, 0x63, 1);
    set(0x66, 0x66, 1);
    set(0x67, 0x67, 7);  // and the block's size in bytes
    set(0x68, 0x68, 12);
    set(0x70, 0x8F, 1);
    set(0x90, 0x91, 5);
    set(0x92, 0x92, 6);
    set(0x93, 0x93, 11);
    set(0x94, 0x94, 2);
    set(0x95, 0x95, 5);
    set(0xA0, 0xBF, 3);  // 0xA0: AY8910
    set(0xC0, 0xDF, 4);
    set(0xE0, 0xFF, 5);
    return t;
}();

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

std::int64_t TVgmHeader::FmPitchBase() const {
    constexpr std::uint64_t kPitchAt4MHz = 194454;  // 1/10000 Hz, key code 0
    constexpr std::uint64_t kReferenceClock = 4000000;  // Hz
    return static_cast<std::int64_t>((kPitchAt4MHz * Ym2151Clock + kReferenceClock / 2) / kReferenceClock);
}

std::int32_t TVgmHeader::PsgClock() const {
    const bool ym2149Family = AyType >= 0x10 && AyType <= 0x13;
    const bool divided = ym2149Family && (AyFlags & 0x10) != 0;
    return static_cast<std::int32_t>(divided ? Ay8910Clock : 2 * std::int64_t{Ay8910Clock});
}

TVgmHeader ParseVgmHeader(std::span<const std::uint8_t> head, const std::string& fileName) {
    const auto cut = [&](std::uint64_t headerSize) {
        return EFormatError(WithCause(VgmHeaderCutText(fileName), Text(TMsg::VgmHeaderCutDetail,
                                                                       {std::to_string(headerSize), std::to_string(head.size())})));
    };
    if (head.size() < kShortestHeader || !IsVgm(head)) throw cut(kShortestHeader);
    TVgmHeader h;
    h.Version = LittleEndian32(&head[kVersion]);
    h.DataStart = 0x40;
    if (h.Version >= 0x150) {
        const std::uint32_t offset = LittleEndian32(&head[kDataOffset]);
        if (offset != 0) h.DataStart = kDataOffset + std::uint64_t{offset};
    }
    if (head.size() < std::min<std::uint64_t>(h.DataStart, kFieldsEnd)) throw cut(std::min<std::uint64_t>(h.DataStart, kFieldsEnd));
    // A field at or past the data start is not a header field.
    const auto field32 = [&](std::size_t at) { return at + 4 <= h.DataStart ? LittleEndian32(&head[at]) : 0u; };
    const auto field8 = [&](std::size_t at) { return at < h.DataStart ? head[at] : std::uint8_t{0}; };
    if (const std::uint32_t gd3 = field32(kGd3Offset); gd3 != 0) h.Gd3Start = kGd3Offset + std::uint64_t{gd3};
    if (const std::uint32_t loop = field32(kLoopOffset); loop != 0) h.LoopStart = kLoopOffset + std::uint64_t{loop};
    if (const std::uint32_t eof = field32(kEofOffset); eof != 0) h.FileEnd = kEofOffset + std::uint64_t{eof};
    h.TotalSamples = field32(kTotalSamples);
    h.Ym2151Clock = (h.Version >= 0x110 ? field32(kYm2151Clock) : field32(kYm2413Clock)) & kClockMask;
    h.Sn76489Clock = field32(kSn76489Clock) & kClockMask;
    if (h.Version >= 0x110) h.Ym2612Clock = field32(kYm2612Clock) & kClockMask;
    if (h.Version >= 0x151) {
        h.Ay8910Clock = field32(kAy8910Clock) & kClockMask;
        h.AyType = field8(kAy8910Type);
        h.AyFlags = field8(kAy8910Flags);
        h.Ym2203Clock = field32(kYm2203Clock) & kClockMask;
        h.Ym2608Clock = field32(kYm2608Clock) & kClockMask;
    }
    return h;
}

TVgmChips TVgmHeader::Chips() const {
    TVgmChips c;
    if (Ym2151Clock != 0) {
        c.Fm = TVgmFm::Ym2151;
    } else if (Ym2612Clock != 0) {
        c.Fm = TVgmFm::Ym2612;
    } else if (Ym2608Clock != 0) {
        c.Fm = TVgmFm::Ym2608;
    } else if (Ym2203Clock != 0) {
        c.Fm = TVgmFm::Ym2203;
    }
    if (Ay8910Clock != 0) {
        c.Psg = TVgmPsg::Ay8910;
    } else if (Ym2608Clock != 0) {
        c.Psg = TVgmPsg::Ym2608;
    } else if (Ym2203Clock != 0) {
        c.Psg = TVgmPsg::Ym2203;
    } else if (Sn76489Clock != 0) {
        c.Psg = TVgmPsg::Sn76489;
    }
    return c;
}

std::int32_t TVgmHeader::PlayedPsgClock() const {
    switch (Chips().Psg) {
        case TVgmPsg::Ay8910: return PsgClock();
        case TVgmPsg::Ym2608: return TOpnTranslator::SsgPsgClock(TOpnChip::Ym2608, Ym2608Clock);
        case TVgmPsg::Ym2203: return TOpnTranslator::SsgPsgClock(TOpnChip::Ym2203, Ym2203Clock);
        case TVgmPsg::Sn76489: return static_cast<std::int32_t>(Sn76489Clock);
        case TVgmPsg::None: break;
    }
    return 0;
}

std::string TVgmHeader::UnplayedChips() const {
    const TVgmChips c = Chips();
    std::string names;
    const auto add = [&names](const char* name) {
        if (!names.empty()) names += ", ";
        names += name;
    };
    // A chip of both kinds, by the parts of it that do not play.
    const auto addOpn = [&](std::uint32_t clock, const char* name, TVgmFm fm, TVgmPsg psg) {
        if (clock == 0) return;
        const bool fmDropped = c.Fm != fm, ssgDropped = c.Psg != psg;
        if (fmDropped && ssgDropped) {
            add(name);
        } else if (fmDropped || ssgDropped) {
            add((std::string(name) + (fmDropped ? " FM" : " SSG")).c_str());
        }
    };
    if (Ym2151Clock != 0 && c.Fm != TVgmFm::Ym2151) add("YM2151");
    if (Ym2612Clock != 0 && c.Fm != TVgmFm::Ym2612) add("YM2612");
    addOpn(Ym2608Clock, "YM2608", TVgmFm::Ym2608, TVgmPsg::Ym2608);
    addOpn(Ym2203Clock, "YM2203", TVgmFm::Ym2203, TVgmPsg::Ym2203);
    if (Ay8910Clock != 0 && c.Psg != TVgmPsg::Ay8910) add("AY8910");
    if (Sn76489Clock != 0 && c.Psg != TVgmPsg::Sn76489) add("SN76489");
    return names;
}

std::vector<std::pair<std::uint8_t, std::string>> Gd3MetaEvents(std::span<const std::uint8_t> tag) {
    std::vector<std::pair<std::uint8_t, std::string>> events;
    if (tag.size() < kGd3HeaderSize || !std::equal(kGd3Magic.begin(), kGd3Magic.end(), tag.begin())) return events;
    const std::uint32_t length = LittleEndian32(&tag[8]);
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

std::string VgmHeaderCutText(const std::string& fileName) { return Text(TMsg::VgmHeaderCut, {fileName}); }

std::string VgmDataOutsideText(const std::string& fileName) { return Text(TMsg::VgmDataOutside, {fileName}); }

std::string VgmNoChipText(const std::string& fileName) { return Text(TMsg::VgmNoChip, {fileName, ChipList()}); }

std::string VgmUnplayedChipsText(const std::string& chips) { return Text(TMsg::VgmUnplayedChips, {chips}); }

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
    if (header_.DataStart > got) {
        const std::uint64_t size = got + Skip(source_, header_.DataStart - got);
        if (size < header_.DataStart) {
            throw EFormatError(WithCause(VgmDataOutsideText(fileName_),
                                         Text(TMsg::VgmDataOutsideDetail, {Hex(header_.DataStart, 8), std::to_string(size)})));
        }
    }
    if (header_.Chips() == TVgmChips{}) throw EFormatError(VgmNoChipText(fileName_));
    tag_.clear();
    dataEnd_ = kNoEnd;
    fileSize_ = kNoEnd;
    if (header_.Gd3Start != 0) {
        source_.Rewind();
        if (const std::uint64_t before = Skip(source_, header_.Gd3Start); before < header_.Gd3Start) {
            fileSize_ = before;
        } else {
            std::vector<std::uint8_t> tag(kGd3HeaderSize);
            tag.resize(source_.Read(tag.data(), tag.size()));
            if (tag.size() == kGd3HeaderSize) {
                // The strings as far as they are there: the length is not trusted with memory.
                const std::size_t length = std::min<std::size_t>(LittleEndian32(&tag[8]), kLongestTag);
                for (std::size_t piece = 4096; tag.size() < kGd3HeaderSize + length; piece *= 2) {
                    const std::size_t have = tag.size();
                    const std::size_t want = std::min(piece, kGd3HeaderSize + length - have);
                    tag.resize(have + want);
                    const std::size_t got = source_.Read(tag.data() + have, want);
                    tag.resize(have + got);
                    if (got < want) break;
                }
            }
            if (tag.size() < kGd3HeaderSize) fileSize_ = header_.Gd3Start + tag.size();
            tag_ = Gd3MetaEvents(tag);
            // The commands end where a tag after them begins.
            const bool isTag = tag.size() >= kGd3Magic.size() && std::equal(kGd3Magic.begin(), kGd3Magic.end(), tag.begin());
            if (isTag && header_.Gd3Start >= header_.DataStart) dataEnd_ = header_.Gd3Start;
        }
    }
    // Up to version 1.01 the YM2413's clock serves the YM2151 or the YM2612: the YM2151
    // unless the data writes only the other.
    if (header_.Version <= 0x101 && header_.Ym2151Clock != 0 && WritesYm2612Only()) {
        header_.Ym2612Clock = header_.Ym2151Clock;
        header_.Ym2151Clock = 0;
    }
    chips_ = header_.Chips();
    const std::string unplayed = header_.UnplayedChips();
    chipNotice_ = unplayed.empty() ? std::string() : VgmUnplayedChipsText(unplayed);
}

bool TVgmReader::SkipDataBlock(const std::uint8_t* c) {
    const std::uint64_t size = (c[3] | c[4] << 8 | c[5] << 16 | std::uint32_t{c[6]} << 24) & 0x7FFFFFFFu;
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

bool TVgmReader::WritesYm2612Only() {
    SeekTo(header_.DataStart);
    bool ym2612 = false;
    for (;;) {
        if (held_ - at_ < kLongestCommand) Refill();
        if (at_ == held_) break;
        const std::uint8_t* c = buffer_ + at_;
        const std::uint8_t length = CommandLength(c[0]);
        if (length == 0 || held_ - at_ < length || c[0] == 0x66) break;
        at_ += length;
        if (c[0] == 0x54) return false;
        if (c[0] == 0x52 || c[0] == 0x53) ym2612 = true;
        if (c[0] == 0x67 && (c[1] != 0x66 || !SkipDataBlock(c))) break;
    }
    return ym2612;
}

void TVgmReader::SeekTo(std::uint64_t offset) {
    source_.Rewind();
    const std::uint64_t skipped = Skip(source_, offset);
    base_ = skipped;
    at_ = held_ = 0;
    if (skipped < offset) fileSize_ = skipped;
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
    if (got < want) fileSize_ = base_ + held_;
    ended_ = got < want || (dataEnd_ != kNoEnd && base_ + held_ >= dataEnd_);
}

void TVgmReader::Notice(Stop why, std::uint64_t offset, std::uint8_t command) {
    TMsg reason = TMsg::VgmStopUnknown;
    switch (why) {
        case Stop::Unknown: reason = TMsg::VgmStopUnknown; break;
        case Stop::Cut: reason = TMsg::VgmStopCut; break;
        case Stop::BlockPastEnd: reason = TMsg::VgmStopBlock; break;
    }
    notice_ = Text(TMsg::VgmStopped, {Hex(offset, 8), Text(reason), Hex(command, 2)});
}

void TVgmReader::NoticeShortFile(std::uint64_t samples) {
    const auto add = [this](const std::string& text) { notice_ += (notice_.empty() ? "" : " / ") + text; };
    if (header_.FileEnd != 0 && fileSize_ < header_.FileEnd) {
        add(Text(TMsg::VgmEndsEarly, {std::to_string(header_.FileEnd), std::to_string(fileSize_)}));
    }
    if (samples < header_.TotalSamples) {
        add(Text(TMsg::VgmFewerSamples, {std::to_string(header_.TotalSamples), std::to_string(samples)}));
    }
}

}  // namespace regmidi
