// The frame clock of a conversion and what hangs on it: the frames passed, the MIDI
// event list that begins with the setup events, the channel records and their flush
// (engine/Flush.h) at each frame's tick (engine/FrameTicks.h), and extra mode's voice
// bank (engine/VoiceCapture.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/ChannelState.h"
#include "engine/Flush.h"
#include "engine/FrameTicks.h"
#include "engine/Settings.h"
#include "engine/VoiceCapture.h"
#include "engine/chips/Chip.h"
#include "midi/MidiUnit.h"

namespace regmidi {

class TClockEvent {
public:
    static constexpr int kChannels = TFlush::kChannels;
    static constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 56;  // frames x 192 stays below 2^64

    // At the default settings, started.
    TClockEvent();
    TClockEvent(const TClockEvent&) = delete;
    TClockEvent& operator=(const TClockEvent&) = delete;

    // A conversion's start with settings (which must outlive it) and the extra mode in
    // force: the event list and the bank emptied, the 149 setup events queued at tick 0
    // for the settings' bar length, every channel record at its start values, frame 0.
    // A bar length below 1 is refused (Exception).
    void Start(const TConversionSettings& settings, bool extraMode);

    // The MIDI tick (48 per quarter note) at which frame `frames` begins.
    std::uint32_t TickOf(std::uint64_t frames) const { return ticks_.TickOf(frames); }

    // The flush of every live channel, and of the written ones, at the current frame's tick.
    void Flush() { Channels.FlushAll(ticks_.TickAt(Frames)); }
    void FlushWritten() {
        if (Channels.AnyWritten()) Channels.FlushWritten(ticks_.TickAt(Frames));
    }
    // The drum hits of the current frame, and the releases due by it.
    void FlushDrums() { Channels.FlushDrums(Frames, ticks_); }

    // Cur[ch] for a decoder about to write it: marks channel ch for FlushWritten.
    TChannelState& Written(int ch) { return Channels.Written(ch); }
    // Cur and the marks as the chip decoders see them.
    TChannelRecords Records() { return Channels.Records(); }
    bool ExtraMode() const { return Channels.ExtraMode(); }

    // Releases every note and drum, flushes and sets the end of track 16 frames later;
    // in extra mode the bank gets its end marker. The event list and the bank are then
    // complete (Midi.Image(), Voices.Bank.Image()).
    void Complete();

    // Advances the frame clock, saturating far beyond any real log.
    void AdvanceFrames(std::uint32_t count) { Frames = std::min(Frames + count, kMaxFrames); }

    TMidiFormat Midi;
    TVoiceCapture Voices;
    TFlush Channels{Midi, Voices};
    std::uint64_t Frames = 0;  // current time (frames, 1/60 s at the written tempo)
    // The channel records of the flush, now and at its last visit.
    std::array<TChannelState, kChannels>& Cur = Channels.Cur;
    std::array<TChannelState, kChannels>& Prev = Channels.Prev;

private:
    TFrameTicks ticks_;
};

}  // namespace regmidi
