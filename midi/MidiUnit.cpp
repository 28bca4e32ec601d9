#include "midi/MidiUnit.h"

#include <algorithm>
#include <cstring>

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

template <std::size_t N>
void PutBigEndian16(std::array<std::uint8_t, N>& out, std::size_t offset, std::uint16_t value) {
    static_assert(N >= 2);
    out.at(offset) = static_cast<std::uint8_t>(value >> 8);
    out.at(offset + 1) = static_cast<std::uint8_t>(value);
}

void PutBigEndian32(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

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
    PutBigEndian16(headerChunk_, kFormatOffset, 0);
    PutBigEndian16(headerChunk_, kTrackCountOffset, 1);
    SetDivision(480);
}

void TMidiFormat::ClearEvents() {
    events_.clear();
    endOfTrackTime_ = 0;
}

std::uint16_t TMidiFormat::Division() const {
    return static_cast<std::uint16_t>((headerChunk_[kDivisionOffset] << 8) | headerChunk_[kDivisionOffset + 1]);
}

void TMidiFormat::SetDivision(std::uint16_t division) { PutBigEndian16(headerChunk_, kDivisionOffset, division); }

void TMidiFormat::Add(std::uint32_t time, std::initializer_list<std::uint8_t> message) {
    TMidiEvent& e = events_.emplace_back();
    e.Time = time;
    std::copy(message.begin(), message.end(), e.Data.begin());
    e.DataLength = static_cast<std::uint8_t>(message.size());
}

namespace {
std::uint8_t Status(std::uint8_t kind, std::uint8_t channel) {
    return static_cast<std::uint8_t>(kind | (channel & 0x0F));
}
}  // namespace

void TMidiFormat::AddNoteOn(std::uint32_t time, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
    Add(time, {Status(0x90, channel), note, velocity});
}

void TMidiFormat::AddNoteOff(std::uint32_t time, std::uint8_t channel, std::uint8_t note) {
    Add(time, {Status(0x80, channel), note, 0x7F});
}

void TMidiFormat::AddProgramChange(std::uint32_t time, std::uint8_t channel, std::uint8_t program) {
    Add(time, {Status(0xC0, channel), program});
}

void TMidiFormat::AddVolume(std::uint32_t time, std::uint8_t channel, std::uint8_t value) {
    Add(time, {Status(0xB0, channel), 7, value});
}

void TMidiFormat::AddPan(std::uint32_t time, std::uint8_t channel, std::uint8_t value) {
    Add(time, {Status(0xB0, channel), 10, value});
}

void TMidiFormat::AddExpression(std::uint32_t time, std::uint8_t channel, std::uint8_t value) {
    Add(time, {Status(0xB0, channel), 11, value});
}

void TMidiFormat::AddMonoMode(std::uint32_t time, std::uint8_t channel) {
    Add(time, {Status(0xB0, channel), 126, 1});
}

void TMidiFormat::AddPitchBend(std::uint32_t time, std::uint8_t channel, std::uint8_t lsb) {
    Add(time, {Status(0xE0, channel), static_cast<std::uint8_t>(lsb & 0x7F), 0x40});
}

void TMidiFormat::AddPitchBendRange(std::uint32_t time, std::uint8_t channel, std::uint8_t range) {
    const std::uint8_t status = Status(0xB0, channel);
    Add(time, {status, 101, 0});  // parameter number MSB
    Add(time, {status, 100, 0});  // parameter number LSB
    Add(time, {status, 6, range});  // data entry MSB: semitones
    Add(time, {status, 38, 0});   // data entry LSB: cents
}

void TMidiFormat::AddTempo(std::uint32_t time, std::uint32_t bpm) {
    if (bpm == 0) throw Exception("tempo of 0 quarter notes per minute");
    const std::uint32_t q = std::min<std::uint32_t>(60000000u / bpm, kTempoMax);
    Add(time, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(q >> 16), static_cast<std::uint8_t>(q >> 8),
               static_cast<std::uint8_t>(q)});
}

void TMidiFormat::AddMasterVolume(std::uint32_t time, std::uint8_t value) {
    Add(time, {0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, value, 0xF7});
}

void TMidiFormat::SetEndOfTrack(std::uint32_t time) { endOfTrackTime_ = time; }

std::vector<std::uint8_t> TMidiFormat::Image() {
    auto byTime = [](const TMidiEvent& a, const TMidiEvent& b) { return a.Time < b.Time; };
    // The engine adds events in time order, so the sort is usually a check only.
    if (!std::is_sorted(events_.begin(), events_.end(), byTime)) {
        std::stable_sort(events_.begin(), events_.end(), byTime);
    }
    const std::uint32_t lastTime = events_.empty() ? 0 : events_.back().Time;
    // The end of track closes the track even when it was set before the last event.
    const std::uint32_t endTime = std::max(endOfTrackTime_, lastTime);

    std::size_t trackLength = 0;
    std::uint32_t running = 0;  // ticks
    for (const TMidiEvent& e : events_) {
        trackLength += static_cast<std::size_t>(VariableLengthSize(e.Time - running)) + e.DataLength;
        running = e.Time;
    }
    trackLength += static_cast<std::size_t>(VariableLengthSize(endTime - running)) + kEndOfTrack.size();
    if (trackLength > 0xFFFFFFFFu) throw EInOutError("the MIDI track exceeds 4 GiB");

    // Each message is copied as a whole 9-byte block and the write position advanced by
    // its length, so the buffer has that much room behind its end until it is trimmed.
    const std::size_t fileSize = kHeaderSize + kTrackHeaderSize + trackLength;
    std::vector<std::uint8_t> out(fileSize + sizeof(TMidiEvent::Data));
    std::uint8_t* p = std::copy(headerChunk_.begin(), headerChunk_.end(), out.data());
    const std::array<std::uint8_t, 4> trackMagic{'M', 'T', 'r', 'k'};
    p = std::copy(trackMagic.begin(), trackMagic.end(), p);
    PutBigEndian32(p, static_cast<std::uint32_t>(trackLength));
    p += 4;
    running = 0;
    for (const TMidiEvent& e : events_) {
        p = PutVariableLength(p, e.Time - running);
        running = e.Time;
        std::memcpy(p, e.Data.data(), sizeof(e.Data));
        p += e.DataLength;
    }
    p = PutVariableLength(p, endTime - running);
    std::copy(kEndOfTrack.begin(), kEndOfTrack.end(), p);
    out.resize(fileSize);
    return out;
}

void TMidiFormat::SaveToFile(const std::string& fileName) { WriteFileSafely(fileName, Image()); }

}  // namespace regmidi
