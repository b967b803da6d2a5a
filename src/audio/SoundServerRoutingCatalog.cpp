/*
 * Answers both catalog queries by passing the held sound server and collation to the static
 * listing helpers, keeping no result between calls.
 */
#include "audio/SoundServerRoutingCatalog.h"

#include "audio/OutputDevices.h"
#include "audio/PlayingApplications.h"

namespace orvanelle {

std::vector<PlayingApplication> SoundServerRoutingCatalog::activeOutputApps() {
    return PlayingApplications::activeOutputApps(*server_, *collation_);
}

std::vector<OutputDevice> SoundServerRoutingCatalog::outputDevices() {
    return OutputDevices::outputDevices(*server_, *collation_);
}

}  // namespace orvanelle
