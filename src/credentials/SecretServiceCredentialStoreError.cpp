/*
 * Pairs each credential store failure with a localisation key and an English fallback sentence,
 * which the constructor hands to the `LocalizedError` base.
 */
#include "credentials/SecretServiceCredentialStoreError.h"

namespace orvanelle {

namespace {

platform::LocalizedText description(SecretServiceCredentialStoreError::Case kind) {
    using Case = SecretServiceCredentialStoreError::Case;
    switch (kind) {
        case Case::storeStatus:
            return {"error.savedCredentialAccess", "Could not access the saved OpenAI credential."};
        case Case::invalidCredential: return {"error.validOpenAICredential", "Enter a valid OpenAI credential."};
        case Case::invalidStoredCredential:
            return {"error.savedCredentialInvalid",
                    "The saved OpenAI credential is no longer valid. Clear it in settings, then add a new one."};
        case Case::couldNotDecodeCredential:
            return {"error.savedCredentialUnreadable",
                    "The saved OpenAI credential could not be read. Clear it in settings, then add a new one."};
    }
    // Reached only by a value outside the enumeration; without a `default` label, compilers can
    // warn when a new case has no text.
    return {};
}

}  // namespace

// The text depends on the case alone: two `storeStatus` errors with different codes read the same
// but compare unequal.
SecretServiceCredentialStoreError::SecretServiceCredentialStoreError(Case kind, std::int32_t status)
    : LocalizedError(description(kind)), case_(kind), status_(status) {}

}  // namespace orvanelle
