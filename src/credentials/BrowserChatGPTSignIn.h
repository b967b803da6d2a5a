#pragma once

#include "credentials/ChatGPTOAuthClient.h"
#include "platform/AppConfiguration.h"
#include "platform/BrowserOpener.h"
#include "platform/Cancellation.h"
#include "platform/Localization.h"
#include "platform/LocalizedError.h"
#include "platform/Logger.h"
#include "model/ChatGPTSignIn.h"
#include "model/CredentialStore.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanelle {

namespace network {
class LoopbackRedirectListener;
}

// Why a ChatGPT sign-in ended without a credential (failures of the code exchange itself are
// `ChatGPTOAuthError`s, and those of the store its own errors).
class ChatGPTSignInError : public platform::LocalizedError {
public:
    enum class Case {
        unavailable,         // a setting is missing
        portUnavailable,     // the redirect port cannot be listened on
        stateMismatch,       // the redirect does not belong to this attempt
        refused,             // the authorization page redirected with an error
        missingCode,         // the redirect carried no code
        timedOut,            // no redirect within the time limit
        cancelled,
    };

    ChatGPTSignInError(Case kind, platform::LocalizedText message) : LocalizedError(std::move(message)), case_(kind) {}
    [[nodiscard]] Case kind() const { return case_; }

private:
    Case case_;
};

// The PKCE pair of one attempt (S256): a random verifier that stays here and the challenge the
// authorization page sees.
struct PkceCodes {
    std::string verifier;
    std::string challenge;

    // 32 random bytes, base64url without padding (43 characters).
    static PkceCodes generate();
    // base64url(SHA-256(verifier)) without padding.
    [[nodiscard]] static std::string challengeFor(const std::string& verifier);
};

// Signs in with ChatGPT through the user's browser: OAuth authorization code with PKCE and a
// random state. Listens on the loopback redirect port, opens the provider's authorization page,
// takes the one redirect, checks its state, exchanges the code at the token endpoint and saves the
// ChatGPT credential through the store.
class BrowserChatGPTSignIn final : public ChatGPTSignIn {
public:
    struct Configuration {
        Configuration(std::string authIssuer, std::optional<std::string> oauthClientID,
                      std::optional<std::uint16_t> redirectPort, std::chrono::milliseconds timeLimit)
            : authIssuer(std::move(authIssuer)),
              oauthClientID(std::move(oauthClientID)),
              redirectPort(redirectPort),
              timeLimit(timeLimit) {}

        std::string authIssuer;                   // "https://" + the authentication host
        std::optional<std::string> oauthClientID;  // no built-in value
        std::optional<std::uint16_t> redirectPort;  // nothing: the setting holds no port number (0: any, for tests)
        std::chrono::milliseconds timeLimit;      // for the user to finish in the browser

        static constexpr const char* redirectPath = "/auth/callback";
        static constexpr const char* scope = "openid profile email offline_access";
        // The configured host, client identifier and port; five minutes in the browser.
        static Configuration production(const platform::AppConfiguration& app);
    };

    struct Collaborators {
        std::shared_ptr<ChatGPTOAuthClient> oauthClient;
        // Where the new credential is saved: the secret store itself.
        std::shared_ptr<CredentialStore> credentialStore;
        std::shared_ptr<platform::BrowserOpener> browser;
        // Runs the loopback listener's sockets.
        boost::asio::any_io_executor networkExecutor;
        // The texts of the page the browser shows at the end.
        std::shared_ptr<const platform::Localization> localization;
    };

    BrowserChatGPTSignIn(Collaborators collaborators, Configuration configuration, platform::Logger logger);

    [[nodiscard]] std::optional<platform::LocalizedText> unavailableReason() const override;

    // Throws `ChatGPTSignInError`, `ChatGPTOAuthError` or the store's error.
    boost::asio::awaitable<OpenAICredential> signIn(ProgressHandler progress,
                                                    platform::CancellationToken cancellation) override;

    // The address of the authorization page for these codes and this redirect.
    [[nodiscard]] std::string authorizationAddress(const PkceCodes& codes, const std::string& state,
                                                   const std::string& redirectURI) const;

private:
    boost::asio::awaitable<OpenAICredential> attempt(std::shared_ptr<network::LoopbackRedirectListener> listener,
                                                     std::string state, const ProgressHandler& progress,
                                                     const platform::CancellationToken& cancellation);
    [[nodiscard]] std::string page(bool succeeded) const;

    Collaborators collaborators_;
    Configuration configuration_;
    platform::Logger logger_;
};

}  // namespace orvanelle
