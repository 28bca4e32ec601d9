#include "engine/VoiceCapture.h"

#include <algorithm>


namespace regmidi {

void TVoiceCapture::Clear() {
    Bank.Clear();
    Count = 0;
    TVm3::InitVoice(Scratch);
}

void TVoiceCapture::Capture(const TChannelState& s) {
    TVoiceRecord& r = Scratch;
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

std::uint8_t TVoiceCapture::ProgramOf(const TChannelState& s, std::uint8_t program) {
    Capture(s);
    const int found = Bank.FindVoice(Scratch);
    if (found >= 0) return static_cast<std::uint8_t>(found);
    if (Count < kMaxVoices) {
        Bank.AddVoice(Scratch, Count, "Regmidi");
        return Count++;
    }
    return program > 127 ? 0 : program;  // bank full, no voice chosen yet
}

void TVoiceCapture::Close() {
    TVm3::InitVoice(Scratch);
    Bank.AddVoice(Scratch, Count, "Regmidi-End");
}

}  // namespace regmidi
