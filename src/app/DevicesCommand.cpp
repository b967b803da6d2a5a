#include "app/DevicesCommand.h"

#include "app/CompositionRoot.h"
#include "settings/TranslationSettingsTitles.h"

#include <algorithm>
#include <ostream>
#include <vector>

namespace orvanelle {

namespace {

// The view model's lists: what plays now and the fixed choices, with the saved choice kept in
// while its application or device is gone.
std::vector<CaptureSource> captureSources(AudioRoutingCatalog& catalog, const CaptureSource& saved) {
    std::vector<CaptureSource> sources{CaptureSource::systemAudio()};
    for (const auto& application : catalog.activeOutputApps()) {
        sources.push_back(CaptureSource::selectedApp(application.appID, application.displayName));
    }
    sources.push_back(CaptureSource::microphone());
    if (std::find(sources.begin(), sources.end(), saved) == sources.end()) sources.insert(sources.begin() + 1, saved);
    return sources;
}

std::vector<OutputDeviceSelection> outputDevices(AudioRoutingCatalog& catalog, const OutputDeviceSelection& saved) {
    std::vector<OutputDeviceSelection> outputs{OutputDeviceSelection::systemDefault()};
    for (const auto& device : catalog.outputDevices()) {
        outputs.push_back(OutputDeviceSelection::device(device.uid, device.name));
    }
    if (std::find(outputs.begin(), outputs.end(), saved) == outputs.end()) outputs.push_back(saved);
    return outputs;
}

}  // namespace

int DevicesCommand::run() const {
    auto& appPlatform = context_.platform();
    const auto catalog = CompositionRoot::makeRoutingCatalog(appPlatform);
    const auto saved = CompositionRoot::makeSettingsStore(appPlatform)->read();
    const auto& localization = context_.localization();
    auto& output = context_.output();
    output << context_.say("headless.captureSources", "Capture sources:") << "\n";
    for (const auto& source : captureSources(*catalog, saved.captureSource)) {
        output << "  " << localization.format(title(source));
        if (source.kind() == CaptureSource::Case::selectedApp) output << "  (app:" << source.appID() << ")";
        output << "\n";
    }
    output << context_.say("headless.outputDevices", "Output devices:") << "\n";
    for (const auto& selection : outputDevices(*catalog, saved.outputDeviceSelection)) {
        output << "  " << localization.format(title(selection));
        if (selection.kind() == OutputDeviceSelection::Case::device) output << "  (" << selection.uid() << ")";
        output << "\n";
    }
    return 0;
}

}  // namespace orvanelle
