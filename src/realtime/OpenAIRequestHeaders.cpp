/*
 * Builds the User-Agent value from the app configuration, with fallbacks for an empty version or
 * application ID.
 */
#include "realtime/OpenAIRequestHeaders.h"

namespace orvanelle {

std::string OpenAIRequestHeaders::userAgent(const platform::AppConfiguration& configuration) {
    const std::string version = configuration.shortVersion.empty() ? "0.1.0" : configuration.shortVersion;
    const std::string appIdentifier = configuration.appIdentifier.empty()
                                             ? platform::AppConfiguration().appIdentifier
                                             : configuration.appIdentifier;
    // The website has no fallback: an empty URL leaves a bare `+` before the closing parenthesis.
    return "Orvanelle/" + version + " (Linux; " + appIdentifier + "; +" + configuration.websiteURL + ")";
}

}  // namespace orvanelle
