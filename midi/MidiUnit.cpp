#include "midi/MidiUnit.h"

#include <algorithm>

#include "platform/BigEndian.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

// Header chunk: "MThd", length 6, format, track count, division (all big-endian).
constexpr std::size_t kHeaderLengthOffset = 4;
constexpr std::size_t kFormatOffset = 8;
constexpr std::size_t kTrackCountOffset = 10;
constexpr std::size_t kDivisionOffset = 12;
constexpr std::size_t kHeaderSize = 14;
// Track chunk header: "MTrk", track length (big-endian).
constexpr std::size_t kTrackLengthOffset = 4;
constexpr std::size_t kTrackHeaderSize = 8;

constexpr std::uint32_t kVariableLengthMax = 0x0FFFFFFF;  // largest four-byte quantity
constexpr std::uint32_t kTempoMax = 0xFFFFFF;             // microseconds per quarter, 3 bytes
constexpr std::array<std::uint8_t, 3> kEndOfTrack{0xFF, 0x2F, 0x00};

}  // namespace

int VariableLengthSize(std::uint32_t value) {
    value = std::min(value, kVariableLengthMax);
    if (value < 0x80) return 1;
    if (value < 0x4000) return 2;
    if (value < 0x200000) return 3;
    return 4;
}

std::uint8_t* PutVariableLength(std::uint8_t* out, std::uint32_t value) {
    value = std::min(value, kVariableLengthMax);
    // Seven bits a byte, most significant group first, bit 7 set on all but the last.
    for (int group = VariableLengthSize(value) - 1; group > 0; --group) {
        *out++ = static_cast<std::uint8_t>(0x80 | ((value >> (7 * group)) & 0x7F));
    }
    *out++ = static_cast<std::uint8_t>(value & 0x7F);
    return out;
}

void AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t* end = PutVariableLength(bytes.data(), value);
    out.insert(out.end(), bytes.data(), end);
}

TMidiFormat::TMidiFormat() {
    const std::array<std::uint8_t, 4> magic{'M', 'T', 'h', 'd'};
    std::copy(magic.begin(), magic.end(), headerChunk_.begin());
    PutBigEndian32(headerChunk_.data() + kHeaderLengthOffset, 6);
    PutBigEndian16(headerChunk_.data() + kFormatOffset, 0);
    PutBigEndian16(headerChunk_.data() + kTrackCountOffset, 1);
    SetDivision(480);
}

void TMidiFormat::ClearEvents() {
    ahead_.reset();
    aheadBytes_ = 0;
    prepared_.reset();
    aheadPrepared_ = false;
    lead_.clear();
    // One block is kept for the next conversion instead of being made anew.
    if (!chunks_.empty() && !spare_) spare_ = std::move(chunks_.front().bytes);
    chunks_.clear();
    cursor_ = limit_ = nullptr;
    bodySize_ = 0;
    lastTime_ = 0;
    clampedDeltas_.clear();
    inOrder_ = true;
    events_.clear();
    eventCount_ = 0;
    endOfTrackTime_ = 0;
}

std::uint16_t TMidiFormat::Division() const { return BigEndian16(headerChunk_.data() + kDivisionOffset); }

void TMidiFormat::SetDivision(std::uint16_t division) { PutBigEndian16(headerChunk_.data() + kDivisionOffset, division); }

void TMidiFormat::CloseChunk() {
    if (chunks_.empty()) return;
    Chunk& last = chunks_.back();
    bodySize_ += static_cast<std::size_t>(cursor_ - last.bytes.get()) - last.used;
    last.used = static_cast<std::size_t>(cursor_ - last.bytes.get());
}

void TMidiFormat::NewChunk() {
    CloseChunk();
    if (ahead_ && ahead_->Writable() && !chunks_.empty()) {
        // The full block goes into the file begun ahead and is filled again.
        Chunk& last = chunks_.back();
        ahead_->Append({last.bytes.get(), last.used});
        aheadBytes_ += last.used;
        last.used = 0;
        cursor_ = last.bytes.get();
        limit_ = cursor_ + kChunkSize;
        return;
    }
    chunks_.push_back({spare_ ? std::move(spare_) : std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize), 0});
    cursor_ = chunks_.back().bytes.get();
    limit_ = cursor_ + kChunkSize;
}

// The message comes as separate bytes and is stored byte by byte: a message built in
// memory and copied out whole would be read back before its bytes had settled.
template <typename... Byte>
void TMidiFormat::Add(std::uint32_t time, Byte... message) {
    constexpr std::size_t N = sizeof...(Byte);
    static_assert(N <= sizeof(TMidiEvent::Data));
    if (inOrder_ && time >= lastTime_) {
        // In time order: straight into the track as delta time and message.
        if (static_cast<std::size_t>(limit_ - cursor_) < kMaxEncodedEvent) NewChunk();
        const std::uint32_t delta = time - lastTime_;
        if (delta > kVariableLengthMax) clampedDeltas_.push_back({eventCount_, delta});
        std::uint8_t* p = PutVariableLength(cursor_, delta);
        ((*p++ = static_cast<std::uint8_t>(message)), ...);
        cursor_ = p;
        lastTime_ = time;
        ++eventCount_;
        return;
    }
    if (inOrder_) Unpack();
    ++eventCount_;
    TMidiEvent& e = events_.emplace_back();
    e.Time = time;
    std::size_t i = 0;
    ((e.Data[i++] = static_cast<std::uint8_t>(message)), ...);
    e.DataLength = static_cast<std::uint8_t>(N);
}

void TMidiFormat::AddThreeBytes(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Add(time, status, data1, data2);
}

namespace {

// The length of a message from its first bytes, for the messages this list makes.
std::size_t MessageLength(const std::uint8_t* m) {
    if (m[0] == 0xFF) return 3u + m[2];          // meta event: FF type length data
    if (m[0] == 0xF0) return 2u + m[1];          // system exclusive: F0 length data
    if ((m[0] & 0xE0) == 0xC0) return 2;         // program change, channel pressure
    return 3;
}

}  // namespace

void TMidiFormat::Unpack() {
    CloseChunk();
    events_.clear();
    events_.reserve(static_cast<std::size_t>(eventCount_));
    std::uint32_t time = 0;  // ticks
    std::size_t clamped = 0;
    const std::vector<std::uint8_t> early = ReadAhead();
    std::vector<std::span<const std::uint8_t>> blocks{early};
    for (const Chunk& chunk : chunks_) blocks.emplace_back(chunk.bytes.get(), chunk.used);
    for (const auto& block : blocks) {
        const std::uint8_t* p = block.data();
        const std::uint8_t* end = p + block.size();
        while (p < end) {
            std::uint32_t delta = 0;
            do {
                delta = delta << 7 | (*p & 0x7F);
            } while (*p++ & 0x80);
            const auto index = static_cast<std::int64_t>(events_.size());
            if (clamped < clampedDeltas_.size() && clampedDeltas_[clamped].first == index) {
                delta = clampedDeltas_[clamped++].second;
            }
            time += delta;
            TMidiEvent& e = events_.emplace_back();
            e.Time = time;
            e.DataLength = static_cast<std::uint8_t>(MessageLength(p));
            std::copy_n(p, e.DataLength, e.Data.begin());
            p += e.DataLength;
        }
    }
    chunks_.clear();
    cursor_ = limit_ = nullptr;
    bodySize_ = 0;
    clampedDeltas_.clear();
    inOrder_ = false;
    // The entries are sorted when the file is made; the file begun ahead is of no use.
    ahead_.reset();
    aheadBytes_ = 0;
}

std::vector<std::uint8_t> TMidiFormat::ReadAhead() const {
    std::vector<std::uint8_t> bytes(aheadBytes_);
    if (aheadBytes_ != 0) ahead_->ReadAt(kAheadStart + lead_.size(), bytes);
    return bytes;
}

void TMidiFormat::WriteAheadTo(const std::string& fileName) {
    // Blocks already in a file begun before move into the new one.
    const std::vector<std::uint8_t> early = ReadAhead();
    auto file = std::make_unique<TSafeFile>(fileName);
    const std::array<std::uint8_t, kAheadStart> room{};  // the chunk headers, written last
    file->Append(room);
    file->Append(lead_);
    file->Append(early);
    ahead_ = std::move(file);
    if (!inOrder_ || chunks_.empty()) return;
    // Every block but the one being filled goes into the file at once.
    CloseChunk();
    for (std::size_t i = 0; i + 1 < chunks_.size(); ++i) {
        ahead_->Append({chunks_[i].bytes.get(), chunks_[i].used});
        aheadBytes_ += chunks_[i].used;
    }
    chunks_.erase(chunks_.begin(), chunks_.end() - 1);
}

void TMidiFormat::StopWritingAhead() noexcept {
    if (ahead_) ahead_->Discard();
    if (prepared_) prepared_->Discard();
    aheadPrepared_ = false;
}

namespace {
std::uint8_t Status(std::uint8_t kind, std::uint8_t channel) {
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}
}  // namespace

void TMidiFormat::AddProgramChange(std::uint32_t time, std::uint8_t channel, std::uint8_t program) {
    Add(time, Status(0xC0, channel), program);
}

void TMidiFormat::AddVolume(std::uint32_t time, std::uint8_t channel, std::uint8_t value) {
    Add(time, Status(0xB0, channel), 7, value);
}

void TMidiFormat::AddMonoMode(std::uint32_t time, std::uint8_t channel) {
    Add(time, Status(0xB0, channel), 126, 0);
}

void TMidiFormat::AddPitchBend(std::uint32_t time, std::uint8_t channel, std::uint8_t lsb) {
    Add(time, Status(0xE0, channel), static_cast<std::uint8_t>(lsb & 0x7F), 0x40);
}

void TMidiFormat::AddPitchBendRange(std::uint32_t time, std::uint8_t channel, std::uint8_t range) {
    const std::uint8_t status = Status(0xB0, channel);
    Add(time, status, 101, 0);  // parameter number MSB
    Add(time, status, 100, 0);  // parameter number LSB
    Add(time, status, 6, range);  // data entry MSB: semitones
    Add(time, status, 38, 0);   // data entry LSB: cents
}

void TMidiFormat::AddTempo(std::uint32_t time, std::uint32_t bpm) {
    if (bpm == 0) throw Exception("tempo of 0 quarter notes per minute");
    const std::uint32_t q = std::min<std::uint32_t>(60000000u / bpm, kTempoMax);
    Add(time, 0xFF, 0x51, 0x03, q >> 16, q >> 8, q);
}

void TMidiFormat::AddMasterVolume(std::uint32_t time, std::uint8_t value) {
    Add(time, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, value, 0xF7);
}

void TMidiFormat::AddLeadingMeta(std::uint8_t type, const std::string& text) {
    if (ahead_) throw Exception("a leading meta event after the file was begun");
    const std::size_t length = std::min<std::size_t>(text.size(), kVariableLengthMax);
    lead_.insert(lead_.end(), {0x00, 0xFF, type});  // delta time 0
    std::array<std::uint8_t, 4> quantity{};
    lead_.insert(lead_.end(), quantity.data(), PutVariableLength(quantity.data(), static_cast<std::uint32_t>(length)));
    lead_.insert(lead_.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    ++eventCount_;
}

void TMidiFormat::AddLeadingMetasLate(const std::vector<std::pair<std::uint8_t, std::string>>& metas) {
    if (!ahead_) {
        for (const auto& [type, text] : metas) AddLeadingMeta(type, text);
        return;
    }
    // The file begun ahead holds the leading events and then the blocks: it is begun
    // again with the longer lead and the blocks moved over a piece at a time, so that a
    // long file is not held in memory whole.
    const std::uint64_t earlyAt = kAheadStart + lead_.size();
    const std::string fileName = ahead_->FileName();
    std::unique_ptr<TSafeFile> old = std::move(ahead_);
    for (const auto& [type, text] : metas) AddLeadingMeta(type, text);
    auto file = std::make_unique<TSafeFile>(fileName);
    const std::array<std::uint8_t, kAheadStart> room{};  // the chunk headers, written last
    file->Append(room);
    file->Append(lead_);
    constexpr std::uint64_t kPiece = 64 * 1024;
    const auto early = static_cast<std::uint64_t>(aheadBytes_);
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(early, kPiece)));
    for (std::uint64_t moved = 0; moved < early;) {
        const auto size = static_cast<std::size_t>(std::min(early - moved, kPiece));
        old->ReadAt(earlyAt + moved, {piece.data(), size});
        file->Append({piece.data(), size});
        moved += size;
    }
    old->Discard();
    ahead_ = std::move(file);
}

void TMidiFormat::SetEndOfTrack(std::uint32_t time) { endOfTrackTime_ = time; }

std::array<std::uint8_t, 22> TMidiFormat::ChunkHeaders(std::size_t trackLength) const {
    if (trackLength > 0xFFFFFFFFu) throw EInOutError(Text(TMsg::MidiTooLong));
    std::array<std::uint8_t, kHeaderSize + kTrackHeaderSize> headers{};
    std::copy(headerChunk_.begin(), headerChunk_.end(), headers.begin());
    const std::array<std::uint8_t, 4> trackMagic{'M', 'T', 'r', 'k'};
    std::copy(trackMagic.begin(), trackMagic.end(), headers.begin() + kHeaderSize);
    PutBigEndian32(headers.data() + kHeaderSize + kTrackLengthOffset, static_cast<std::uint32_t>(trackLength));
    return headers;
}

std::vector<std::uint8_t> TMidiFormat::SortedTrack() {
    std::stable_sort(events_.begin(), events_.end(),
                     [](const TMidiEvent& a, const TMidiEvent& b) { return a.Time < b.Time; });
    std::vector<std::uint8_t> track;
    std::uint32_t running = 0;  // ticks
    for (const TMidiEvent& e : events_) {
        AppendVariableLength(track, e.Time - running);
        running = e.Time;
        track.insert(track.end(), e.Data.begin(), e.Data.begin() + e.DataLength);
    }
    lastTime_ = running;
    return track;
}

template <typename Use>
void TMidiFormat::WithFilePieces(bool withAhead, Use use) {
    CloseChunk();
    std::vector<std::uint8_t> sorted;
    if (!inOrder_) sorted = SortedTrack();
    // The end of track closes the track even when it was set before the last event.
    const std::uint32_t endTime = std::max(endOfTrackTime_, lastTime_);
    std::array<std::uint8_t, 4 + kEndOfTrack.size()> end{};
    std::uint8_t* e = PutVariableLength(end.data(), endTime - lastTime_);
    e = std::copy(kEndOfTrack.begin(), kEndOfTrack.end(), e);
    const auto endLength = static_cast<std::size_t>(e - end.data());
    const std::size_t body = inOrder_ ? bodySize_ : sorted.size();
    const auto headers = ChunkHeaders(lead_.size() + body + endLength);

    std::vector<std::span<const std::uint8_t>> pieces{headers};
    std::vector<std::uint8_t> early;
    if (withAhead) pieces.emplace_back(lead_);
    if (inOrder_) {
        if (withAhead) {
            early = ReadAhead();
            pieces.emplace_back(early);
        }
        for (const Chunk& chunk : chunks_) pieces.emplace_back(chunk.bytes.get(), chunk.used);
    } else {
        pieces.emplace_back(sorted);
    }
    pieces.emplace_back(end.data(), endLength);
    use(pieces);
}

std::vector<std::uint8_t> TMidiFormat::Image() {
    std::vector<std::uint8_t> out;
    WithFilePieces(true, [&out](const std::vector<std::span<const std::uint8_t>>& pieces) {
        for (const auto& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

void TMidiFormat::SaveToFile(const std::string& fileName) {
    PrepareFile(fileName);
    CommitFile();
}

void TMidiFormat::PrepareFile(const std::string& fileName) {
    if (ahead_ && ahead_->Writable() && inOrder_ && fileName == ahead_->FileName()) {
        // The blocks not yet in the file begun ahead, the end of track, then the chunk
        // headers in the room left for them at its start.
        WithFilePieces(false, [this](const std::vector<std::span<const std::uint8_t>>& pieces) {
            for (std::size_t i = 1; i < pieces.size(); ++i) ahead_->Append(pieces[i]);
            ahead_->WriteAt(0, pieces[0]);
            ahead_->Prepare(true);
        });
        aheadPrepared_ = true;
        return;
    }
    auto file = std::make_unique<TSafeFile>(fileName);
    WithFilePieces(true, [&file](const std::vector<std::span<const std::uint8_t>>& pieces) {
        for (const auto& piece : pieces) file->Append(piece);
        file->Prepare();
    });
    StopWritingAhead();
    prepared_ = std::move(file);
}

void TMidiFormat::CommitFile() {
    if (aheadPrepared_) {
        ahead_->Commit(true);
        aheadPrepared_ = false;
    } else if (prepared_) {
        prepared_->Commit();
        prepared_.reset();
    } else {
        throw EInOutError("no MIDI file was prepared");
    }
}

}  // namespace regmidi
