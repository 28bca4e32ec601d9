// The events every MIDI file of a conversion begins with, at tick 0: master volume,
// tempo, and on each of the 16 channels bend range, bend, mono mode, volume, expression
// and pan, with the PSG channels' program (149 events).
#pragma once

#include <cstdint>

#include "midi/MidiUnit.h"

namespace regmidi {

inline constexpr std::uint16_t kDivision = 48;   // ticks per quarter note
inline constexpr std::uint8_t kBendRange = 12;   // semitones, set up on every channel

// The bend that the setup sends on channel c: 8192 + 8c, its low seven bits.
constexpr std::uint16_t SetupBend(int c) { return static_cast<std::uint16_t>(0x40 << 7 | ((8 * c) & 0x7F)); }

// Empties midi's event list and queues the setup events for one bar of barDelta
// (1/96 s, at least 1).
void AddSetupEvents(TMidiFormat& midi, std::int32_t barDelta);

}  // namespace regmidi
