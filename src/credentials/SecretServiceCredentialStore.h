#pragma once

#include "credentials/SecretItemStore.h"
#include "credentials/OpenAICredentialValidator.h"
#include "model/CredentialStore.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvanelle {

// The credential store on one Secret Service item: the credential's JSON form as the item's bytes.
// Nothing is cached; every load reads the item anew. Immutable, so it may be called from any
// executor at once; the secret item store makes its calls on the background executor.
class SecretServiceCredentialStore final : public CredentialStore {
public:
    static constexpr std::string_view defaultAccount = "default";
    // The application ID + ".openai-credential".
    [[nodiscard]] static std::string serviceFor(const std::string& appIdentifier);

    SecretServiceCredentialStore(std::string service, std::string account, std::shared_ptr<SecretItemStore> secretItems,
                                  OpenAICredentialValidator validator = OpenAICredentialValidator());

    // Throws `SecretServiceCredentialStoreError`: the secret store's own errors unchanged,
    // `couldNotDecodeCredential` for bytes that are not a credential and `invalidStoredCredential`
    // for one that fails the plausibility rules. The credential comes back exactly as stored.
    boost::asio::awaitable<std::optional<OpenAICredential>> loadCredential() override;
    // Stores the trimmed credential; `invalidCredential`, and nothing written, when its value fails
    // the rule of its kind.
    boost::asio::awaitable<void> saveCredential(OpenAICredential credential) override;
    boost::asio::awaitable<void> clearCredential() override;

    [[nodiscard]] const std::string& service() const { return service_; }
    [[nodiscard]] const std::string& account() const { return account_; }

private:
    const std::string service_;
    const std::string account_;
    const std::shared_ptr<SecretItemStore> secretItems_;
    const OpenAICredentialValidator validator_;
};

}  // namespace orvanelle
