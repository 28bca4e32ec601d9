#include "engine/Settings.h"

#include "platform/Platform.h"

namespace regmidi {

bool ExtraModeInForce(const TConversionSettings& settings) {
    if (settings.ForceExtraMode) return true;
    const std::string& folder = settings.MarkerFolder.empty() ? DefaultMarkerFolder() : settings.MarkerFolder;
    return FileExists(folder + "extramode.txt");
}

}  // namespace regmidi
