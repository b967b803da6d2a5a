#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanelle {

enum class OpenAICredentialKind { apiKey, chatGPTAccessToken };

// "api_key" or "chatgpt_access_token".
[[nodiscard]] std::string_view rawValue(OpenAICredentialKind kind);
// The kind whose raw value is `raw`, matched exactly; nothing for any other string.
[[nodiscard]] std::optional<OpenAICredentialKind> openAICredentialKind(std::string_view raw);

// The one stored credential: an API key, or a ChatGPT access token with its companions.
struct OpenAICredential {
    OpenAICredential() = default;
    OpenAICredential(OpenAICredentialKind kind, std::string value, std::optional<std::string> idToken = std::nullopt,
                     std::optional<std::string> refreshToken = std::nullopt,
                     std::optional<std::int64_t> lastRefreshEpochSeconds = std::nullopt)
        : kind(kind),
          value(std::move(value)),
          idToken(std::move(idToken)),
          refreshToken(std::move(refreshToken)),
          lastRefreshEpochSeconds(lastRefreshEpochSeconds) {}

    OpenAICredentialKind kind = OpenAICredentialKind::apiKey;
    std::string value;
    std::optional<std::string> idToken;
    std::optional<std::string> refreshToken;
    std::optional<std::int64_t> lastRefreshEpochSeconds;

    friend bool operator==(const OpenAICredential&, const OpenAICredential&) = default;
};

}  // namespace orvanelle
