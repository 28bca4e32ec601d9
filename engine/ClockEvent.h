// The engine's memory between register writes and MIDI events: sixteen channel
// records as they are now (Cur) and as they stood at the last frame flush (Prev),
// the frame clock, the MIDI event list and the voice bank.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "engine/ChannelState.h"
#include "engine/ExtendedFloat.h"
#include "engine/PitchFollower.h"
#include "engine/Settings.h"
#include "engine/chips/Chip.h"
#include "midi/MidiUnit.h"
#include "voicebank/vm3unit.h"

namespace regmidi {

class TClockEvent {
public:
    static constexpr int kChannels = 16;
    static constexpr std::uint64_t kMaxFrames = std::uint64_t{1} << 56;  // frames x 192 stays below 2^64

    TClockEvent();

    // Prepares a new conversion: empties the event list and the bank, queues the 149
    // setup events at tick 0 and returns every channel record to its start values.
    // BarDelta must be at least 1.
    void Reset();
    // A conversion's start: Reset at the settings' bar length, then their pan and
    // envelope flags and the extra mode in force.
    void Start(const TConversionSettings& settings, bool extraMode);

    // The MIDI tick (48 per quarter note) at which frame `frames` begins:
    // (192 / BarDelta) x (frames x 192 / 120) in 80-bit extended arithmetic, truncated,
    // saturated at 0xFFFFFFFF.
    std::uint32_t TickOf(std::uint64_t frames) const;

    // Turns the differences between Cur and Prev into events at the tick of the
    // current frame, then makes Prev a copy of Cur (the operators, Ops and OpLevel, stay
    // as they were in Prev: nothing compares them): on every live channel, whatever
    // wrote to Cur.
    void Flush();

    // The same flush for the channels marked by Written since their last flush; on a
    // frame that marked none it does nothing at all. A flush leaves a channel in a state
    // that flushing it again turns into no event and no change of its records, so the
    // channels that nothing wrote need no visit. A change of IgnoreSoftEnvelope, which
    // decides what a silent channel's Prev.Level keeps, visits every channel once.
    // Writes to Cur that do not go through Written reach the events only by Flush.
    void FlushWritten() {
        if (IgnoreSoftEnvelope != flushedIgnoringSoftEnvelope_) written_ |= LiveChannels;
        const auto channels = static_cast<std::uint16_t>(written_ & LiveChannels);
        if (channels != 0) FlushChannels(channels);
    }

    // Cur[ch] for a decoder about to write it: marks channel ch for FlushWritten.
    TChannelState& Written(int ch) {
        written_ = static_cast<std::uint16_t>(written_ | 1u << ch);
        return Cur[static_cast<std::size_t>(ch)];
    }
    // Marks the channels whose bit is set (bit 0 = channel 0) for FlushWritten.
    void MarkWritten(std::uint16_t channels) { written_ = static_cast<std::uint16_t>(written_ | channels); }
    // Cur and the marks as the chip decoders see them.
    TChannelRecords Records() { return {Cur, written_}; }

    // Releases every note, flushes, sets the end of track 16 frames later and writes
    // the MIDI file (and in extra mode the voice bank beside it as ".vm3").
    void Finish(const std::string& midiFileName);
    // Finish without the writing: the event list and, in extra mode, the bank with its
    // end marker are then complete (Midi.Image(), Voices.Image()).
    void Complete();

    // Builds VoiceScratch from the current record of FM channel ch.
    void CaptureVoice(int ch);
    void CaptureVoice(const TChannelState& channel);

    // Advances the frame clock, saturating far beyond any real log.
    void AdvanceFrames(std::uint32_t count) { Frames = std::min(Frames + count, kMaxFrames); }

    TMidiFormat Midi;
    std::uint8_t VoiceCount = 0;  // voices captured in this conversion, 0..126
    TVm3 Voices;
    TVoiceRecord VoiceScratch{};
    bool IgnoreSoftEnvelope = false;
    bool PanOutput = true;
    bool ExtraMode = false;
    std::int32_t BarDelta = 192;  // one bar in 1/96 s; sets tick scale and tempo
    std::uint64_t Frames = 0;     // current time (frames, 1/60 s at the written tempo)
    // Bit ch: a chip decoder writes MIDI channel ch (the channel table's); the others
    // keep their start values, so a flush finds nothing to send on them and nothing to
    // copy. Until a conversion sets them: FM 0..7, PSG 10..13.
    std::uint16_t LiveChannels = 0x3CFF;
    // Bit ch: channel ch plays a 4-operator FM voice: program 87, or in extra mode the
    // voice captured into the bank. The others play the program their decoder sets.
    std::uint16_t VoiceChannels = 0x00FF;
    // Bit ch: channel ch's program is compared with the last program sent on it, and a
    // channel that sounds with none sent yet is given one with its first note, however
    // long ago its decoder chose it. The others (the register log's YM2151 and AY-3-8910
    // in the default reading) compare it with the previous record, as that format always
    // has: their setup gives them a program first.
    std::uint16_t SentProgramChannels = 0;
    std::array<TChannelState, kChannels> Prev{};
    std::array<TChannelState, kChannels> Cur{};

private:
    // Steps 1 to 8 of a flush for the live channels whose bit is set in channels, in
    // channel order; their marks are cleared.
    void FlushChannels(std::uint16_t channels);

    // Step 3 of a flush for channel i, which sounds with a program pending: the program
    // it plays from now on, with its program change queued.
    std::uint8_t ChooseProgram(int i, std::uint32_t tick, std::uint8_t lastProgram);
    // Queues a program change on channel i and keeps it as the last one sent there.
    void SendProgram(int i, std::uint32_t tick, std::uint8_t program);

    // By channel: the program last sent by a flush (kNoProgram: none yet; the setup's
    // program of the PSG channels does not count).
    static constexpr std::uint8_t kNoProgram = 255;
    std::array<std::uint8_t, kChannels> sentProgram_{};

    // 192 / BarDelta, the first factor of TickOf, kept for the BarDelta it was made for,
    // and whether it holds that value exactly.
    mutable std::int32_t scaleBarDelta_ = 0;
    mutable Extended scale_{};
    mutable bool scaleExact_ = false;

    // Step 6 of a flush for a channel whose decoder gives its exact pitch (as heard).
    void FollowPitch(int i, bool sounding, bool retrigger, std::uint32_t tick);

    // The notes and bends of each channel whose decoder gives its exact pitch.
    std::array<TPitchFollower, kChannels> followers_{};

    std::uint16_t written_ = 0;  // bit per channel written since its last flush
    bool flushedIgnoringSoftEnvelope_ = false;  // IgnoreSoftEnvelope at the last flush
};

}  // namespace regmidi
