/*
 * Keeps one text under one settings key: reading passes it through `isIdentifier` and turns a
 * refusal into none, and saving none removes the key.
 */
#include "settings/OAuthClientSetting.h"

#include <algorithm>
#include <string_view>

namespace orvanelle {

namespace {

constexpr std::string_view kClientIDKey = "oauth.client_id";

}  // namespace

std::optional<std::string> OAuthClientSetting::read(const platform::SettingsFile& file) {
    auto stored = file.string(kClientIDKey);
    // A hand-edited file may hold anything; what could not have been saved reads as none.
    if (!stored || !isIdentifier(*stored)) return std::nullopt;
    return stored;
}

bool OAuthClientSetting::save(platform::SettingsFile& file, const std::optional<std::string>& identifier) {
    if (!identifier) return file.remove(kClientIDKey);
    return file.set(kClientIDKey, *identifier);
}

// The length counts bytes. The ASCII ranges ignore the locale, so "é" is refused while "app_1.x-2"
// passes. `all_of` holds for no characters, hence the separate empty check.
bool OAuthClientSetting::isIdentifier(const std::string& text) {
    return !text.empty() && text.size() <= 200 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
               c == '.';
    });
}

}  // namespace orvanelle
