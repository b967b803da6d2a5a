#pragma once

#include "model/AudioRoutingCatalog.h"

#include <vector>

namespace orvanelle::test {

// Routing lists a test sets by hand.
class FixedCatalog final : public AudioRoutingCatalog {
public:
    std::vector<PlayingApplication> activeOutputApps() override { return apps; }
    std::vector<OutputDevice> outputDevices() override { return devices; }
    std::vector<PlayingApplication> apps;
    std::vector<OutputDevice> devices;
};

}  // namespace orvanelle::test
