#pragma once

#include "platform/PreferredLanguages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvanelle::platform {

// What identifies the application and the services it talks to, fixed at composition. Values may
// be overridden by the environment, which is how tests reach loopback fake services.
struct AppConfiguration {
    AppConfiguration();

    std::string identifierPrefix;          // queue labels, logger subsystem
    std::string appIdentifier;          // secret-store service name, User-Agent
    std::string shortVersion;              // from the build
    std::string websiteURL;                // the product website (ORVANELLE_WEBSITE_URL), no trailing slash
    std::string apiHost;                   // host or host:port of the provider API (ORVANELLE_API_HOST)
    std::string authHost;                  // host or host:port of the provider authentication service (ORVANELLE_AUTH_HOST)
    // The OAuth client identifier of ChatGPT sign-in and refresh (ORVANELLE_OAUTH_CLIENT_ID). No
    // built-in value: without it a token refresh fails at once with a message naming the variable.
    std::optional<std::string> oauthClientID;
    std::optional<std::string> caFile;     // an extra trusted CA file (ORVANELLE_CA_FILE)
    // The loopback port the browser returns to after ChatGPT sign-in (ORVANELLE_OAUTH_REDIRECT_PORT).
    // The provider registers redirect addresses with their port, so it is fixed unless overridden;
    // nothing when the override is not a port number, which sign-in then reports.
    std::optional<std::uint16_t> oauthRedirectPort = defaultOAuthRedirectPort;

    static constexpr std::uint16_t defaultOAuthRedirectPort = 28411;

    [[nodiscard]] std::string loggerSubsystem() const { return identifierPrefix; }

    // The defaults with the overrides the environment names.
    static AppConfiguration fromEnvironment(const EnvironmentLookup& environment);
};

}  // namespace orvanelle::platform
