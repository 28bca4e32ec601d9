// Shared fixtures of the chip decoder tests: a decoder alone against a plain array of
// channel records, and the notes of a converted MIDI file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "engine/chips/Chip.h"

namespace regmidi::test {

// Sixteen channel records at their start values and the marks of those written.
struct Records {
    std::array<TChannelState, kMidiChannels> cur{};
    std::uint16_t written = 0;
    TChannelRecords View() { return {cur, written}; }
    // The marks since the last call.
    std::uint16_t Take() { return std::exchange(written, std::uint16_t{0}); }
    TChannelState& Ch(int c) { return cur[static_cast<std::size_t>(c)]; }
};

// The exact pitch a decoder gave (2^-20 semitone above MIDI note 0) against a tone of hz
// Hz: within 2 units of 69 + 12 log2(hz / 440) semitones; kNoPitch for no tone (hz 0).
inline ::testing::AssertionResult ExactPitchIs(std::int32_t pitch, double hz) {
    if (hz <= 0) {
        if (pitch == kNoPitch) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "pitch " << pitch << " for no tone";
    }
    const double expected = (69 + 12 * std::log2(hz / 440)) * (1 << 20);
    if (pitch != kNoPitch && std::abs(pitch - expected) <= 2) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pitch " << pitch << " for " << hz << " Hz, expected " << expected;
}

// A note of a MIDI file: channel, note, and the ticks of its note on and note off.
struct PlayedNote {
    int channel;
    int note;
    std::uint32_t on, off;
    bool operator==(const PlayedNote&) const = default;
    bool operator<(const PlayedNote& o) const {
        return std::tie(channel, on, note, off) < std::tie(o.channel, o.on, o.note, o.off);
    }
};

inline std::ostream& operator<<(std::ostream& os, const PlayedNote& n) {
    return os << "ch" << n.channel << " note " << n.note << " @" << n.on << "-" << n.off;
}

// Every note of the file, each note on paired with the next note off of its channel and
// note; sorted by channel and time.
inline std::vector<PlayedNote> PlayedNotes(const Bytes& midi) {
    std::vector<PlayedNote> notes;
    std::vector<PlayedNote> open;
    for (const Message& m : ParseMidi(midi)) {
        const int status = m.Data[0] & 0xF0, channel = m.Data[0] & 0x0F;
        if (status == 0x90) {
            open.push_back({channel, m.Data[1], m.Tick, 0});
        } else if (status == 0x80) {
            for (auto it = open.begin(); it != open.end(); ++it) {
                if (it->channel == channel && it->note == m.Data[1]) {
                    notes.push_back({channel, it->note, it->on, m.Tick});
                    open.erase(it);
                    break;
                }
            }
        }
    }
    EXPECT_TRUE(open.empty()) << "notes left on";
    std::sort(notes.begin(), notes.end());
    return notes;
}

// Converts a VGM held in memory; the MIDI file, and the converter's notice in *notice.
inline Bytes ConvertVgm(const Bytes& vgm, const Settings& s = {}, std::string* notice = nullptr) {
    ScratchDir dir;
    TrglFormat format;
    ApplySettings(format, s, dir);
    WriteBytes(dir.File("song.vgm"), vgm);
    EXPECT_TRUE(format.Convert(dir.File("song.vgm")));
    if (notice != nullptr) *notice = format.Notice;
    return ReadFile(dir.File("song.mid"));
}

// The MIDI tick at which frame `frame` begins at the default bar length.
inline std::uint32_t TickOfFrame(std::uint64_t frame) {
    TClockEvent clock;
    return clock.TickOf(frame);
}

}  // namespace regmidi::test
