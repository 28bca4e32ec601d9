// Extra mode's voice bank: the FM voice of a channel captured as a bank record, each
// distinct voice added once, up to 126 of them, and the bank closed by its end marker.
#pragma once

#include <cstdint>

#include "engine/ChannelState.h"
#include "voicebank/vm3unit.h"

namespace regmidi {

class TVoiceCapture {
public:
    static constexpr std::uint8_t kMaxVoices = 126;

    TVoiceCapture() { Clear(); }
    // An empty bank, for a new conversion.
    void Clear();

    // Builds Scratch from the FM voice of channel record s.
    void Capture(const TChannelState& s);
    // The program of the voice of s: its bank number, the voice added first when it is
    // new and the bank has room; else `program` as it was (0 for none yet, 255).
    std::uint8_t ProgramOf(const TChannelState& s, std::uint8_t program);
    // The end marker after the last voice.
    void Close();

    TVm3 Bank;
    std::uint8_t Count = 0;  // voices in the bank, 0..126
    TVoiceRecord Scratch{};
};

}  // namespace regmidi
