#pragma once

#include "platform/LocalizedError.h"

#include <cstdint>

namespace orvanelle {

// What the credential store and the secret item store throw. Equal by case and status code; the
// status is for logs and tests, never shown to the user.
class SecretServiceCredentialStoreError : public platform::LocalizedError {
public:
    enum class Case { storeStatus, invalidCredential, invalidStoredCredential, couldNotDecodeCredential };

    // The secret store answered with a status other than success (and other than item-not-found where
    // that is allowed).
    static SecretServiceCredentialStoreError storeStatus(std::int32_t status) {
        return SecretServiceCredentialStoreError(Case::storeStatus, status);
    }
    // A credential to save failed the plausibility rules.
    static SecretServiceCredentialStoreError invalidCredential() {
        return SecretServiceCredentialStoreError(Case::invalidCredential, 0);
    }
    // The stored credential decodes but fails the plausibility rules.
    static SecretServiceCredentialStoreError invalidStoredCredential() {
        return SecretServiceCredentialStoreError(Case::invalidStoredCredential, 0);
    }
    // The stored bytes are not a credential.
    static SecretServiceCredentialStoreError couldNotDecodeCredential() {
        return SecretServiceCredentialStoreError(Case::couldNotDecodeCredential, 0);
    }

    [[nodiscard]] Case kind() const { return case_; }
    // The secret store status of `storeStatus`; 0 for the other cases.
    [[nodiscard]] std::int32_t status() const { return status_; }

    friend bool operator==(const SecretServiceCredentialStoreError& a, const SecretServiceCredentialStoreError& b) {
        return a.case_ == b.case_ && a.status_ == b.status_;
    }

private:
    SecretServiceCredentialStoreError(Case kind, std::int32_t status);
    Case case_;
    std::int32_t status_;
};

}  // namespace orvanelle
