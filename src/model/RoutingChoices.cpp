/*
 * Builds the lists of selectable sources and outputs from what the catalog reports at the moment
 * of the call. The saved choice is added only when no entry compares equal to it, so it is neither
 * lost nor listed twice.
 */
#include "model/RoutingChoices.h"

#include <algorithm>

namespace orvanelle {

std::vector<CaptureSource> captureSourceChoices(AudioRoutingCatalog& catalog, const CaptureSource& saved) {
    std::vector<CaptureSource> sources{CaptureSource::systemAudio()};
    for (const auto& application : catalog.activeOutputApps()) {
        sources.push_back(CaptureSource::selectedApp(application.appID, application.displayName));
    }
    sources.push_back(CaptureSource::microphone());
    // The list already holds at least system audio and the microphone, so `begin() + 1` is valid;
    // the order becomes system audio, saved choice, applications, microphone.
    if (std::find(sources.begin(), sources.end(), saved) == sources.end()) sources.insert(sources.begin() + 1, saved);
    return sources;
}

std::vector<OutputDeviceSelection> outputDeviceChoices(AudioRoutingCatalog& catalog, const OutputDeviceSelection& saved) {
    std::vector<OutputDeviceSelection> outputs{OutputDeviceSelection::systemDefault()};
    for (const auto& device : catalog.outputDevices()) {
        outputs.push_back(OutputDeviceSelection::device(device.uid, device.name));
    }
    if (std::find(outputs.begin(), outputs.end(), saved) == outputs.end()) outputs.push_back(saved);
    return outputs;
}

}  // namespace orvanelle
