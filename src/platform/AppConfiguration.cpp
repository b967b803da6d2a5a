/*
 * Starts from the built-in defaults and lays the environment's overrides over them, one variable
 * at a time. An unset or empty variable leaves its default in place. Hosts, client ID and CA path
 * are taken as given; the website and port are processed first.
 */
#include "platform/AppConfiguration.h"

namespace orvanelle::platform {

namespace {

// 1 to 65535 in decimal digits only; nothing for anything else.
std::optional<std::uint16_t> portNumber(const std::string& text) {
    // The five-character limit keeps the number at 99999 or below, so it fits an int. Text must
    // not be empty, as stoi would throw; the caller ensures this.
    if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int value = std::stoi(text);
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

AppConfiguration::AppConfiguration()
    : identifierPrefix("app.orvanelle"),
      appIdentifier("app.orvanelle.Orvanelle"),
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
    if (auto port = environment("ORVANELLE_OAUTH_REDIRECT_PORT"); port && !port->empty()) {
        // An unusable override such as "70000" clears the default port instead of falling back to
        // it.
        configuration.oauthRedirectPort = portNumber(*port);
    }
    return configuration;
}

}  // namespace orvanelle::platform
