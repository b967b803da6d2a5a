/*
 * Passes both queries on with the hardware and collation it holds; nothing is cached here, so
 * every call asks afresh.
 */
#include "audio/MacAudioRoutingCatalog.h"

#include "audio/MacAudioOutputDeviceManager.h"
#include "audio/MacAudioProcessCatalog.h"

namespace orvanelle {

std::vector<MacCaptureApp> MacAudioRoutingCatalog::activeOutputApps() {
    return MacAudioProcessCatalog::activeOutputApps(*hardware_, *collation_);
}

std::vector<MacAudioOutputDevice> MacAudioRoutingCatalog::outputDevices() {
    return MacAudioOutputDeviceManager::outputDevices(*hardware_, *collation_);
}

}  // namespace orvanelle
