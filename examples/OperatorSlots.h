// Where each operator of a YM2151 channel sits in a group of operator registers: the
// offset from the group's base (0x40, 0x60, ... 0xE0) before the channel number is
// added, for M1, C1, M2 and C2 in that order (address bits 4-3: slot = 2 x bit 3 + bit 4).
// Shared by the log writers, the benchmark generator and the tests.
#pragma once

#include <array>
#include <cstdint>

namespace regmidi {

inline constexpr std::array<std::uint8_t, 4> kOperatorSlotOffsets{0x00, 0x10, 0x08, 0x18};  // M1 C1 M2 C2

// The register of operator op (0 M1, 1 C1, 2 M2, 3 C2) of channel ch in the group at base.
constexpr std::uint8_t OperatorRegister(std::uint8_t base, int ch, int op) {
    return static_cast<std::uint8_t>(base + kOperatorSlotOffsets[static_cast<std::size_t>(op)] + ch);
}

}  // namespace regmidi
