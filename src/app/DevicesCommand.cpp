#include "app/DevicesCommand.h"

#include "app/CompositionRoot.h"
#include "model/RoutingChoices.h"
#include "settings/TranslationSettingsTitles.h"

#include <ostream>
#include <vector>

namespace orvanelle {

int DevicesCommand::run() const {
    auto& appPlatform = context_.platform();
    const auto catalog = CompositionRoot::makeRoutingCatalog(appPlatform);
    const auto saved = CompositionRoot::makeSettingsStore(appPlatform)->read();
    const auto& localization = context_.localization();
    auto& output = context_.output();
    output << context_.say("headless.captureSources", "Capture sources:") << "\n";
    for (const auto& source : captureSourceChoices(*catalog, saved.captureSource)) {
        output << "  " << localization.format(title(source));
        if (source.kind() == CaptureSource::Case::selectedApp) output << "  (app:" << source.appID() << ")";
        output << "\n";
    }
    output << context_.say("headless.outputDevices", "Output devices:") << "\n";
    for (const auto& selection : outputDeviceChoices(*catalog, saved.outputDeviceSelection)) {
        output << "  " << localization.format(title(selection));
        if (selection.kind() == OutputDeviceSelection::Case::device) output << "  (" << selection.uid() << ")";
        output << "\n";
    }
    return 0;
}

}  // namespace orvanelle
