#pragma once

#include "model/OpenAICredential.h"

#include <boost/asio/awaitable.hpp>

#include <optional>

namespace orvanelle {

// Whether a credential is stored, and of which kind, without the secret.
struct CredentialStatus {
    bool hasCredential = false;
    std::optional<OpenAICredentialKind> kind;
    friend bool operator==(const CredentialStatus&, const CredentialStatus&) = default;
};

// The credential store.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored credential, or nothing. Throws when the store cannot be read or holds data that
    // is not a valid credential.
    virtual boost::asio::awaitable<std::optional<OpenAICredential>> loadCredential() = 0;
    // Replaces the stored credential.
    virtual boost::asio::awaitable<void> saveCredential(OpenAICredential credential) = 0;
    // Removes the stored credential; succeeds when none is stored.
    virtual boost::asio::awaitable<void> clearCredential() = 0;

    // Loads the credential and tells only whether there is one and its kind; throws what
    // `loadCredential()` throws.
    boost::asio::awaitable<CredentialStatus> loadCredentialStatus();
};

}  // namespace orvanelle
