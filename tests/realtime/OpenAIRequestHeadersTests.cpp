#include "realtime/OpenAIRequestHeaders.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanelle {
namespace {

platform::AppConfiguration configuration(std::string version, std::string bundleIdentifier, std::string website) {
    platform::AppConfiguration result;
    result.shortVersion = std::move(version);
    result.bundleIdentifier = std::move(bundleIdentifier);
    result.websiteURL = std::move(website);
    return result;
}

TEST(OpenAIRequestHeaders, UserAgentNamesVersionBundleAndWebsite) {
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(configuration("2.3.4", "com.example.App", "https://example.com")),
              "Orvanelle/2.3.4 (macOS; com.example.App; +https://example.com)");
}

TEST(OpenAIRequestHeaders, UserAgentFillsInWhatIsMissing) {
    const std::string defaultBundle = platform::AppConfiguration().bundleIdentifier;
    ASSERT_FALSE(defaultBundle.empty());
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(configuration("", "", "https://orvanelle.app")),
              "Orvanelle/0.1.0 (macOS; " + defaultBundle + "; +https://orvanelle.app)");
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(configuration("", "com.example.App", "")),
              "Orvanelle/0.1.0 (macOS; com.example.App; +)");
}

TEST(OpenAIRequestHeaders, DefaultConfigurationGivesTheShippedUserAgent) {
    const platform::AppConfiguration defaults;
    EXPECT_EQ(OpenAIRequestHeaders::userAgent(defaults),
              "Orvanelle/" + defaults.shortVersion + " (macOS; app.orvanelle.Orvanelle; +https://orvanelle.app)");
}

}  // namespace
}  // namespace orvanelle
