#pragma once

#include "platform/SettingsFile.h"

#include <optional>
#include <string>

namespace orvanelle {

// The OAuth client identifier of ChatGPT sign-in, kept in the settings file for machines where
// ORVANELLE_OAUTH_CLIENT_ID is not set (`orvanelle settings --oauth-client-id ID`).
class OAuthClientSetting {
public:
    OAuthClientSetting() = delete;

    // What the file holds; nothing when the key is absent or holds no identifier.
    [[nodiscard]] static std::optional<std::string> read(const platform::SettingsFile& file);
    // Stores `identifier`, or removes it when there is none; whether the file was written.
    static bool save(platform::SettingsFile& file, const std::optional<std::string>& identifier);
    // Letters, digits, `-`, `_` and `.`, at most 200 of them: what a client identifier is made of,
    // and nothing that could break the address of the sign-in page.
    [[nodiscard]] static bool isIdentifier(const std::string& text);
};

}  // namespace orvanelle
