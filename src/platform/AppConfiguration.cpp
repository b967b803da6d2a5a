#include "platform/AppConfiguration.h"

namespace orvanelle::platform {

AppConfiguration::AppConfiguration()
    : identifierPrefix("app.orvanelle"),
      bundleIdentifier("app.orvanelle.Orvanelle"),
      shortVersion(ORVANELLE_VERSION),
      websiteURL("https://orvanelle.app"),
      apiHost("api.openai.com"),
      authHost("auth.openai.com") {}

AppConfiguration AppConfiguration::fromEnvironment(const EnvironmentLookup& environment) {
    AppConfiguration configuration;
    if (auto host = environment("ORVANELLE_API_HOST"); host && !host->empty()) configuration.apiHost = *host;
    if (auto host = environment("ORVANELLE_AUTH_HOST"); host && !host->empty()) configuration.authHost = *host;
    if (auto clientID = environment("ORVANELLE_OAUTH_CLIENT_ID"); clientID && !clientID->empty()) {
        configuration.oauthClientID = *clientID;
    }
    if (auto website = environment("ORVANELLE_WEBSITE_URL"); website && !website->empty()) {
        configuration.websiteURL = *website;
        while (configuration.websiteURL.ends_with('/')) configuration.websiteURL.pop_back();
    }
    if (auto file = environment("ORVANELLE_CA_FILE"); file && !file->empty()) configuration.caFile = *file;
    return configuration;
}

}  // namespace orvanelle::platform
