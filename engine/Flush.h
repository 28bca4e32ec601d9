// The frame flush: the sixteen channel records as the decoders leave them (Cur) and as
// they stood at the last flush (Prev), turned into MIDI events where they differ, with
// the percussion channel's drum hits of the frame.
#pragma once

#include <array>
#include <cstdint>

#include "engine/ChannelState.h"
#include "engine/FrameTicks.h"
#include "engine/PitchFollower.h"
#include "engine/Settings.h"
#include "engine/VoiceCapture.h"
#include "engine/chips/Chip.h"
#include "midi/MidiUnit.h"

namespace regmidi {

class TFlush {
public:
    static constexpr int kChannels = 16;

    // The events go to midi; extra mode's voices to voices.
    TFlush(TMidiFormat& midi, TVoiceCapture& voices);

    // A conversion's start: every record at its start values, no program sent yet, no
    // drum sounding; the settings (which must outlive the conversion) and extra mode
    // in force until the next Start.
    void Start(const TConversionSettings& settings, bool extraMode);
    bool ExtraMode() const { return extraMode_; }

    // Turns the differences between Cur and Prev into events at tick, then makes Prev a
    // copy of Cur (the operators, Ops and OpLevel, stay as they were in Prev: nothing
    // compares them): on every live channel, whatever wrote to Cur.
    void FlushAll(std::uint32_t tick) { FlushChannels(LiveChannels, tick); }
    // The same for the channels marked by Written since their last flush; on a frame that
    // marked none it does nothing at all. A flush leaves a channel in a state that
    // flushing it again turns into no event and no change of its records, so the channels
    // that nothing wrote need no visit. Writes to Cur that do not go through Written reach
    // the events only by FlushAll.
    void FlushWritten(std::uint32_t tick) {
        const auto channels = static_cast<std::uint16_t>(written_ & LiveChannels);
        if (channels != 0) FlushChannels(channels, tick);
    }

    // Whether FlushWritten has a channel to visit.
    bool AnyWritten() const { return (written_ & LiveChannels) != 0; }

    // Cur[ch] for a decoder about to write it: marks channel ch for FlushWritten.
    TChannelState& Written(int ch) {
        written_ = static_cast<std::uint16_t>(written_ | 1u << ch);
        return Cur[static_cast<std::size_t>(ch)];
    }
    // Cur and the marks as the chip decoders see them.
    TChannelRecords Records() { return {Cur, written_}; }

    // The drum hits of the frame that begins at frame `now` (just flushed), and the
    // releases due by it: a drum sounds for one frame.
    void FlushDrums(std::uint64_t now, const TFrameTicks& ticks) {
        if (drumSounding_[0] != 0 || drumSounding_[1] != 0 || Drums.Any()) FlushDrumsOf(now, ticks);
    }
    // The releases of the drums still sounding, at the end.
    void ReleaseDrums(const TFrameTicks& ticks);

    TDrumHits Drums;  // the percussion channel's hits of the frame in progress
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
    void FlushChannels(std::uint16_t channels, std::uint32_t tick);
    // Step 3 of a flush for channel i, which sounds with a program pending: the program
    // it plays from now on, with its program change queued.
    std::uint8_t ChooseProgram(int i, std::uint32_t tick, std::uint8_t lastProgram);
    // Queues a program change on channel i and keeps it as the last one sent there.
    void SendProgram(int i, std::uint32_t tick, std::uint8_t program);
    // Step 6 of a flush for a channel whose decoder gives its exact pitch (as heard).
    void FollowPitch(int i, bool sounding, bool retrigger, std::uint32_t tick);
    void FlushDrumsOf(std::uint64_t now, const TFrameTicks& ticks);

    TMidiFormat& midi_;
    TVoiceCapture& voices_;
    const TConversionSettings* settings_;  // of the conversion in progress
    bool extraMode_ = false;

    // By channel: the program last sent by a flush (kNoProgram: none yet; the setup's
    // program of the PSG channels does not count).
    static constexpr std::uint8_t kNoProgram = 255;
    std::array<std::uint8_t, kChannels> sentProgram_{};
    // By channel: the note of Prev (NoteOfChannel), kept as its flush found it.
    std::array<std::uint8_t, kChannels> lastNote_{};
    // The notes and bends of each channel whose decoder gives its exact pitch.
    std::array<TPitchFollower, kChannels> followers_{};
    std::uint16_t written_ = 0;  // bit per channel written since its last flush

    std::array<std::uint64_t, 128> drumOffFrame_{};  // frame of each sounding key's release
    std::array<std::uint64_t, 2> drumSounding_{};    // bit per key
};

}  // namespace regmidi
