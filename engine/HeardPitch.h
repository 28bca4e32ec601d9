// Pitch as the chip sounds it (the --as-heard reading): exact pitches of the FM chips'
// own pitch registers, and the fundamental that a channel's audible operators make.
//
// An exact pitch is a signed count of 2^-20 semitone above MIDI note 0 (MIDI note 69,
// A 440 Hz, is 69 x 2^20). A whole note is an exact multiple of 2^20, a YM2151 key
// fraction step (1/64 semitone) is 2^14, and a step of a 14-bit pitch bend over 12
// semitones (12/8192 semitone) is 1536.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/ChannelState.h"

namespace regmidi {

inline constexpr std::int32_t kPitchUnitsPerSemitone = 1 << 20;

// 12 x log2(num / den) in pitch units (2^-20 semitone), rounded to nearest (halves up),
// computed in integers alone (a fixed-point logarithm by repeated squaring), so that
// every build gives the same value. num and den are not 0.
std::int64_t SemitonesOf(std::uint64_t num, std::uint64_t den);

// The MIDI note nearest an exact pitch (halves up), within 0..127; 0 also for every
// pitch below half a semitone above note 0 (no note). The shift rounds towards minus
// infinity, so that halves go up below note 0 too.
inline std::uint8_t NoteOfPitch(std::int64_t pitch) {
    const std::int64_t note = (pitch + kPitchUnitsPerSemitone / 2) >> 20;
    return static_cast<std::uint8_t>(note < 0 ? 0 : note > 127 ? 127 : note);
}

// The note of an exact pitch inside the range: 0 (no note) for kNoPitch and for a pitch
// nearest note 0.
inline std::uint8_t NoteOfExact(std::int64_t pitch, TNoteRange range) {
    static_assert(kNoPitch < -kPitchUnitsPerSemitone, "kNoPitch is nearest note 0");
    return kNearestNotesInRange[static_cast<std::size_t>(range)][NoteOfPitch(pitch)];
}

// The note a channel record plays at: its exact pitch's when the flush follows it, else
// its period rule's.
inline std::uint8_t NoteOfChannel(const TChannelState& c) {
    return c.FollowPitch ? NoteOfExact(c.Pitch, c.NoteRange) : NoteOfTone(c.ToneNote, c.NoteRange);
}

// The exact pitch of a tone of num / den Hz (num and den not 0).
inline std::int32_t ExactPitchOf(std::uint64_t num, std::uint64_t den) {
    return static_cast<std::int32_t>(69 * std::int64_t{kPitchUnitsPerSemitone} + SemitonesOf(num, den * 440));
}

// 12 log2(n) in pitch units (n not 0); those of n below 4096 are kept once found.
std::int32_t LogTerm(std::uint32_t n);

// A PSG tone period P sounds at clock / (32 P) Hz: the exact pitch is the clock's term,
// 69 semitones + 12 log2(clock / (32 x 440)) (kNoPitch for no clock), less 12 log2(P),
// each rounded to a pitch unit. None for period 0.
std::int32_t PsgClockTerm(std::int32_t clock);
inline std::int32_t PsgExactPitch(std::int32_t clockTerm, std::uint32_t period) {
    return period == 0 || clockTerm == kNoPitch ? kNoPitch : clockTerm - LogTerm(period);
}

// YM2151 registers 0x28-0x2F (KC) and 0x30-0x37 (KF):
//   KC -ooonnnn  octave o (0..7), note code n (0..15)
//   KF xxxxxx--  key fraction, 1/64 semitone
// The chip's twelve note codes of an octave are 0 1 2 4 5 6 8 9 10 12 13 14, the
// semitones C# D D# E F F# G G# A A# B C; codes 3, 7, 11 and 15 sound as the code after
// them. At 3579545 Hz key code 0x4A (octave 4, A) is 440 Hz; the tone scales with the clock.
inline constexpr std::uint32_t kYm2151ReferenceClock = 3579545;  // Hz
// 12 x log2(clock / kYm2151ReferenceClock) in pitch units: how far the clock (Hz, not 0)
// moves every key code.
std::int32_t Ym2151ClockOffset(std::uint32_t clock);
// The exact pitch of kc (0..127) and kf (0..63), multiple 1, at the clock whose offset
// Ym2151ClockOffset gave.
inline std::int32_t Ym2151PitchAt(std::int32_t clockOffset, std::uint8_t kc, std::uint8_t kf) {
    // Semitones above C#0 (MIDI note 13) of each note code at octave 0: the twelve codes
    // a semitone apart, the four gaps sounding as the code after them.
    constexpr std::int32_t kKeyCode0Note = 13;  // C#0 at the reference clock
    const int octave = (kc >> 4) & 7, code = kc & 15;
    const std::int32_t semitones = kKeyCode0Note + 12 * octave + (code - code / 4);
    return semitones * kPitchUnitsPerSemitone + (kf & 63) * (kPitchUnitsPerSemitone / 64) + clockOffset;
}
// The same at clock (Hz, not 0).
std::int32_t Ym2151Pitch(std::uint32_t clock, std::uint8_t kc, std::uint8_t kf);

// OPN (YM2203, YM2608, YM2610, YM2612) F-number and block:
//   f = fnum x 2^(block - 1) x clock / (divider x 2^20) Hz
// divider: 144 on the YM2612 and YM2610 (24 x 6), 24 x prescale (6, 3, 2) on the YM2608,
// 12 x prescale on the YM2203. The exact pitch is 69 + 12 x log2(f / 440) semitones, the
// sum of three terms each rounded to a pitch unit: 12 log2(fnum) (a table shared by all),
// 12 x (block - 1) semitones, and 12 log2(clock / (divider x 2^20 x 440)), kept for the
// clock and divider in force.
class TOpnPitch {
public:
    // clock (Hz) and divider; 0 for either: no pitch.
    TOpnPitch(std::uint32_t clock, std::uint32_t divider);
    // None for F-number 0 (11 bits taken) or no clock.
    std::optional<std::int32_t> operator()(std::uint16_t fnum, std::uint8_t block) const;

private:
    bool clocked_;
    std::int32_t clockTerm_;  // 69 semitones + 12 log2(clock / (divider x 2^20 x 440))
};
std::optional<std::int32_t> OpnPitch(std::uint32_t clock, std::uint32_t divider, std::uint16_t fnum, std::uint8_t block);

// A modulator counts towards the heard fundamental when its total level is at most this
// (0.75 dB steps). At TL 0 an operator shifts the phase of the one it modulates by up to
// 8 pi rad; at TL 48 by 8 pi x 10^(-48 x 0.75 / 20) = 0.40 rad, which puts each first
// sideband 13.8 dB under the carrier. A pitch tracker on a sine pair hears the pitch
// that the sidebands spell out up to TL 44 to 50 (by the pair's multiples), the
// carrier's own above (tests/test_heard_pitch.cpp).
inline constexpr std::uint8_t kAudibleModulatorLevel = 48;

// Twice the heard fundamental's factor over the base pitch: the greatest common divisor
// of twice the multiples (MUL 0 counting 1/2) of the channel's heard operators under
// connection con (0..7; M1, C1, M2, C2 as ops 0..3). A carrier is heard when its total
// level is below 127, a modulator when its level is at most kAudibleModulatorLevel and
// an operator it modulates is heard (through other modulators too); an operator with
// attack rate 0 never sounds. With no carrier heard the factor is 1 (result 2).
int HeardMultipleTwice(std::uint8_t con, const std::array<TOperatorState, 4>& ops);

// 12 x log2(twice / 2) in pitch units: the heard fundamental's offset from the base
// pitch, for twice = 1..30.
std::int32_t MultipleOffset(int twice);

}  // namespace regmidi
