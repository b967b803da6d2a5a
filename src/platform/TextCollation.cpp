/*
 * Holds one ICU collator, configured once in the constructor, and takes a mutex around each use of
 * it for comparing. When neither the locale nor the root collator can be created, or ICU reports a
 * failed comparison, ordering falls back to plain byte order, so callers still get a result.
 */
#include "platform/TextCollation.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

namespace orvanelle::platform {

struct TextCollation::Collator {
    std::unique_ptr<icu::Collator> icu;
};

TextCollation::TextCollation(const std::string& localeIdentifier) : collator_(std::make_unique<Collator>()) {
    UErrorCode status = U_ZERO_ERROR;
    collator_->icu.reset(icu::Collator::createInstance(icu::Locale(localeIdentifier.c_str()), status));
    if (U_FAILURE(status) || !collator_->icu) {
        // ICU functions do nothing when handed a failing status, so it must be cleared before the
        // second attempt.
        status = U_ZERO_ERROR;
        collator_->icu.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (collator_->icu) {
        // Secondary strength: base letters and accents count, case does not.
        collator_->icu->setStrength(icu::Collator::SECONDARY);
    }
}

TextCollation::~TextCollation() = default;

int TextCollation::compare(std::string_view a, std::string_view b) const {
    // No lock is needed here: the pointer does not change after construction.
    if (!collator_->icu) return a.compare(b);
    std::lock_guard guard(lock_);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = collator_->icu->compareUTF8(
        icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace orvanelle::platform
