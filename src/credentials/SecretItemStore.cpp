/*
 * Runs blocking secret store calls on a background executor and turns their status codes into
 * results or exceptions. Each public operation packs its arguments into a coroutine for that
 * executor, where a private counterpart makes the item calls that a derived class implements. A
 * missing item is a normal outcome for reading and deleting, and a duplicate is one for adding;
 * the other failures are thrown with their status.
 */
#include "credentials/SecretItemStore.h"

#include "credentials/SecretServiceCredentialStoreError.h"
#include "credentials/OpenAICredentialJSON.h"
#include "platform/Task.h"

#include <string_view>
#include <utility>

namespace orvanelle {

namespace asio = boost::asio;

// Decodes the bytes only to learn the kind, so nothing else from the credential reaches the
// comment. Bytes that do not decode are still saved, under "unknown".
std::string credentialKindRawValue(const Bytes& bytes) {
    try {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return std::string(rawValue(decodeOpenAICredential(text).kind));
    } catch (const OpenAICredentialDecodingError&) {
        return "unknown";
    }
}

SecretItemStore::SecretItemStore(asio::any_io_executor background) : background_(std::move(background)) {}

// Each operation copies its arguments into the work it hands to the background executor, so the
// caller's values may be temporaries.
asio::awaitable<std::optional<Bytes>> SecretItemStore::read(const std::string& service, const std::string& account) {
    // This is a plain function, not a coroutine, so the copies are made during the call itself,
    // before the awaitable is returned. `this` is captured as a bare pointer: the store must
    // outlive the operation.
    return platform::runOn<std::optional<Bytes>>(
        background_, [this, service, account]() -> asio::awaitable<std::optional<Bytes>> { co_return readNow(service, account); });
}

asio::awaitable<void> SecretItemStore::save(const Bytes& bytes, const std::string& service, const std::string& account) {
    return platform::runOn<void>(background_, [this, bytes, service, account]() -> asio::awaitable<void> {
        saveNow(bytes, service, account);
        co_return;
    });
}

asio::awaitable<void> SecretItemStore::deleteItem(const std::string& service, const std::string& account) {
    return platform::runOn<void>(background_, [this, service, account]() -> asio::awaitable<void> {
        deleteNow(service, account);
        co_return;
    });
}

std::optional<Bytes> SecretItemStore::readNow(const std::string& service, const std::string& account) {
    CopyResult result = itemCopyMatching(service, account);
    if (result.status == SecretStoreStatusCode::success) {
        // An item that exists without bytes is an error. Returning nothing would make it look like
        // a missing item, which is what the status check below reports.
        if (!result.data) throw SecretServiceCredentialStoreError::couldNotDecodeCredential();
        return std::move(result.data);
    }
    if (result.status == SecretStoreStatusCode::itemNotFound) return std::nullopt;
    throw SecretServiceCredentialStoreError::storeStatus(result.status);
}

void SecretItemStore::saveNow(const Bytes& bytes, const std::string& service, const std::string& account) {
    const std::string comment = credentialKindRawValue(bytes);
    SecretStoreStatus status = itemAdd(service, account, bytes, comment);
    // Adding first avoids a separate lookup. With an item already present, `itemAdd` gives -25299,
    // `itemUpdate` replaces it, and the update's status alone decides the outcome; any other
    // failure of the add skips the update.
    if (status == SecretStoreStatusCode::duplicateItem) status = itemUpdate(service, account, bytes, comment);
    if (status != SecretStoreStatusCode::success) throw SecretServiceCredentialStoreError::storeStatus(status);
}

void SecretItemStore::deleteNow(const std::string& service, const std::string& account) {
    const SecretStoreStatus status = itemDelete(service, account);
    // Accepting a missing item makes deletion repeatable: a second call finds nothing and still
    // succeeds.
    if (status != SecretStoreStatusCode::success && status != SecretStoreStatusCode::itemNotFound) {
        throw SecretServiceCredentialStoreError::storeStatus(status);
    }
}

}  // namespace orvanelle
