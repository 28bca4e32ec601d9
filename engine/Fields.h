// Field helpers that every register decoder and reader shares: bit fields of a register
// byte, little-endian reads, the pan of a pair of output bits, the MIDI channel numbers
// and the FM pitch base of the register log's YM2151.
#pragma once

#include <array>
#include <cstdint>

namespace regmidi {

// Bits start..start+length-1 of data, shifted down to bit 0.
constexpr std::uint8_t bitfield(std::uint8_t data, int start, int length) {
    return static_cast<std::uint8_t>((data >> start) & ((1u << length) - 1));
}

// Little-endian 16- and 32-bit values at p (the caller has checked that the bytes are there).
constexpr std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// MIDI pan by a chip's two output bits, index left + 2 x right: none, left, right, both.
inline constexpr std::array<std::uint8_t, 4> kPanByOutputs{64, 0, 127, 64};
constexpr std::uint8_t PanOf(bool left, bool right) { return kPanByOutputs[(left ? 1 : 0) + (right ? 2 : 0)]; }

// MIDI channels, counted from 0 (players number them from 1): the first FM channel, the
// PSG tone channels A..C, the noise channel, and General MIDI's percussion channel.
inline constexpr int kFirstFmChannel = 0;
inline constexpr int kFirstPsgChannel = 10;
inline constexpr int kPsgNoiseChannel = 13;
inline constexpr int kDrumChannel = 9;

// The pitch of YM2151 key code 0 at multiple 1 and key fraction 0 on the register log's
// 4 MHz chip (1/10000 Hz).
inline constexpr std::int64_t kRglFmPitchBase = 194454;

// The pitch of key code 0 for a YM2151 of the given clock (Hz): round(194454 x clock /
// 4000000), halves up (1/10000 Hz).
constexpr std::int64_t Ym2151PitchBase(std::uint32_t clock) {
    constexpr std::uint64_t kReferenceClock = 4000000;  // Hz
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(kRglFmPitchBase) * clock + kReferenceClock / 2) / kReferenceClock);
}

}  // namespace regmidi
