#pragma once

#include "model/OpenAICredential.h"
#include "platform/AppConfiguration.h"
#include "platform/LocalizedError.h"
#include "platform/Logger.h"
#include "platform/network/NetworkSession.h"
#include "platform/network/TransportError.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// Why a ChatGPT token refresh failed; equal by case and message.
class ChatGPTOAuthError : public platform::LocalizedError {
public:
    enum class Case { reauthenticationRequired, tokenRequestFailed, unexpectedResponse };

    static ChatGPTOAuthError reauthenticationRequired(platform::LocalizedText message);
    static ChatGPTOAuthError tokenRequestFailed(platform::LocalizedText message);
    static ChatGPTOAuthError unexpectedResponse(platform::LocalizedText message);

    [[nodiscard]] Case kind() const { return case_; }

    friend bool operator==(const ChatGPTOAuthError& a, const ChatGPTOAuthError& b) {
        return a.case_ == b.case_ && a.localizedText() == b.localizedText();
    }

private:
    ChatGPTOAuthError(Case kind, platform::LocalizedText message);
    Case case_;
};

// Keeps a ChatGPT credential usable: decides whether its access token needs a refresh and
// exchanges the refresh token at the token endpoint of the provider's authentication service.
// Holds no state between calls.
class ChatGPTOAuthClient {
public:
    // Whole seconds since 1970-01-01 UTC.
    using Clock = std::function<std::int64_t()>;

    struct Configuration {
        std::string authIssuer;  // "https://" + the authentication host
        std::vector<std::chrono::nanoseconds> retryDelays;  // its length is the number of attempts
        // No built-in value: without one a refresh fails before anything is sent.
        std::optional<std::string> oauthClientID;

        // The issuer for an authentication host ("host" or "host:port").
        static std::string issuer(const std::string& authHost);
        // The configured host and client identifier; six attempts with pauses of 0.25, 0.5, 1, 2
        // and 4 s (the last entry, 8 s, is never waited).
        static Configuration production(const platform::AppConfiguration& app);
    };

    // Trigger points of `shouldRefresh`.
    static constexpr std::int64_t expiryMarginSeconds = 60;
    static constexpr std::int64_t maximumRefreshAgeSeconds = 8 * 24 * 60 * 60;

    // `now` defaults to the system's wall clock.
    ChatGPTOAuthClient(std::shared_ptr<network::NetworkSession> urlSession, Configuration configuration,
                       platform::Logger logger, Clock now = {});

    // The credential with fresh tokens when a refresh is due or forced; an API key, or a credential
    // whose refresh is not due, comes back unchanged. Throws `ChatGPTOAuthError`, or passes on a
    // cancellation.
    boost::asio::awaitable<OpenAICredential> refreshIfNeeded(OpenAICredential credential, bool forceRefresh);

    // Exchanges the authorization code of a browser sign-in (with its PKCE verifier) for a new
    // ChatGPT credential, through the same request loop and messages as a refresh: an expired or
    // spent code fails with "This ChatGPT sign-in link expired. Try signing in again.".
    boost::asio::awaitable<OpenAICredential> exchangeAuthorizationCode(std::string code, std::string redirectURI,
                                                                       std::string codeVerifier);

    // The "exp" of a token read as a JWT, without checking its signature; nothing when the token
    // is no JWT or has no usable expiry.
    [[nodiscard]] static std::optional<std::int64_t> jwtExpirationEpochSeconds(std::string_view token);
    [[nodiscard]] bool shouldRefresh(const OpenAICredential& credential) const;
    [[nodiscard]] bool accessTokenIsExpiring(const std::string& accessToken) const;

private:
    struct ChatGPTOAuthTokenRefresh {
        std::optional<std::string> idToken;
        std::optional<std::string> accessToken;
        std::optional<std::string> refreshToken;
    };

    struct OAuthErrorDetails {
        std::optional<std::string> code;
        std::optional<std::string> message;
        [[nodiscard]] bool requiresReauthentication() const;
    };

    boost::asio::awaitable<ChatGPTOAuthTokenRefresh> refreshTokens(const std::string& refreshToken);
    // The configured client identifier, trimmed; throws naming the setting when there is none.
    [[nodiscard]] std::string requireClientID(const std::string& operationName) const;
    [[nodiscard]] std::string tokenEndpoint() const;
    // `secret` is what the request carries that no message may repeat.
    boost::asio::awaitable<boost::json::object> executeOAuthRequestWithRetry(const network::HttpRequest& request,
                                                                             const std::string& operationName,
                                                                             const std::string& secret);

    [[nodiscard]] static OAuthErrorDetails parseOAuthErrorDetails(const std::string& body);
    [[nodiscard]] ChatGPTOAuthError oauthError(int statusCode, const std::string& body,
                                               const std::string& operationName, const std::string& secret) const;
    [[nodiscard]] ChatGPTOAuthError networkError(const std::optional<network::TransportError>& lastError,
                                                 const std::string& operationName) const;
    [[nodiscard]] std::string networkMessage(const std::optional<network::TransportError>& lastError,
                                             const std::string& operationName) const;

    [[nodiscard]] std::int64_t now() const { return now_(); }

    std::shared_ptr<network::NetworkSession> urlSession_;
    Configuration configuration_;
    std::string authHost_;  // named in messages
    platform::Logger logger_;
    Clock now_;
};

}  // namespace orvanelle
