// What both fuzz targets do with their input's first three bytes, and how they report a
// broken invariant.
//   byte 0: bit 0 pan off, bit 1 ignore the soft envelope, bit 2 extra mode, bits 3-4
//           the VGM loops, bit 5 as heard; bytes 1-2: the bar length, 1 + value mod 32767.
// The rest is the input file: a register log or a VGM, plain or gzip-compressed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/rglUnit.h"

namespace regmidi::fuzz {

inline constexpr std::size_t kSettingBytes = 3;

inline void ApplySettings(TrglFormat& format, const std::uint8_t* data) {
    TConversionSettings& settings = format.Settings;
    settings.PanOutput = (data[0] & 1) == 0;
    settings.IgnoreSoftEnvelope = (data[0] & 2) != 0;
    settings.ForceExtraMode = (data[0] & 4) != 0;
    settings.VgmLoops = (data[0] >> 3) & 3;
    settings.AsHeard = (data[0] & 0x20) != 0;
    settings.BarDelta = 1 + (data[1] << 8 | data[2]) % 32767;
}

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace regmidi::fuzz
