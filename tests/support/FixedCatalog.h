#pragma once

#include "session/AudioRoutingCatalog.h"

#include <vector>

namespace orvanelle::testing {

// Routing lists a test sets by hand.
class FixedCatalog final : public AudioRoutingCatalog {
public:
    std::vector<MacCaptureApp> activeOutputApps() override { return apps; }
    std::vector<MacAudioOutputDevice> outputDevices() override { return devices; }
    std::vector<MacCaptureApp> apps;
    std::vector<MacAudioOutputDevice> devices;
};

}  // namespace orvanelle::testing
