// The MIDI event list of one conversion and its Standard MIDI File writer (format 0,
// one track, no running status).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace regmidi {

// One queued message with its absolute time.
struct TMidiEvent {
    std::uint32_t Time = 0;                // absolute time (ticks)
    std::array<std::uint8_t, 9> Data{};    // the complete message, status byte first
    std::uint8_t DataLength = 0;           // bytes used in Data
};

class TMidiFormat {
public:
    TMidiFormat();

    // Empties the list; the end of track returns to tick 0.
    void ClearEvents();

    // The messages of every frame are written here, inline.
    void AddNoteOn(std::uint32_t time, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity) {
        AddShort(time, static_cast<std::uint8_t>(0x90 | (channel & 0x0F)), note, velocity);
    }
    void AddNoteOff(std::uint32_t time, std::uint8_t channel, std::uint8_t note) {
        AddShort(time, static_cast<std::uint8_t>(0x80 | (channel & 0x0F)), note, 0x7F);
    }
    void AddProgramChange(std::uint32_t time, std::uint8_t channel, std::uint8_t program);
    void AddVolume(std::uint32_t time, std::uint8_t channel, std::uint8_t value);
    void AddPan(std::uint32_t time, std::uint8_t channel, std::uint8_t value) {
        AddShort(time, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), 10, value);
    }
    void AddExpression(std::uint32_t time, std::uint8_t channel, std::uint8_t value) {
        AddShort(time, static_cast<std::uint8_t>(0xB0 | (channel & 0x0F)), 11, value);
    }
    // Mono mode on, M = 0 (as many channels as the receiver has voices): a receiver that
    // takes the message on its basic channel only puts every channel in mono mode, where
    // M = 1 there would make channel 0 a group of its own and leave the others silent.
    void AddMonoMode(std::uint32_t time, std::uint8_t channel);
    // Only the low seven bits of the bend are set; the high byte is always 0x40.
    void AddPitchBend(std::uint32_t time, std::uint8_t channel, std::uint8_t lsb);
    // The whole 14-bit bend (0..16383, 8192 = centre): 0xE0 + channel, bits 6-0, bits 13-7.
    void AddPitchBendValue(std::uint32_t time, std::uint8_t channel, std::uint16_t value) {
        AddShort(time, static_cast<std::uint8_t>(0xE0 | (channel & 0x0F)), static_cast<std::uint8_t>(value & 0x7F),
                 static_cast<std::uint8_t>(value >> 7 & 0x7F));
    }
    // Registered parameter 0 (bend sensitivity) in semitones: four controller messages.
    void AddPitchBendRange(std::uint32_t time, std::uint8_t channel, std::uint8_t range);
    // Set-tempo meta event for bpm quarter notes per minute; bpm 0 raises and adds
    // nothing. Microseconds per quarter above 0xFFFFFF are written as 0xFFFFFF.
    void AddTempo(std::uint32_t time, std::uint32_t bpm);
    // Universal real-time Master Volume as a system-exclusive event.
    void AddMasterVolume(std::uint32_t time, std::uint8_t value);
    // A meta event of the given type (0x01 text, 0x03 track name) holding text, at
    // tick 0 before every other event; its length is a variable-length quantity.
    // Only before WriteAheadTo. Texts longer than 0x0FFFFFFF bytes are cut there.
    void AddLeadingMeta(std::uint8_t type, const std::string& text);
    // The same for meta events known only once the events are in (after the file was
    // begun ahead, whose leading part is then written again).
    void AddLeadingMetasLate(const std::vector<std::pair<std::uint8_t, std::string>>& metas);

    // The time of the end of track, which the file always ends with.
    void SetEndOfTrack(std::uint32_t time);

    // Ticks per quarter note, written into the header.
    std::uint16_t Division() const;
    void SetDivision(std::uint16_t division);

    // The whole file: header, track with every event sorted by time (insertion order
    // kept among equal times), the end of track last.
    std::vector<std::uint8_t> Image();

    // Writes the file fileName (safely: temporary file, then rename). Raises
    // EInOutError when it cannot be written.
    void SaveToFile(const std::string& fileName);
    // SaveToFile in two steps: PrepareFile writes the whole file into its temporary
    // file, CommitFile renames it over fileName. Until then an earlier file stays as
    // it was; StopWritingAhead gives the prepared file up.
    void PrepareFile(const std::string& fileName);
    void CommitFile();

    // Starts the file fileName now: every full block of the track goes into it as the
    // list grows, so that only the block being filled stays in memory, and
    // SaveToFile(fileName) completes it. Until then an earlier file of that name stays
    // as it was. EInOutError when the file cannot be created or written; the list
    // stays whole either way (the blocks written are read back where needed).
    void WriteAheadTo(const std::string& fileName);
    // Gives up the file begun by WriteAheadTo or prepared, removing it; the list stays
    // whole.
    void StopWritingAhead() noexcept;

    // Events added since the last ClearEvents.
    std::int64_t EventCount() const { return eventCount_; }

private:
    static constexpr std::size_t kChunkSize = 1 << 20;
    static constexpr std::size_t kMaxEncodedEvent = 4 + 9;  // delta time and message

    template <typename... Byte>
    void Add(std::uint32_t time, Byte... message);
    // A three-byte message: in time order, less than 128 ticks after the last event and
    // with room in the block, delta and message are one four-byte store; else Add.
    void AddShort(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        const std::uint32_t delta = time - lastTime_;
        if (inOrder_ && time >= lastTime_ && delta < 0x80 && limit_ - cursor_ >= 4) {
            // The four bytes in memory order as one word: delta, status, data1, data2.
            std::uint32_t encoded = delta | std::uint32_t{status} << 8 | std::uint32_t{data1} << 16 | std::uint32_t{data2} << 24;
            if constexpr (std::endian::native == std::endian::big) encoded = __builtin_bswap32(encoded);
            std::memcpy(cursor_, &encoded, sizeof encoded);
            cursor_ += sizeof encoded;
            lastTime_ = time;
            ++eventCount_;
            return;
        }
        AddThreeBytes(time, status, data1, data2);
    }
    void AddThreeBytes(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void NewChunk();
    void CloseChunk();  // counts the bytes written into the last block
    void Unpack();
    std::vector<std::uint8_t> SortedTrack();
    std::array<std::uint8_t, 22> ChunkHeaders(std::size_t trackLength) const;
    // use(pieces): the chunk headers, the track's blocks (those written ahead only with
    // withAhead) and the end of track.
    template <typename Use>
    void WithFilePieces(bool withAhead, Use use);
    std::vector<std::uint8_t> ReadAhead() const;  // the blocks written ahead, read back

    // Events added in time order, as the engine adds them, go straight into the track
    // as delta time and message, in blocks of kChunkSize bytes. The first event added
    // before the one preceding it turns the list into entries that are sorted when
    // the file is made.
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t used;
    };
    std::vector<Chunk> chunks_;
    std::unique_ptr<std::uint8_t[]> spare_;  // a block of kChunkSize bytes kept from the last list
    // The file begun by WriteAheadTo and the bytes of track written into it, after the
    // chunk headers' room.
    static constexpr std::size_t kAheadStart = 22;  // room for the chunk headers (bytes)
    std::unique_ptr<TSafeFile> ahead_;
    std::size_t aheadBytes_ = 0;
    std::unique_ptr<TSafeFile> prepared_;  // the file PrepareFile made, when not the one begun ahead
    bool aheadPrepared_ = false;           // the file begun ahead is complete, waiting for CommitFile
    // The leading meta events, delta times included (bytes).
    std::vector<std::uint8_t> lead_;
    std::uint8_t* cursor_ = nullptr;  // next free byte of the last block
    std::uint8_t* limit_ = nullptr;   // its end
    std::size_t bodySize_ = 0;        // bytes of the track in the closed blocks
    std::uint32_t lastTime_ = 0;      // ticks of the last event
    // Deltas above the largest variable-length quantity, written clamped: event, delta.
    std::vector<std::pair<std::int64_t, std::uint32_t>> clampedDeltas_;
    bool inOrder_ = true;
    std::vector<TMidiEvent> events_;  // once the order broke
    std::int64_t eventCount_ = 0;

    std::uint32_t endOfTrackTime_ = 0;  // ticks
    std::array<std::uint8_t, 14> headerChunk_{};
};

// Appends value as a variable-length quantity, clamped to 0x0FFFFFFF (four bytes).
void AppendVariableLength(std::vector<std::uint8_t>& out, std::uint32_t value);

// Writes value as a variable-length quantity at out; returns the end of what it wrote.
std::uint8_t* PutVariableLength(std::uint8_t* out, std::uint32_t value);

// Bytes that AppendVariableLength writes for value.
int VariableLengthSize(std::uint32_t value);

}  // namespace regmidi
