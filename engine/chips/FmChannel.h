// What the FM decoders (YM2151, OPN) share: the pitch of a key code at the channel's
// multiples, and the channel level from the operators' total levels under the connection.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/ChannelState.h"
#include "engine/Fields.h"
#include "engine/HeardPitch.h"
#include "engine/PitchTables.h"

namespace regmidi {

// The pitch of YM2151 key codes for one pitch base (the pitch of key code 0 at multiple 1
// and key fraction 0, 1/10000 Hz), through the shared table of that base when there is one.
class TFmPitch {
public:
    void SetBase(std::int64_t base) {
        if (base == base_) return;
        base_ = base;
        table_.reset();
        looked_ = false;
    }
    std::int64_t Base() const { return base_; }

    // The period rule's note of c's key code and key fraction at its smallest multiple (1
    // when unitMultiple, in extra mode, where the voice carries the multiples); note 0
    // restarts the note, unless the flush follows the exact pitch. Returns the pitch
    // (1/10000 Hz).
    std::int64_t Apply(TChannelState& c, bool unitMultiple) {
        std::uint8_t m = 1;
        if (!unitMultiple) m = std::min({c.Ops[0].MUL, c.Ops[1].MUL, c.Ops[2].MUL, c.Ops[3].MUL});
        const int octave = bitfield(c.KeyCode, 4, 3);
        const int code = bitfield(c.KeyCode, 0, 4);
        const int kf = bitfield(c.KeyFraction, 0, 6);
        std::int64_t pitch = 0;
        if (!looked_) {
            table_ = SharedFmPitchTable(base_);
            looked_ = true;
        }
        if (table_) {
            const std::size_t i = TFmPitchTable::Index(m + octave, code, kf);
            pitch = table_->pitch[i];
            c.ToneNote = table_->note[i];
        } else {
            pitch = TFmPitchTable::PitchOf(base_, m + octave, code, kf);
            c.ToneNote = NoteOf(pitch);
        }
        if (c.ToneNote == 0 && !c.FollowPitch) c.Retrigger = true;
        return pitch;
    }

private:
    std::int64_t base_ = kRglFmPitchBase;
    std::shared_ptr<const TFmPitchTable> table_;  // null: none kept for this base
    bool looked_ = false;                          // table_ was looked up for base_
};

namespace fmlevel {

// Which operators reach the output under each connection.
struct Carriers {
    std::array<bool, 4> carrier;  // M1, C1, M2, C2
    int count;
};
inline constexpr std::array<Carriers, 8> kCarriersByConnection{{
    {{false, false, false, true}, 1},  // CON 0: C2
    {{false, false, false, true}, 1},  // CON 1: C2
    {{false, false, false, true}, 1},  // CON 2: C2
    {{false, false, false, true}, 1},  // CON 3: C2
    {{false, true, false, true}, 2},   // CON 4: C1, C2
    {{false, true, true, true}, 3},    // CON 5: C1, M2, C2
    {{false, true, true, true}, 3},    // CON 6: C1, M2, C2
    {{true, true, true, true}, 4},     // CON 7: all four
}};

inline constexpr std::int32_t kMaxOpLevel = 128;

// kLevelShare[CON][op][OpLevel]: what one operator adds to the channel level, its output
// level divided (truncating) by the number of carriers, 0 for a modulator.
using LevelShares = std::array<std::array<std::array<std::uint8_t, kMaxOpLevel + 1>, 4>, 8>;
inline constexpr LevelShares kLevelShare = [] {
    LevelShares t{};
    for (std::size_t con = 0; con < 8; ++con) {
        const Carriers& c = kCarriersByConnection[con];
        for (std::size_t op = 0; op < 4; ++op) {
            for (std::int32_t level = 0; level <= kMaxOpLevel; ++level) {
                t[con][op][static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(c.carrier[op] ? level / c.count : 0);
            }
        }
    }
    return t;
}();

}  // namespace fmlevel

// The channel's level: the carriers' operator levels under its current connection.
inline void FmChannelLevel(TChannelState& c) {
    const auto& share = fmlevel::kLevelShare[c.Algorithm & 7];
    const auto& l = c.OpLevel;
    c.Level = static_cast<std::uint8_t>(share[0][static_cast<std::size_t>(l[0])] + share[1][static_cast<std::size_t>(l[1])] +
                                        share[2][static_cast<std::size_t>(l[2])] + share[3][static_cast<std::size_t>(l[3])]);
}

// Operator op's total level (0..127, the low 7 bits of tl are taken); the channel level
// follows by FmChannelLevel once every total level in hand is stored.
inline void FmStoreTotalLevel(TChannelState& c, std::size_t op, std::uint8_t tl) {
    const std::uint8_t level = bitfield(tl, 0, 7);
    c.Ops[op].TL = level;
    // Modulators count one step louder, so that CON 7 at TL 0 sums to 127; operator
    // levels stay within 0..128.
    c.OpLevel[op] = LevelTable[level] + (op != 3 ? 1 : 0);
}

// The exact pitch of the channel's pitch registers at multiple 1 (none: no pitch), which
// the flush follows when `follow` (as heard).
inline void FmExactPitch(TChannelState& c, std::optional<std::int32_t> pitch, bool follow) {
    c.FollowPitch = follow;
    c.Pitch = pitch.value_or(kNoPitch);
}

// A key write: released (no slot keyed) restarts the note at the next key on.
inline void FmKey(TChannelState& c, bool released) {
    c.KeyOff = released;
    if (released) c.Retrigger = true;
}

// Outputs, feedback and connection: the program is chosen again at the next sounding flush.
inline void FmConnection(TChannelState& c, bool left, bool right, std::uint8_t feedback, std::uint8_t connection) {
    c.Pan = PanOf(left, right);
    c.Feedback = feedback;
    c.Algorithm = connection;
    c.ProgramPending = true;
}

}  // namespace regmidi
