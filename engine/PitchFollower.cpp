/*
 * Decides whether a pitch move bends the sounding note or ends it. Follow tries Hold first; when
 * BendAt cannot reach the pitch, Release and Start follow.
 */
#include "engine/PitchFollower.h"

namespace regmidi {

int TPitchFollower::BendAt(std::int32_t base) const {
    // 8192 / range bend steps per semitone: range x 2^20 / 8192 pitch units per step.
    const std::int64_t step = std::int64_t{range_} * (kPitchUnitsPerSemitone / 8192);
    // Measured from the note's start, not from the last bend, so rounding errors do not add up. At
    // range 12 a step is 1536 units, so a semitone up is 683 steps: bend 8192 becomes 8875.
    const std::int64_t move = std::int64_t{base} - startBase_;
    // Rounded to nearest, halves away from 0.
    const std::int64_t steps = (move < 0 ? -1 : 1) * (((move < 0 ? -move : move) + step / 2) / step);
    const std::int64_t value = setupBend_ + steps;
    return value < 0 || value > kMaxBend ? -1 : static_cast<int>(value);
}

bool TPitchFollower::Hold(std::int32_t base, TFollowedNote& out) {
    const int bend = BendAt(base);
    if (bend < 0) return false;
    if (bend != bend_) {
        out.Bend = true;
        out.BendValue = static_cast<std::uint16_t>(bend);
        bend_ = out.BendValue;
    }
    return true;
}

void TPitchFollower::Release(TFollowedNote& out) {
    out.NoteOff = true;
    out.OffNote = note_;
    sounding_ = false;
}

void TPitchFollower::Start(std::uint8_t note, std::int32_t base, TFollowedNote& out) {
    // Leaves sounding_ false, so the next flush may try again.
    if (note == 0) return;
    if (bend_ != setupBend_) {
        out.Bend = true;
        out.BendValue = setupBend_;
        bend_ = setupBend_;
    }
    out.NoteOn = true;
    out.OnNote = note;
    sounding_ = true;
    note_ = note;
    startBase_ = base;
}

}  // namespace regmidi
