// The MIDI event list of one conversion and its Standard MIDI File writer (format 0,
// one track, no running status).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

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

    void AddNoteOn(std::uint32_t time, std::uint8_t channel, std::uint8_t note, std::uint8_t velocity);
    void AddNoteOff(std::uint32_t time, std::uint8_t channel, std::uint8_t note);
    void AddProgramChange(std::uint32_t time, std::uint8_t channel, std::uint8_t program);
    void AddVolume(std::uint32_t time, std::uint8_t channel, std::uint8_t value);
    void AddPan(std::uint32_t time, std::uint8_t channel, std::uint8_t value);
    void AddExpression(std::uint32_t time, std::uint8_t channel, std::uint8_t value);
    void AddMonoMode(std::uint32_t time, std::uint8_t channel);
    // Only the low seven bits of the bend are set; the high byte is always 0x40.
    void AddPitchBend(std::uint32_t time, std::uint8_t channel, std::uint8_t lsb);
    // Registered parameter 0 (bend sensitivity) in semitones: four controller messages.
    void AddPitchBendRange(std::uint32_t time, std::uint8_t channel, std::uint8_t range);
    // Set-tempo meta event for bpm quarter notes per minute; bpm 0 raises and adds
    // nothing. Microseconds per quarter above 0xFFFFFF are written as 0xFFFFFF.
    void AddTempo(std::uint32_t time, std::uint32_t bpm);
    // Universal real-time Master Volume as a system-exclusive event.
    void AddMasterVolume(std::uint32_t time, std::uint8_t value);

    // The time of the end of track, which the file always ends with.
    void SetEndOfTrack(std::uint32_t time);

    // Ticks per quarter note, written into the header.
    std::uint16_t Division() const;
    void SetDivision(std::uint16_t division);

    // The whole file: header, track with every event sorted by time (insertion order
    // kept among equal times), the end of track last. Sorts the list in place.
    std::vector<std::uint8_t> Image();

    // Writes Image() as the file fileName (safely: temporary file, then rename).
    // Raises EInOutError when it cannot be written.
    void SaveToFile(const std::string& fileName);

    int EventCount() const { return static_cast<int>(events_.size()); }
    const TMidiEvent& Event(int index) const { return events_[static_cast<std::size_t>(index)]; }

private:
    void Add(std::uint32_t time, std::initializer_list<std::uint8_t> message);

    // A deque grows in blocks, so a long list never needs twice its size while growing.
    std::deque<TMidiEvent> events_;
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
