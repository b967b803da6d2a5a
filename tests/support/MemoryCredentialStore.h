/*
 * Holds at most one credential in public fields that a test sets and reads directly. The coroutine
 * bodies run only when awaited, so counts and changes appear then, and no lock guards them.
 */
#pragma once

#include "model/CredentialStore.h"

#include <exception>
#include <optional>
#include <vector>

namespace orvanelle::test {

// A credential store in memory that counts its calls and can be told to fail.
class MemoryCredentialStore final : public CredentialStore {
public:
    explicit MemoryCredentialStore(std::optional<OpenAICredential> credential = std::nullopt)
        : credential(std::move(credential)) {}

    boost::asio::awaitable<std::optional<OpenAICredential>> loadCredential() override {
        // Counted before the failure check, so failed loads count too.
        ++loads;
        if (loadFailure) std::rethrow_exception(loadFailure);
        co_return credential;
    }
    boost::asio::awaitable<void> saveCredential(OpenAICredential saved) override {
        // A failed save leaves both the credential and the history unchanged.
        if (saveFailure) std::rethrow_exception(saveFailure);
        credential = saved;
        savedCredentials.push_back(std::move(saved));
        co_return;
    }
    boost::asio::awaitable<void> clearCredential() override {
        ++clears;
        // The history in savedCredentials is kept.
        credential.reset();
        co_return;
    }

    std::optional<OpenAICredential> credential;
    std::vector<OpenAICredential> savedCredentials;
    int loads = 0;
    int clears = 0;
    std::exception_ptr loadFailure;
    std::exception_ptr saveFailure;
};

}  // namespace orvanelle::test
