/*
 * Starts and ends a conversion: Start resets the clock, events, voice bank and channel records
 * together, and Complete silences every record before one last flush.
 */
#include "engine/ClockEvent.h"

#include "engine/SetupEvents.h"

namespace regmidi {

namespace {

constexpr std::uint32_t kEndOfTrackFrames = 16;  // frames between the last flush and the end

const TConversionSettings kDefaultSettings;

}  // namespace

TClockEvent::TClockEvent() { Start(kDefaultSettings, false); }

void TClockEvent::Start(const TConversionSettings& settings, bool extraMode) {
    // Checked first, so a refused bar length leaves the state untouched.
    CheckBarDelta(settings);
    ticks_ = TFrameTicks(settings.BarDelta);
    AddSetupEvents(Midi, settings.BarDelta);
    Voices.Clear();
    Channels.Start(settings, extraMode);
    Frames = 0;
}

void TClockEvent::Complete() {
    Channels.ReleaseDrums(ticks_);
    for (TChannelState& c : Cur) {
        c.Sounding = false;
        c.ToneNote = kNoToneNote;
        c.Pitch = kNoPitch;
        c.KeyOff = false;
    }
    Flush();
    // With the last flush at frame 100, the track ends at frame 116's tick.
    AdvanceFrames(kEndOfTrackFrames);
    Midi.SetEndOfTrack(TickOf(Frames));
    if (ExtraMode()) Voices.Close();
}

}  // namespace regmidi
