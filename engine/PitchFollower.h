// The notes and pitch bends of one MIDI channel in the --as-heard reading: a note keeps
// sounding while its pitch moves without a key event, and the move goes out as pitch
// bends; a key event, or a move the bend range cannot reach, starts a new note.
#pragma once

#include <cstdint>

#include "engine/HeardPitch.h"

namespace regmidi {

// What one flush sends on the channel, in this order: the note off, the bend (back to
// the setup value before a new note, or the move of the held note), the note on.
struct TFollowedNote {
    bool NoteOff = false;
    std::uint8_t OffNote = 0;
    bool Bend = false;
    std::uint16_t BendValue = 0;  // 14 bits, 8192 = centre
    bool NoteOn = false;
    std::uint8_t OnNote = 0;
};

class TPitchFollower {
public:
    static constexpr std::uint16_t kMaxBend = 0x3FFF;

    // setupBend: the bend the channel's setup sends at tick 0 (0..16383); range: the
    // setup's bend range in semitones (1..127).
    TPitchFollower(std::uint16_t setupBend, int range) : setupBend_(setupBend), range_(range), bend_(setupBend) {}
    TPitchFollower() : TPitchFollower(8192, 12) {}

    // One flush. sounding: the channel sounds now; keyEvent: a key-on, retrigger or
    // release since the last flush; base: the exact pitch of the chip's pitch registers
    // now (2^-20 semitone, engine/HeardPitch.h); offset(): the heard fundamental's offset
    // from it, asked for only when a note starts and kept for the note's length.
    // range: the notes the channel plays at (a note starts at the nearest one inside).
    template <class Offset>
    TFollowedNote Follow(bool sounding, bool keyEvent, std::int32_t base, TNoteRange range, Offset offset) {
        TFollowedNote out;
        if (sounding_ && sounding && !keyEvent && Hold(base, out)) return out;
        if (sounding_) Release(out);
        if (sounding) Start(NoteOfExact(std::int64_t{base} + offset(), range), base, out);
        return out;
    }
    TFollowedNote Follow(bool sounding, bool keyEvent, std::int32_t base, std::int32_t offset,
                         TNoteRange range = TNoteRange::Full) {
        return Follow(sounding, keyEvent, base, range, [offset] { return offset; });
    }

    bool Sounding() const { return sounding_; }
    std::uint8_t Note() const { return note_; }
    std::uint16_t Bend() const { return bend_; }  // the bend last sent

private:
    // The bend that puts the held note at pitch base, or -1 beyond the range.
    int BendAt(std::int32_t base) const;
    // The held note moved to base by a bend when the range reaches it (false: it does not).
    bool Hold(std::int32_t base, TFollowedNote& out);
    void Release(TFollowedNote& out);
    // A note starts at base (none for note 0), the bend back at the setup value first.
    void Start(std::uint8_t note, std::int32_t base, TFollowedNote& out);

    std::uint16_t setupBend_;
    int range_;
    std::uint16_t bend_;
    bool sounding_ = false;
    std::uint8_t note_ = 0;        // the note sounding
    std::int32_t startBase_ = 0;   // base pitch at its start
};

}  // namespace regmidi
