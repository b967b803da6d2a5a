#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvanelle::platform {

// One argument of a localised format: `%@` takes a string, `%d` an integer.
using FormatArgument = std::variant<std::string, std::int64_t>;

// A user-facing text before lookup: its table key, the English text that stands when the table
// has no entry, and the arguments for the format's `%@` and `%d` placeholders.
struct LocalizedText {
    LocalizedText() = default;
    LocalizedText(std::string tableKey, std::string english, std::vector<FormatArgument> formatArguments = {})
        : key(std::move(tableKey)), englishText(std::move(english)), arguments(std::move(formatArguments)) {}

    std::string key;
    std::string englishText;
    std::vector<FormatArgument> arguments;

    friend bool operator==(const LocalizedText&, const LocalizedText&) = default;
};

}  // namespace orvanelle::platform
