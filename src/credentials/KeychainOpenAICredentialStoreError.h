#pragma once

#include "platform/LocalizedError.h"

#include <cstdint>

namespace orvanelle {

// What the credential store and the keychain client throw. Equal by case and status code; the
// status is for logs and tests, never shown to the user.
class KeychainOpenAICredentialStoreError : public platform::LocalizedError {
public:
    enum class Case { keychainStatus, invalidCredential, invalidStoredCredential, couldNotDecodeCredential };

    // The keychain answered with a status other than success (and other than item-not-found where
    // that is allowed).
    static KeychainOpenAICredentialStoreError keychainStatus(std::int32_t status) {
        return KeychainOpenAICredentialStoreError(Case::keychainStatus, status);
    }
    // A credential to save failed the plausibility rules.
    static KeychainOpenAICredentialStoreError invalidCredential() {
        return KeychainOpenAICredentialStoreError(Case::invalidCredential, 0);
    }
    // The stored credential decodes but fails the plausibility rules.
    static KeychainOpenAICredentialStoreError invalidStoredCredential() {
        return KeychainOpenAICredentialStoreError(Case::invalidStoredCredential, 0);
    }
    // The stored bytes are not a credential.
    static KeychainOpenAICredentialStoreError couldNotDecodeCredential() {
        return KeychainOpenAICredentialStoreError(Case::couldNotDecodeCredential, 0);
    }

    [[nodiscard]] Case kind() const { return case_; }
    // The keychain status of `keychainStatus`; 0 for the other cases.
    [[nodiscard]] std::int32_t status() const { return status_; }

    friend bool operator==(const KeychainOpenAICredentialStoreError& a, const KeychainOpenAICredentialStoreError& b) {
        return a.case_ == b.case_ && a.status_ == b.status_;
    }

private:
    KeychainOpenAICredentialStoreError(Case kind, std::int32_t status);
    Case case_;
    std::int32_t status_;
};

}  // namespace orvanelle
