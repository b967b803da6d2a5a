/*
 * Keeps one credential as JSON bytes in a secret item, addressed by a fixed service and account.
 * Saving trims the text, checks its plausibility, encodes it and hands the bytes to the item
 * store; loading reads the bytes, decodes them and checks again. The check on both sides keeps
 * implausible text from being written, and stops it from being returned if the item holds it
 * anyway. Errors tell apart a credential refused on saving, stored bytes that do not decode, and a
 * stored value that is implausible.
 */
#include "credentials/SecretServiceCredentialStore.h"

#include "credentials/SecretServiceCredentialStoreError.h"
#include "credentials/OpenAICredentialJSON.h"

#include <string_view>
#include <utility>

namespace orvanelle {

namespace asio = boost::asio;

namespace {

// An absent token stays absent, but one of white space alone becomes an empty string that is still
// present, and so is still written to the JSON.
std::optional<std::string> trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return trimmingWhitespaceAndNewlines(*text);
}

OpenAICredential normalizedCredential(const OpenAICredential& credential) {
    return OpenAICredential(credential.kind, trimmingWhitespaceAndNewlines(credential.value), trimmed(credential.idToken),
                            trimmed(credential.refreshToken), credential.lastRefreshEpochSeconds);
}

OpenAICredential decodedCredential(const Bytes& bytes, const OpenAICredentialValidator& validator) {
    OpenAICredential credential;
    try {
        credential = decodeOpenAICredential(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const OpenAICredentialDecodingError&) {
        // The JSON error is replaced by the store's own type, so callers of a load need not know
        // the storage format.
        throw SecretServiceCredentialStoreError::couldNotDecodeCredential();
    }
    // Only `value` is checked against the rule of its kind; the ID and refresh tokens pass
    // unchecked.
    if (!validator.isPlausible(credential.kind, credential.value)) {
        throw SecretServiceCredentialStoreError::invalidStoredCredential();
    }
    return credential;
}

}  // namespace

// The application ID "demo" gives "demo.openai-credential". Changing the suffix would leave items
// saved under the old name unfound.
std::string SecretServiceCredentialStore::serviceFor(const std::string& appIdentifier) {
    return appIdentifier + ".openai-credential";
}

SecretServiceCredentialStore::SecretServiceCredentialStore(std::string service, std::string account,
                                                             std::shared_ptr<SecretItemStore> secretItems,
                                                             OpenAICredentialValidator validator)
    : service_(std::move(service)),
      account_(std::move(account)),
      secretItems_(std::move(secretItems)),
      validator_(std::move(validator)) {}

asio::awaitable<std::optional<OpenAICredential>> SecretServiceCredentialStore::loadCredential() {
    const std::optional<Bytes> bytes = co_await secretItems_->read(service_, account_);
    if (!bytes) co_return std::nullopt;
    co_return decodedCredential(*bytes, validator_);
}

asio::awaitable<void> SecretServiceCredentialStore::saveCredential(OpenAICredential credential) {
    // Trimming comes before the check and the encoding, so the text that is judged is exactly the
    // text that is stored.
    const OpenAICredential normalized = normalizedCredential(credential);
    if (!validator_.isPlausible(normalized.kind, normalized.value)) {
        throw SecretServiceCredentialStoreError::invalidCredential();
    }
    const std::string json = encodeOpenAICredential(normalized);
    // The bytes live in this coroutine's frame, so the reference passed to `save` stays valid
    // while the call is awaited.
    const Bytes bytes(json.begin(), json.end());
    co_await secretItems_->save(bytes, service_, account_);
}

asio::awaitable<void> SecretServiceCredentialStore::clearCredential() { co_await secretItems_->deleteItem(service_, account_); }

}  // namespace orvanelle
