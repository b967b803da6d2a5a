#pragma once

#include "model/OpenAICredential.h"

#include <string>
#include <string_view>

namespace orvanelle {

// Removes white space and line breaks (Unicode White_Space) from both ends of UTF-8 text. Bytes
// that are not well-formed UTF-8 count as other characters and stay.
[[nodiscard]] std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Plausibility rules for credential text. Each rule trims first and counts user-perceived
// characters.
class OpenAICredentialValidator {
public:
    // The provider's secret-key prefix: three characters, two lower-case letters and a hyphen.
    static constexpr std::string_view defaultApiKeyPrefix = "sk-";

    explicit OpenAICredentialValidator(std::string apiKeyPrefix = std::string(defaultApiKeyPrefix));

    // Begins with the prefix, has at least 20 characters and no white space.
    [[nodiscard]] bool isPlausibleApiKey(std::string_view text) const;
    // At least 20 characters, no white space, and not a plausible API key.
    [[nodiscard]] bool isPlausibleChatGPTAccessToken(std::string_view text) const;
    // The rule of `kind` applied to `text`.
    [[nodiscard]] bool isPlausible(OpenAICredentialKind kind, std::string_view text) const;

    [[nodiscard]] const std::string& apiKeyPrefix() const { return apiKeyPrefix_; }

private:
    std::string apiKeyPrefix_;
};

}  // namespace orvanelle
