/*
 * Resolves extra mode from flag or disk, and bounds the bar length.
 */
#include "engine/Settings.h"

#include <string>

#include "platform/Messages.h"
#include "platform/Platform.h"

namespace regmidi {

bool ExtraModeInForce(const TConversionSettings& settings) {
    if (settings.ForceExtraMode) return true;
    const std::string& folder = settings.MarkerFolder.empty() ? DefaultMarkerFolder() : settings.MarkerFolder;
    // Plain concatenation: a given MarkerFolder must end in a path separator.
    return FileExists(folder + "extramode.txt");
}

void CheckBarDelta(const TConversionSettings& settings) {
    // AddSetupEvents divides by the bar length, so 0 must stop here.
    if (settings.BarDelta < 1) throw Exception(Text(TMsg::BarDeltaRange, {std::to_string(settings.BarDelta)}));
}

}  // namespace regmidi
