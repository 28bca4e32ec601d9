#include "engine/SetupEvents.h"

#include <algorithm>

#include "engine/Fields.h"

namespace regmidi {

namespace {

constexpr std::uint32_t kTempoScale = 23040;  // bpm = 23040 div BarDelta
constexpr std::uint8_t kPsgStartProgram = 80;

}  // namespace

void AddSetupEvents(TMidiFormat& midi, std::int32_t barDelta) {
    midi.ClearEvents();
    midi.AddMasterVolume(0, 127);
    midi.SetDivision(kDivision);
    // Very long bars would give tempo 0; the slowest tempo the file can hold is used.
    midi.AddTempo(0, std::max<std::uint32_t>(1, kTempoScale / static_cast<std::uint32_t>(barDelta)));
    for (int c = 0; c < 16; ++c) {
        const auto ch = static_cast<std::uint8_t>(c);
        midi.AddPitchBendRange(0, ch, kBendRange);
        midi.AddPitchBend(0, ch, static_cast<std::uint8_t>(8 * c));
        midi.AddMonoMode(0, ch);
        midi.AddVolume(0, ch, 127);
        midi.AddExpression(0, ch, 127);
        midi.AddPan(0, ch, 64);
        // The PSG channels A..C start on the PSG program.
        if (c >= kFirstPsgChannel && c <= kFirstPsgChannel + 2) midi.AddProgramChange(0, ch, kPsgStartProgram);
    }
}

}  // namespace regmidi
