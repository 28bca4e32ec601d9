#include "engine/ClockEvent.h"

#include <algorithm>
#include <memory>
#include <bit>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "engine/ExtendedFloat.h"
#include "engine/Fields.h"
#include "engine/HeardPitch.h"
#include "engine/Outputs.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

constexpr std::uint16_t kDivision = 48;           // ticks per quarter note
constexpr std::uint32_t kTempoScale = 23040;      // bpm = 23040 div BarDelta
constexpr std::uint32_t kEndOfTrackFrames = 16;   // frames between the last flush and the end
constexpr std::uint32_t kMaxTick = 0xFFFFFFFF;

constexpr int kLastPsgChannel = kFirstPsgChannel + 2;

constexpr std::uint8_t kFmProgram = 87;      // program of every FM voice outside extra mode
constexpr std::uint8_t kPsgStartProgram = 80;
constexpr std::uint8_t kMaxCapturedVoices = 126;
constexpr std::uint8_t kNoiseOnlyMode = 1;   // PSG mixer mode: tone off, noise on
constexpr std::uint8_t kNoiseHitRise = 2;    // amplitude rise above this restarts a noise hit
constexpr std::uint8_t kBendRange = 12;      // semitones, set up on every channel

// The bend that the setup sends on channel c: 8192 + 8c, its low seven bits.
constexpr std::uint16_t SetupBend(int c) { return static_cast<std::uint16_t>(0x40 << 7 | ((8 * c) & 0x7F)); }

bool IsPsgChannel(int ch) { return ch >= kFirstPsgChannel && ch <= kLastPsgChannel; }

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

TClockEvent::TClockEvent() { Reset(); }

void TClockEvent::Reset() {
    if (BarDelta < 1) {
        throw Exception(Text(TMsg::BarDeltaRange, {std::to_string(BarDelta)}));
    }
    Midi.ClearEvents();
    Voices.Clear();
    Midi.AddMasterVolume(0, 127);
    Frames = 0;
    VoiceCount = 0;
    sentProgram_.fill(kNoProgram);
    PanOutput = true;
    IgnoreSoftEnvelope = false;
    Midi.SetDivision(kDivision);
    // Very long bars would give tempo 0; the slowest tempo the file can hold is used.
    Midi.AddTempo(0, std::max<std::uint32_t>(1, kTempoScale / static_cast<std::uint32_t>(BarDelta)));
    for (int c = 0; c < kChannels; ++c) {
        const auto ch = static_cast<std::uint8_t>(c);
        Midi.AddPitchBendRange(0, ch, kBendRange);
        Midi.AddPitchBend(0, ch, static_cast<std::uint8_t>(8 * c));
        followers_[static_cast<std::size_t>(c)] = TPitchFollower(SetupBend(c), kBendRange);
        Midi.AddMonoMode(0, ch);
        Midi.AddVolume(0, ch, 127);
        Midi.AddExpression(0, ch, 127);
        Midi.AddPan(0, ch, 64);
        if (IsPsgChannel(c)) Midi.AddProgramChange(0, ch, kPsgStartProgram);
        Cur[c] = TChannelState{};
        TVm3::InitVoice(VoiceScratch);
        Prev[c] = Cur[c];
    }
}

void TClockEvent::Start(const TConversionSettings& settings, bool extraMode) {
    BarDelta = settings.BarDelta;
    Reset();
    PanOutput = settings.PanOutput;
    IgnoreSoftEnvelope = settings.IgnoreSoftEnvelope;
    ExtraMode = extraMode;
}

std::uint32_t TClockEvent::TickOf(std::uint64_t frames) const {
    // The exact tick is frames x 1536 / (5 x BarDelta). The three roundings of the
    // extended computation leave its result within 3 x 2^-64 of that, relatively: less
    // than 2^-30 below 2^32 ticks. A quotient with a remainder lies at least
    // 1 / (5 x BarDelta), here more than 2^-28, from either integer beside it, so the
    // truncated result is the integer quotient. Exact quotients, which the roundings
    // may leave just below the integer, and the far ranges take the full computation,
    // but for a scale that is a binary fraction: an exact quotient makes 5 divide
    // frames, so frames x 192 / 120 is an integer, both factors are exact and so is
    // their product, the quotient itself.
    if (BarDelta != scaleBarDelta_) {
        scale_ = Extended::Divide(Extended::FromInteger(192), static_cast<std::uint64_t>(BarDelta));
        // 192 / BarDelta is a binary fraction when BarDelta / gcd(BarDelta, 192) is a power of two.
        const auto reduced = static_cast<std::uint32_t>(BarDelta / std::gcd(BarDelta, 192));
        scaleExact_ = std::has_single_bit(reduced);
        scaleBarDelta_ = BarDelta;
    }
    constexpr std::uint64_t kFastFrames = std::uint64_t{1} << 53;  // frames x 1536 fits 64 bits
    constexpr std::uint64_t kFastDivisor = std::uint64_t{1} << 28;
    const std::uint64_t divisor = 5 * static_cast<std::uint64_t>(BarDelta);
    if (frames < kFastFrames && divisor < kFastDivisor) {
        const std::uint64_t ticks = frames * 1536;
        const std::uint64_t quotient = ticks / divisor;
        if ((scaleExact_ || ticks % divisor != 0) && quotient < kMaxTick) return static_cast<std::uint32_t>(quotient);
    }
    const Extended& a = scale_;
    const Extended b = Extended::Divide(Extended::FromInteger(frames * 192), 120);
    return static_cast<std::uint32_t>(Extended::Multiply(a, b).Truncate(kMaxTick));
}

void TClockEvent::Flush() { FlushChannels(LiveChannels); }

void TClockEvent::FlushChannels(std::uint16_t channels) {
    const std::uint32_t tick = TickOf(Frames);
    written_ = static_cast<std::uint16_t>(written_ & ~channels);
    flushedIgnoringSoftEnvelope_ = IgnoreSoftEnvelope;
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
        if (PanOutput && pan != prev.Pan) Midi.AddPan(tick, ch, pan);

        // 5. Expression; a silent channel keeps the expression last in force.
        if (!IgnoreSoftEnvelope && sounding && level != lastLevel) Midi.AddExpression(tick, ch, level);

        // 6. Notes: a followed pitch's moves go out as bends.
        if (cur.FollowPitch) {
            FollowPitch(i, sounding, retrigger, tick);
        } else {
            const std::uint8_t lastNote = NoteOfChannel(prev);
            const bool replaced = note != lastNote || retrigger;
            if (wasSounding && (!sounding || replaced)) Midi.AddNoteOff(tick, ch, lastNote);
            if (sounding && (!wasSounding || replaced)) Midi.AddNoteOn(tick, ch, note, IgnoreSoftEnvelope ? level : 127);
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
        if (!IgnoreSoftEnvelope && !sounding) prev.Level = lastLevel;
    }
}

void TClockEvent::FollowPitch(int i, bool sounding, bool retrigger, std::uint32_t tick) {
    const TChannelState& cur = Cur[static_cast<std::size_t>(i)];
    const auto ch = static_cast<std::uint8_t>(i);
    // The heard fundamental over the pitch registers' tone; in extra mode the voice in the
    // bank carries the multiples, so the note is the key's own.
    const auto offset = [&] { return ExtraMode ? 0 : MultipleOffset(HeardMultipleTwice(cur.Algorithm, cur.Ops)); };
    const TFollowedNote n =
        followers_[static_cast<std::size_t>(i)].Follow(sounding, retrigger, cur.Pitch, cur.NoteRange, offset);
    if (n.NoteOff) Midi.AddNoteOff(tick, ch, n.OffNote);
    if (n.Bend) Midi.AddPitchBendValue(tick, ch, n.BendValue);
    if (n.NoteOn) Midi.AddNoteOn(tick, ch, n.OnNote, IgnoreSoftEnvelope ? cur.Level : 127);
}

void TClockEvent::SendProgram(int i, std::uint32_t tick, std::uint8_t program) {
    Midi.AddProgramChange(tick, static_cast<std::uint8_t>(i), program);
    sentProgram_[static_cast<std::size_t>(i)] = program;
}

std::uint8_t TClockEvent::ChooseProgram(int i, std::uint32_t tick, std::uint8_t lastProgram) {
    const TChannelState& now = Cur[static_cast<std::size_t>(i)];
    std::uint8_t program = now.Program;
    const bool voice = (VoiceChannels >> i & 1) != 0;
    if (voice && ExtraMode) {
        CaptureVoice(now);
        const int found = Voices.FindVoice(VoiceScratch);
        if (found >= 0) {
            program = static_cast<std::uint8_t>(found);
        } else if (VoiceCount < kMaxCapturedVoices) {
            Voices.AddVoice(VoiceScratch, VoiceCount, "Regmidi");
            program = VoiceCount;
            ++VoiceCount;
        } else if (program > 127) {
            program = 0;  // bank full, no voice chosen yet
        }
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

void TClockEvent::Complete() {
    for (TChannelState& c : Cur) {
        c.Sounding = false;
        c.ToneNote = kNoToneNote;
        c.Pitch = kNoPitch;
        c.KeyOff = false;
    }
    Flush();
    AdvanceFrames(kEndOfTrackFrames);
    Midi.SetEndOfTrack(TickOf(Frames));
    if (ExtraMode) {
        TVm3::InitVoice(VoiceScratch);
        Voices.AddVoice(VoiceScratch, VoiceCount, "Regmidi-End");
    }
}

void TClockEvent::Finish(const std::string& midiFileName) {
    Complete();
    CommitFiles(Midi, Voices, ExtraMode, midiFileName);
}

void TClockEvent::CaptureVoice(int ch) { CaptureVoice(Cur[static_cast<std::size_t>(ch)]); }

void TClockEvent::CaptureVoice(const TChannelState& s) {
    TVoiceRecord& r = VoiceScratch;
    TVm3::InitVoice(r);
    TVm3::SetAlgorithm(r, AlgorithmMap[s.Algorithm & 7]);
    TVm3::SetFeedback(r, 0, s.Feedback);
    // Rates and key scaling have half the resolution in the record; TL is clamped to
    // its six bits and the carrier C2 carries none.
    auto putOperator = [&r](int block, const TOperatorState& o, std::uint8_t tl) {
        TVm3::SetAR(r, block, o.AR >> 1);
        TVm3::SetD1R(r, block, o.D1R >> 1);
        TVm3::SetD2R(r, block, o.D2R >> 1);
        TVm3::SetRR(r, block, o.RR);
        TVm3::SetD1L(r, block, o.D1L);
        TVm3::SetTL(r, block, tl);
        TVm3::SetKS(r, block, o.KS >> 1);
        TVm3::SetMUL(r, block, o.MUL);
        TVm3::SetDT1(r, block, o.DT1);
        TVm3::SetAMSEN(r, block, o.AMSEN);
    };
    for (int k = 0; k < 4; ++k) {
        const TOperatorState& o = s.Ops[static_cast<std::size_t>(k)];
        putOperator(k, o, k == 3 ? 0 : std::min<std::uint8_t>(o.TL, 63));
    }
    // Connection 5: M1 feeds all three carriers; block 2 takes M1's fields OR-ed in.
    if (s.Algorithm == 5) putOperator(2, s.Ops[0], s.Ops[0].TL >> 1);
}

}  // namespace regmidi
