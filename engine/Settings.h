// The settings a conversion runs with: one value, built in one place and given whole.
#pragma once

#include <cstdint>
#include <string>

namespace regmidi {

struct TConversionSettings {
    std::int32_t BarDelta = 192;      // one bar in 1/96 s
    bool PanOutput = true;
    bool IgnoreSoftEnvelope = false;
    bool ForceExtraMode = false;      // extra mode whatever the marker file says
    unsigned VgmLoops = 0;            // times a VGM's loop section plays again
    std::string MarkerFolder;         // empty: the converter's own (DefaultMarkerFolder())
    // FM notes at the pitch the chip sounds, held notes' moves as pitch bends (--as-heard)
    bool AsHeard = false;
};

// Whether a conversion with these settings runs in extra mode (FM voices into a bank
// beside the MIDI file): forced, or switched on by "extramode.txt" in the marker folder.
bool ExtraModeInForce(const TConversionSettings& settings);

// Raises Exception (the bar-length message) for a bar length below 1.
void CheckBarDelta(const TConversionSettings& settings);

}  // namespace regmidi
