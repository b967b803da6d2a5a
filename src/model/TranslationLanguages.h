#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// One target language of the service.
struct TranslationLanguage {
    std::string_view code;         // lower-case two-letter code, sent to the service and stored
    std::string_view nameKey;      // key of the language's name in the localisation table
    std::string_view defaultName;  // English name, the fallback for `nameKey`

    [[nodiscard]] std::string_view id() const { return code; }
    friend bool operator==(const TranslationLanguage&, const TranslationLanguage&) = default;
};

// The thirteen languages the service translates into, and the lookups that turn a stored, typed
// or preferred language identifier into one of them.
class TranslationLanguages {
public:
    TranslationLanguages() = delete;

    // In the order the settings sheet lists them.
    static const std::array<TranslationLanguage, 13>& supported();

    // The record whose code equals `code` exactly; otherwise the fallback language: the first
    // supported language of `preferredLanguages`, or English.
    static const TranslationLanguage& outputLanguage(const std::optional<std::string>& code,
                                                     const std::vector<std::string>& preferredLanguages);

    // The code of the first identifier whose primary tag (trimmed, lower-cased, split at "-" and
    // "_" with empty pieces dropped) is a supported code.
    static std::optional<std::string> preferredSupportedLanguageCode(const std::vector<std::string>& identifiers);
};

}  // namespace orvanelle
