// The channel records that the register decoders write and the frame flush reads: one
// per MIDI channel, chip-neutral (pitch, key, level, pan, the inputs of program choice).
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "engine/PitchTables.h"

namespace regmidi {

// An exact pitch (2^-20 semitone above MIDI note 0, engine/HeardPitch.h) of no tone at all.
inline constexpr std::int32_t kNoPitch = std::numeric_limits<std::int32_t>::min();

// One FM operator (slot), every field shifted down to bit 0.
struct TOperatorState {
    std::uint8_t AR = 0;     // attack rate 0..31
    std::uint8_t D1R = 0;    // first decay rate 0..31
    std::uint8_t D2R = 0;    // second decay rate 0..31
    std::uint8_t RR = 0;     // release rate 0..15
    std::uint8_t D1L = 0;    // first decay level 0..15
    std::uint8_t TL = 0;     // total level 0..127 (0.75 dB steps of attenuation)
    std::uint8_t KS = 0;     // key scaling 0..3
    std::uint8_t MUL = 0;    // frequency multiple 0..15
    std::uint8_t DT1 = 0;    // detune, high nibble of its register, 0..15
    std::uint8_t AMSEN = 0;  // amplitude-modulation enable 0..1

    bool operator==(const TOperatorState&) const = default;
};

// The state of one MIDI channel. Channels 0..7 carry the FM channels, 10..12 the PSG
// channels A..C, 13 the PSG channel D (an SN76489's noise); the others never sound.
struct TChannelState {
    std::uint8_t Program = 255;        // MIDI program last chosen; 255 = none yet
    bool ProgramPending = false;       // evaluate the program at the next sounding flush
    std::uint8_t Algorithm = 0;        // FM connection 0..7; PSG mixer mode 0..3
    std::uint8_t Feedback = 0;         // FM feedback 0..7
    std::array<TOperatorState, 4> Ops{};  // M1, C1, M2, C2
    bool Sounding = false;             // counted as sounding at the last flush
    bool Retrigger = false;            // restart the note at the next flush
    std::uint8_t KeyCode = 0;          // FM KC 0..127; PSG coarse tone period 0..15
    std::uint8_t KeyFraction = 0;      // FM KF 0..63; PSG fine tone period 0..255
    bool KeyOff = false;               // the key is released
    std::array<std::int32_t, 4> OpLevel{};  // operator output levels 0..128
    std::uint8_t PsgVolume = 0;        // PSG amplitude 0..15
    std::uint8_t Level = 127;          // loudness 0..127 (expression or velocity)
    std::uint8_t Pan = 64;             // MIDI pan 0, 64 or 127
    // Pitch, as the decoder gives it in both readings; the frame flush alone chooses the
    // note from it (TClockEvent::FlushChannels, step 6).
    // The exact pitch of the chip's pitch registers (2^-20 semitone above MIDI note 0,
    // engine/HeardPitch.h; kNoPitch: none): the YM2151's and OPN's at multiple 1, the
    // others' the tone's own.
    std::int32_t Pitch = kNoPitch;
    // The period rule's note (engine/PitchTables.h): NoteOf the pitch in 1/10000 Hz, the
    // YM2151's and OPN's at the smallest multiple through the key code, the others' the
    // tone's own; kNoToneNote: no tone. The flush holds it inside NoteRange (NoteOfTone).
    std::uint8_t ToneNote = kNoToneNote;
    TNoteRange NoteRange = TNoteRange::Full;
    // The flush follows Pitch (as heard, the FM channels): a held note's moves go out as
    // pitch bends, and the fundamental heard over that pitch follows from Algorithm and
    // Ops when a note starts (none for a channel without operators). Otherwise the note
    // is ToneNote's, and each new note of it starts again.
    bool FollowPitch = false;

    bool operator==(const TChannelState&) const = default;
};

}  // namespace regmidi
