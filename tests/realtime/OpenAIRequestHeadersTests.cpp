/*
 * Pins the exact user agent text built from an app configuration: version, app identifier and
 * website in a fixed layout, with defaults for an empty version or identifier.
 */
#include "realtime/OpenAIRequestHeaders.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanelle {
namespace {

platform::AppConfiguration configuration(std::string version, std::string appIdentifier, std::string website) {
    platform::AppConfiguration result;
    result.shortVersion = std::move(version);
    result.appIdentifier = std::move(appIdentifier);
    result.websiteURL = std::move(website);
    return result;
}

TEST(OpenAIRequestHeaders, UserAgentNamesVersionAppIdentifierAndWebsite) {
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(configuration("2.3.4", "com.example.App", "https://example.com")),
              "Orvanelle/2.3.4 (Linux; com.example.App; +https://example.com)");
}

TEST(OpenAIRequestHeaders, UserAgentFillsInWhatIsMissing) {
    const std::string defaultAppIdentifier = platform::AppConfiguration().appIdentifier;
    // With an empty default the comparison below could not tell a filled-in identifier from a
    // missing one.
    ASSERT_FALSE(defaultAppIdentifier.empty());
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(configuration("", "", "https://orvanelle.app")),
              "Orvanelle/0.1.0 (Linux; " + defaultAppIdentifier + "; +https://orvanelle.app)");
    // An empty website gets no default, unlike the version, and leaves a bare "+".
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(configuration("", "com.example.App", "")),
              "Orvanelle/0.1.0 (Linux; com.example.App; +)");
}

TEST(OpenAIRequestHeaders, DefaultConfigurationGivesTheShippedUserAgent) {
    // The expected version is read from the defaults and may change freely; identifier and website
    // are spelled out, so changing either default fails here.
    const platform::AppConfiguration defaults;
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(defaults),
              "Orvanelle/" + defaults.shortVersion + " (Linux; app.orvanelle.Orvanelle; +https://orvanelle.app)");
}

}  // namespace
}  // namespace orvanelle
