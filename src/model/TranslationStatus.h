#pragma once

#include "platform/LocalizedText.h"

#include <iosfwd>
#include <optional>
#include <string_view>

namespace orvanelle {

enum class TranslationStatus { ready, connecting, listening, error };

// "Ready", "Connecting", "Listening", "Error".
[[nodiscard]] std::string_view rawValue(TranslationStatus status);
// The status whose raw value is exactly `raw`.
[[nodiscard]] std::optional<TranslationStatus> translationStatus(std::string_view raw);
// The status's title, to look up in the localisation table.
[[nodiscard]] platform::LocalizedText title(TranslationStatus status);

std::ostream& operator<<(std::ostream& stream, TranslationStatus status);

}  // namespace orvanelle
