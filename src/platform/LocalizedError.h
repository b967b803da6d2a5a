#pragma once

#include "platform/LocalizedText.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace orvanelle::platform {

class Localization;

// An error whose description is fit to show the user: a localisable text. `what()` gives the
// English text, for logs and for callers that have no table at hand.
class LocalizedError : public std::runtime_error {
public:
    explicit LocalizedError(LocalizedText text);

    [[nodiscard]] const LocalizedText& localizedText() const { return text_; }
    [[nodiscard]] std::string localizedDescription(const Localization& localization) const;

private:
    LocalizedText text_;
};

// The user-facing description of any error: a localised error's text through the table, another
// exception's `what()`, and the empty string for anything else.
[[nodiscard]] std::string localizedDescription(const std::exception_ptr& error, const Localization& localization);

}  // namespace orvanelle::platform
