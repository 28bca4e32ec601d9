#include "engine/Flush.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/Fields.h"
#include "engine/HeardPitch.h"
#include "engine/SetupEvents.h"

namespace regmidi {

namespace {

constexpr std::uint8_t kFmProgram = 87;    // program of every FM voice outside extra mode
constexpr std::uint8_t kNoiseOnlyMode = 1; // PSG mixer mode: tone off, noise on
constexpr std::uint8_t kNoiseHitRise = 2;  // amplitude rise above this restarts a noise hit

const TConversionSettings kDefaultSettings;

// to = from but for the operators (Ops, OpLevel), which only the decoders and the voice
// capture read, and those from Cur: the flush compares none of them. Their copy would
// wait for the decoders' stores into them of the same frame.
void CopyAllButOperators(TChannelState& to, const TChannelState& from) {
    static_assert(std::is_trivially_copyable_v<TChannelState> && std::is_standard_layout_v<TChannelState>);
    constexpr std::size_t kOps = offsetof(TChannelState, Ops);
    constexpr std::size_t kAfterOps = offsetof(TChannelState, Sounding);
    constexpr std::size_t kOpLevel = offsetof(TChannelState, OpLevel);
    constexpr std::size_t kAfterOpLevel = offsetof(TChannelState, PsgVolume);
    // Every field but the operators is copied: a field placed between them and the next
    // one stops the build here.
    static_assert(kAfterOps == kOps + sizeof(TChannelState::Ops));
    static_assert(kAfterOpLevel == kOpLevel + sizeof(TChannelState::OpLevel));
    auto* t = reinterpret_cast<std::uint8_t*>(&to);
    const auto* f = reinterpret_cast<const std::uint8_t*>(&from);
    std::memcpy(t, f, kOps);
    std::memcpy(t + kAfterOps, f + kAfterOps, kOpLevel - kAfterOps);
    std::memcpy(t + kAfterOpLevel, f + kAfterOpLevel, sizeof(TChannelState) - kAfterOpLevel);
}

}  // namespace

TFlush::TFlush(TMidiFormat& midi, TVoiceCapture& voices) : midi_(midi), voices_(voices), settings_(&kDefaultSettings) {
    Start(kDefaultSettings, false);
}

void TFlush::Start(const TConversionSettings& settings, bool extraMode) {
    settings_ = &settings;
    extraMode_ = extraMode;
    written_ = 0;
    sentProgram_.fill(kNoProgram);
    lastNote_.fill(NoteOfChannel(TChannelState{}));
    for (int c = 0; c < kChannels; ++c) {
        const auto i = static_cast<std::size_t>(c);
        followers_[i] = TPitchFollower(SetupBend(c), kBendRange);
        Cur[i] = TChannelState{};
        Prev[i] = Cur[i];
    }
    Drums = TDrumHits{};
    drumSounding_ = {};
}

void TFlush::FlushChannels(std::uint16_t channels, std::uint32_t tick) {
    const bool panOutput = settings_->PanOutput;
    const bool ignoreSoftEnvelope = settings_->IgnoreSoftEnvelope;
    written_ = static_cast<std::uint16_t>(written_ & ~channels);
    for (unsigned left = channels; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        TChannelState& cur = Cur[static_cast<std::size_t>(i)];
        TChannelState& prev = Prev[static_cast<std::size_t>(i)];
        const auto ch = static_cast<std::uint8_t>(i);
        const std::uint8_t note = NoteOfChannel(cur), level = cur.Level, pan = cur.Pan;
        const std::uint8_t lastLevel = prev.Level;
        const bool wasSounding = prev.Sounding;

        // 1. Sounding.
        const bool sounding = note != 0 && !cur.KeyOff && level != 0;

        // 2. Noise retrigger: a noise-only channel whose amplitude jumps starts a new hit.
        const bool retrigger =
            cur.Retrigger || (cur.Algorithm == kNoiseOnlyMode && cur.PsgVolume > prev.PsgVolume + kNoiseHitRise);

        // 3. Program, at the first flush in which the channel sounds after a voice or
        //    mixer setting, or with its first note when none was sent on it yet.
        const bool bySent = (SentProgramChannels >> i & 1) != 0;
        bool programPending = cur.ProgramPending || (bySent && sentProgram_[static_cast<std::size_t>(i)] == kNoProgram);
        std::uint8_t program = cur.Program;
        if (programPending && sounding) {
            program = ChooseProgram(i, tick, bySent ? sentProgram_[static_cast<std::size_t>(i)] : prev.Program);
            programPending = false;
        }

        // 4. Pan.
        if (panOutput && pan != prev.Pan) midi_.AddPan(tick, ch, pan);

        // 5. Expression; a silent channel keeps the expression last in force.
        if (!ignoreSoftEnvelope && sounding && level != lastLevel) midi_.AddExpression(tick, ch, level);

        // 6. Notes: a followed pitch's moves go out as bends.
        if (cur.FollowPitch) {
            FollowPitch(i, sounding, retrigger, tick);
        } else {
            const std::uint8_t lastNote = lastNote_[static_cast<std::size_t>(i)];
            const bool replaced = note != lastNote || retrigger;
            if (wasSounding && (!sounding || replaced)) midi_.AddNoteOff(tick, ch, lastNote);
            if (sounding && (!wasSounding || replaced)) midi_.AddNoteOn(tick, ch, note, ignoreSoftEnvelope ? level : 127);
        }

        // 7. Retrigger lives for one flush; 8. Prev becomes Cur (but for the operators),
        //    but a silent channel's level stays the one last sent. The fields are set in
        //    both records rather than copied after a store into Cur, which the copy
        //    would wait for.
        CopyAllButOperators(prev, cur);
        for (TChannelState* r : {&cur, &prev}) {
            r->Sounding = sounding;
            r->Retrigger = false;
            r->Program = program;
            r->ProgramPending = programPending;
        }
        if (!ignoreSoftEnvelope && !sounding) prev.Level = lastLevel;
        lastNote_[static_cast<std::size_t>(i)] = note;
    }
}

void TFlush::FollowPitch(int i, bool sounding, bool retrigger, std::uint32_t tick) {
    const TChannelState& cur = Cur[static_cast<std::size_t>(i)];
    const auto ch = static_cast<std::uint8_t>(i);
    // The heard fundamental over the pitch registers' tone; in extra mode the voice in the
    // bank carries the multiples, so the note is the key's own.
    const auto offset = [&] { return extraMode_ ? 0 : MultipleOffset(HeardMultipleTwice(cur.Algorithm, cur.Ops)); };
    const TFollowedNote n =
        followers_[static_cast<std::size_t>(i)].Follow(sounding, retrigger, cur.Pitch, cur.NoteRange, offset);
    if (n.NoteOff) midi_.AddNoteOff(tick, ch, n.OffNote);
    if (n.Bend) midi_.AddPitchBendValue(tick, ch, n.BendValue);
    if (n.NoteOn) midi_.AddNoteOn(tick, ch, n.OnNote, settings_->IgnoreSoftEnvelope ? cur.Level : 127);
}

void TFlush::SendProgram(int i, std::uint32_t tick, std::uint8_t program) {
    midi_.AddProgramChange(tick, static_cast<std::uint8_t>(i), program);
    sentProgram_[static_cast<std::size_t>(i)] = program;
}

std::uint8_t TFlush::ChooseProgram(int i, std::uint32_t tick, std::uint8_t lastProgram) {
    const TChannelState& now = Cur[static_cast<std::size_t>(i)];
    std::uint8_t program = now.Program;
    const bool voice = (VoiceChannels >> i & 1) != 0;
    if (voice && extraMode_) {
        program = voices_.ProgramOf(now, program);
        if (program != lastProgram) SendProgram(i, tick, program);
    } else if (voice) {
        program = kFmProgram;
        SendProgram(i, tick, program);
    } else if (program != lastProgram && program <= 127) {
        // A decoder that never chose a program (255) leaves the channel as it is.
        SendProgram(i, tick, program);
    }
    return program;
}

void TFlush::FlushDrumsOf(std::uint64_t now, const TFrameTicks& ticks) {
    // Releases due by this frame: one frame after the hit.
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::uint64_t left = drumSounding_[half]; left != 0; left &= left - 1) {
            const std::size_t key = half * 64 + static_cast<std::size_t>(std::countr_zero(left));
            if (drumOffFrame_[key] > now) continue;
            midi_.AddNoteOff(ticks.TickOf(drumOffFrame_[key]), kDrumChannel, static_cast<std::uint8_t>(key));
            drumSounding_[half] &= ~(std::uint64_t{1} << (key & 63));
        }
    }
    if (!Drums.Any()) return;
    const std::uint32_t tick = ticks.TickOf(now);
    Drums.TakeHits([&](std::uint8_t key, std::uint8_t velocity) {
        midi_.AddNoteOn(tick, kDrumChannel, key, velocity);
        drumOffFrame_[key] = now + 1;
        drumSounding_[key >> 6] |= std::uint64_t{1} << (key & 63);
    });
}

void TFlush::ReleaseDrums(const TFrameTicks& ticks) {
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::uint64_t left = drumSounding_[half]; left != 0; left &= left - 1) {
            const std::size_t key = half * 64 + static_cast<std::size_t>(std::countr_zero(left));
            midi_.AddNoteOff(ticks.TickOf(drumOffFrame_[key]), kDrumChannel, static_cast<std::uint8_t>(key));
        }
        drumSounding_[half] = 0;
    }
}

}  // namespace regmidi
