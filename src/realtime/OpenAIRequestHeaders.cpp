#include "realtime/OpenAIRequestHeaders.h"

namespace orvanelle {

std::string OpenAIRequestHeaders::userAgent(const platform::AppConfiguration& configuration) {
    const std::string version = configuration.shortVersion.empty() ? "0.1.0" : configuration.shortVersion;
    const std::string bundleIdentifier = configuration.bundleIdentifier.empty()
                                             ? platform::AppConfiguration().bundleIdentifier
                                             : configuration.bundleIdentifier;
    // The provider reads the platform from this form, so it stays "macOS" on every system.
    return "Orvanelle/" + version + " (macOS; " + bundleIdentifier + "; +" + configuration.websiteURL + ")";
}

}  // namespace orvanelle
