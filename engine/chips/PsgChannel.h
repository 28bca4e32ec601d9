// What the PSG decoders (AY-3-8910, the OPN chips' SSG, SN76489) share: a channel's tone
// period as coarse and fine parts, its pitch at the chip's clock constant, its amplitude
// and its mixer mode.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "engine/ChannelState.h"
#include "engine/Fields.h"
#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"

namespace regmidi {

// The pitch of tone periods at one clock constant (Hz: period P sounds at clock / (32 P)),
// through the shared table of that clock when there is one.
class TPsgPitch {
public:
    void SetClock(std::int32_t clock) {
        if (clock == clock_) return;
        clock_ = clock;
        table_.reset();
        looked_ = false;
        clockTerm_ = PsgClockTerm(clock);
    }
    std::int32_t Clock() const { return clock_; }

    // The pitch of c's tone period (KeyCode coarse 0..15, KeyFraction fine 0..255), by
    // the period rule and exact; period 0 has none and restarts the note. Returns the
    // period rule's pitch (1/10000 Hz).
    std::int64_t Apply(TChannelState& c) {
        const auto p = static_cast<std::size_t>(c.KeyCode * 256 + c.KeyFraction) & (TPsgPitchTable::kPeriods - 1);
        if (!looked_) {
            table_ = SharedPsgPitchTable(clock_);
            looked_ = true;
        }
        std::int64_t pitch = 0;
        if (table_) {
            pitch = table_->pitch[p];
            c.ToneNote = table_->note[p];
        } else {
            pitch = PsgPitchOf(clock_, static_cast<std::int64_t>(p));
            c.ToneNote = NoteOf(pitch);
        }
        c.Pitch = PsgExactPitch(clockTerm_, static_cast<std::uint32_t>(p));
        if (c.ToneNote == 0) c.Retrigger = true;
        return pitch;
    }

private:
    std::int32_t clock_ = 3993600;
    std::int32_t clockTerm_ = PsgClockTerm(3993600);
    std::shared_ptr<const TPsgPitchTable> table_;  // null: none kept for this clock
    bool looked_ = false;                           // table_ was looked up for clock_
};

// A tone period part: the fine 8 bits, or the coarse 4 (of data's low bits).
inline void PsgPeriodPart(TChannelState& c, bool coarse, std::uint8_t data) {
    if (coarse) {
        c.KeyCode = bitfield(data, 0, 4);
    } else {
        c.KeyFraction = data;
    }
}

// Amplitude 0..15 (of data's low bits) and the level it gives.
inline void PsgAmplitude(TChannelState& c, std::uint8_t data) {
    const std::uint8_t vol = bitfield(data, 0, 4);
    c.PsgVolume = vol;
    c.Level = LevelTable[static_cast<std::size_t>(std::max(0, 104 - 8 * vol))];
}

// Mixer mode (bit 0 tone off, bit 1 noise off); mode 3 keys the channel off.
inline void PsgMode(TChannelState& c, std::uint8_t mode) {
    static constexpr std::uint8_t kProgramByMode[3] = {76, 122, 80};  // tone+noise, noise, tone
    const std::uint8_t old = c.Algorithm;
    c.Algorithm = mode;
    c.ProgramPending = true;
    c.KeyOff = false;
    if (mode == 3) {
        c.KeyOff = true;
        c.Retrigger = true;
    } else {
        c.Program = kProgramByMode[mode];
    }
    if (mode != old) c.Retrigger = true;
}

// A 12-bit tone period given as its fine and coarse parts, where `given` holds the period
// the channel was last given: a part the chip's own write stands for (fineDue, coarseDue)
// is given whatever it holds, the other one when it changes; each part given sets the
// pitch again. When both go, the one that is not 0 goes first, so that no period 0 (no
// pitch, a restart of the note) comes between two others. Returns the last pitch
// computed (1/10000 Hz), or 0 when nothing was given.
template <class GivePart>
std::int64_t PsgPeriodChange(std::uint16_t& given, std::uint16_t period, bool fineDue, bool coarseDue, GivePart give) {
    const auto fine = static_cast<std::uint8_t>(period & 0xFF), coarse = static_cast<std::uint8_t>(period >> 8 & 0x0F);
    fineDue = fineDue || fine != (given & 0xFF);
    coarseDue = coarseDue || coarse != (given >> 8 & 0x0F);
    given = static_cast<std::uint16_t>(coarse << 8 | fine);
    if (fineDue && coarseDue && fine == 0) {
        give(true, coarse);
        return give(false, fine);
    }
    std::int64_t pitch = 0;
    if (fineDue) pitch = give(false, fine);
    if (coarseDue) pitch = give(true, coarse);
    return pitch;
}

}  // namespace regmidi
