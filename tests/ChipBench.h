// A chip decoder built alone against a plain array of channel records, as the tests of
// the NES, Game Boy and YM2610 decoders use it, and the independent note computation their pitch
// sweeps compare with.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "DecoderSupport.h"
#include "engine/HeardPitch.h"
#include "engine/chips/Chip.h"

namespace regmidi::test {

template <class Decoder>
struct ChipBench {
    std::array<TChannelState, kMidiChannels> cur{};
    std::uint16_t written = 0;
    TChannelRecords records{cur, written};
    TDrumHits drums;
    std::vector<std::int8_t> channels;
    TChipSetup setup;
    std::unique_ptr<Decoder> chip;

    // variant: the clock field's bit 31 (TChipSetup::Variant).
    explicit ChipBench(std::uint32_t clock, std::vector<std::int8_t> midiChannels = {10, 11, 12, 13},
                       bool withDrums = true, bool variant = false)
        : channels(std::move(midiChannels)) {
        setup.Clock = clock;
        setup.Variant = variant;
        setup.Channels = channels;
        setup.Drums = withDrums ? &drums : nullptr;
        chip = std::make_unique<Decoder>(records, setup);
    }

    void Write(std::uint8_t reg, std::uint8_t data) { chip->Write(0, reg, data); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) chip->FrameEnd();
    }
    const TChannelState& Channel(int midi) const { return cur[static_cast<std::size_t>(midi)]; }
    // Whether the frame flush would count the channel as sounding.
    bool Sounding(int midi) const {
        const TChannelState& c = Channel(midi);
        return NoteOfChannel(c) != 0 && !c.KeyOff && c.Level != 0;
    }
    // What a flush clears: the one-flush marks and the written channels.
    void Flushed() {
        for (TChannelState& c : cur) {
            c.Retrigger = false;
            c.ProgramPending = false;
        }
        written = 0;
    }
    // The drum keys hit in the frame, with their velocities; the hits are then cleared.
    std::vector<std::pair<int, int>> TakeHits() {
        std::vector<std::pair<int, int>> hits;
        drums.TakeHits([&](std::uint8_t key, std::uint8_t velocity) { hits.emplace_back(key, velocity); });
        return hits;
    }
};

// The tempered note of a tone (Hz) by its distance in semitones from A4, held in the
// tone chips' range 15..110, and whether the tone lies so near the middle between two
// notes (a tenth of a semitone, the rounding of the note table at its low end) that either
// may be right.
struct ReferenceNote {
    int note;
    bool nearBoundary;
};
inline ReferenceNote ReferenceNoteOf(double hz) {
    const double semitones = 69 + 12 * std::log2(hz / 440.0);
    const double nearest = std::round(semitones);
    const bool near = std::abs(std::abs(semitones - nearest) - 0.5) < 0.1;
    return {static_cast<int>(std::clamp(nearest, 15.0, 110.0)), near && semitones > 14 && semitones < 111};
}

// A note from the decoder against the reference note of a tone.
inline ::testing::AssertionResult MatchesReference(int note, double hz) {
    const ReferenceNote ref = ReferenceNoteOf(hz);
    if (note == ref.note || (ref.nearBoundary && std::abs(note - ref.note) == 1)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "note " << note << " for " << hz << " Hz, expected " << ref.note;
}

}  // namespace regmidi::test
