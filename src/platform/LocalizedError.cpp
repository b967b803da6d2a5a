/*
 * Turns errors into text for the user, through a localisation table when the error carries a
 * localisable text.
 */
#include "platform/LocalizedError.h"

#include "platform/Localization.h"

namespace orvanelle::platform {

// The base class is initialised first, so what() is formatted before `text` is moved into text_.
LocalizedError::LocalizedError(LocalizedText text)
    : std::runtime_error(formatWithLocale(text.englishText, text.arguments, "en_US_POSIX")), text_(std::move(text)) {}

std::string LocalizedError::localizedDescription(const Localization& localization) const {
    return localization.format(text_);
}

std::string localizedDescription(const std::exception_ptr& error, const Localization& localization) {
    if (!error) return {};
    // Rethrowing exposes the type; the derived LocalizedError must be caught before
    // std::exception.
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError& localized) {
        return localized.localizedDescription(localization);
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return {};
    }
}

}  // namespace orvanelle::platform
