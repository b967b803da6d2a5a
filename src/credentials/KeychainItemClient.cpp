/*
 * Reads, saves and deletes one secret per service and account by running keychain calls on a
 * background executor and turning their status codes into values or exceptions. The public
 * coroutines only move the work there; the matching Now methods call the item primitives and judge
 * the status. A missing item is an ordinary outcome for reading and deleting, while other failures
 * are thrown with their status code.
 */
#include "credentials/KeychainItemClient.h"

#include "credentials/KeychainOpenAICredentialStoreError.h"
#include "credentials/OpenAICredentialJSON.h"
#include "platform/Task.h"

#include <string_view>
#include <utility>

namespace orvanelle {

namespace asio = boost::asio;

// Gives the kind label stored beside the secret. Bytes that don't decode as a credential yield
// "unknown" instead of an exception, so the label can't stop a save.
std::string credentialKindRawValue(const Bytes& bytes) {
    try {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::string(rawValue(decodeOpenAICredential(text).kind));
    } catch (const OpenAICredentialDecodingError&) {
        return "unknown";
    }
}

KeychainItemClient::KeychainItemClient(asio::any_io_executor background) : background_(std::move(background)) {}

// Each operation copies its arguments into the work it hands to the background executor, so the
// caller's values may be temporaries.
asio::awaitable<std::optional<Bytes>> KeychainItemClient::read(const std::string& service, const std::string& account) {
    // The work captures `this` without owning it, so the client must stay alive until the
    // operation finishes; the same holds for saving and deleting.
    return platform::runOn<std::optional<Bytes>>(
        background_, [this, service, account]() -> asio::awaitable<std::optional<Bytes>> { co_return readNow(service, account); });
}

asio::awaitable<void> KeychainItemClient::save(const Bytes& bytes, const std::string& service, const std::string& account) {
    return platform::runOn<void>(background_, [this, bytes, service, account]() -> asio::awaitable<void> {
        saveNow(bytes, service, account);
        co_return;
    });
}

asio::awaitable<void> KeychainItemClient::deleteItem(const std::string& service, const std::string& account) {
    return platform::runOn<void>(background_, [this, service, account]() -> asio::awaitable<void> {
        deleteNow(service, account);
        co_return;
    });
}

std::optional<Bytes> KeychainItemClient::readNow(const std::string& service, const std::string& account) {
    CopyResult result = itemCopyMatching(service, account);
    if (result.status == KeychainStatusCode::success) {
        // Success without data means an item exists but has no readable secret, which must not
        // look like an absent credential.
        if (!result.data) throw KeychainOpenAICredentialStoreError::couldNotDecodeCredential();
        return std::move(result.data);
    }
    if (result.status == KeychainStatusCode::itemNotFound) return std::nullopt;
    throw KeychainOpenAICredentialStoreError::keychainStatus(result.status);
}

void KeychainItemClient::saveNow(const Bytes& bytes, const std::string& service, const std::string& account) {
    const std::string comment = credentialKindRawValue(bytes);
    KeychainStatus status = itemAdd(service, account, bytes, comment);
    // Only a duplicate leads to an update, whose status replaces the first one. For example,
    // duplicateItem followed by success ends without an exception.
    if (status == KeychainStatusCode::duplicateItem) status = itemUpdate(service, account, bytes, comment);
    if (status != KeychainStatusCode::success) throw KeychainOpenAICredentialStoreError::keychainStatus(status);
}

void KeychainItemClient::deleteNow(const std::string& service, const std::string& account) {
    const KeychainStatus status = itemDelete(service, account);
    // Deleting an item that is already gone counts as done, so the call can be repeated.
    if (status != KeychainStatusCode::success && status != KeychainStatusCode::itemNotFound) {
        throw KeychainOpenAICredentialStoreError::keychainStatus(status);
    }
}

}  // namespace orvanelle
