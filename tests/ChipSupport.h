// What the tests of the YM2413 and OPL decoders alone need beside the shared records: the
// drum hits of a frame, a frame's end as the flush leaves the records, and an independent
// rule for the nearest tempered note of a frequency.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "DecoderSupport.h"
#include "engine/chips/Chip.h"

namespace regmidi::test {

// The records with what a decoder of the YM2413 or the OPL family is handed beside
// them: the percussion channel's hits.
struct ChipRecords : Records {
    TChannelRecords records = View();
    TDrumHits drums;

    const TChannelState& operator[](int ch) const { return cur[static_cast<std::size_t>(ch)]; }

    // The end of a frame as far as the decoder can tell: the flush clears the marks
    // that live for one frame.
    void Flush() {
        for (TChannelState& c : cur) {
            c.Retrigger = false;
            c.ProgramPending = false;
        }
        written = 0;
    }
    // The frame's drum hits, key to velocity.
    std::map<int, int> TakeHits() {
        std::map<int, int> hits;
        drums.TakeHits([&](std::uint8_t key, std::uint8_t velocity) { hits[key] = velocity; });
        return hits;
    }
};

// The MIDI note nearest a frequency (Hz) by equal temperament at A4 = 440 Hz, within
// 15..110; 0 for no frequency. A frequency within 10 cents of the middle between two
// notes may give either: the note table's boundaries lie up to 8.5 cents off the middle.
inline void ExpectNearestNote(int note, double hz) {
    if (hz <= 0) {
        EXPECT_EQ(note, 0) << hz << " Hz";
        return;
    }
    const double position = 69 + 12 * std::log2(hz / 440);
    const auto within = [](double n) { return static_cast<int>(std::clamp(n, 15.0, 110.0)); };
    if (std::abs(position - std::floor(position) - 0.5) < 0.10) {
        EXPECT_TRUE(note == within(std::floor(position)) || note == within(std::ceil(position))) << hz << " Hz, note " << note;
    } else {
        EXPECT_EQ(note, within(std::round(position))) << hz << " Hz";
    }
}

}  // namespace regmidi::test
