#pragma once

#include "model/AudioRoutingCatalog.h"
#include "model/TranslationSettings.h"

#include <vector>

namespace orvanelle {

// The sources to choose from: all audio, each application playing now, the microphone; the saved
// choice stays in (second) while its application is gone.
[[nodiscard]] std::vector<CaptureSource> captureSourceChoices(AudioRoutingCatalog& catalog, const CaptureSource& saved);

// The outputs to choose from: the default, then each device; the saved choice stays in (last) while
// its device is gone.
[[nodiscard]] std::vector<OutputDeviceSelection> outputDeviceChoices(AudioRoutingCatalog& catalog,
                                                                     const OutputDeviceSelection& saved);

}  // namespace orvanelle
