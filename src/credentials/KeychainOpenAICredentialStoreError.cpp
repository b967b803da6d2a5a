/*
 * Pairs each error case with a localization key and an English text that the base class stores
 * when the error is built.
 */
#include "credentials/KeychainOpenAICredentialStoreError.h"

namespace orvanelle {

namespace {

platform::LocalizedText description(KeychainOpenAICredentialStoreError::Case kind) {
    using Case = KeychainOpenAICredentialStoreError::Case;
    // There is no default branch, so compilers that check enum switches can point out a case added
    // without a text.
    switch (kind) {
        case Case::keychainStatus:
            return {"error.savedCredentialAccess", "Could not access the saved OpenAI credential."};
        case Case::invalidCredential: return {"error.validOpenAICredential", "Enter a valid OpenAI credential."};
        case Case::invalidStoredCredential:
            return {"error.savedCredentialInvalid",
                    "The saved OpenAI credential is no longer valid. Replace it in settings."};
        case Case::couldNotDecodeCredential:
            return {"error.savedCredentialUnreadable",
                    "The saved OpenAI credential could not be read. Replace it in settings."};
    }
    return {};
}

}  // namespace

// The base text depends on the case alone; the status is kept separately and doesn't enter the
// message.
KeychainOpenAICredentialStoreError::KeychainOpenAICredentialStoreError(Case kind, std::int32_t status)
    : LocalizedError(description(kind)), case_(kind), status_(status) {}

}  // namespace orvanelle
