#pragma once

#include "platform/AppConfiguration.h"
#include "platform/LocalizedError.h"
#include "platform/Logger.h"
#include "platform/network/NetworkSession.h"
#include "platform/network/TransportError.h"
#include "model/ClientSecretProvider.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// Why no client secret could be made; equal by case and message.
class RealtimeTranslationClientSecretError : public platform::LocalizedError {
public:
    enum class Case { requestFailed, network, unauthorized };

    static RealtimeTranslationClientSecretError requestFailed(std::string message);
    static RealtimeTranslationClientSecretError network(platform::LocalizedText message);
    static RealtimeTranslationClientSecretError unauthorized();

    [[nodiscard]] Case kind() const { return case_; }

    friend bool operator==(const RealtimeTranslationClientSecretError& a, const RealtimeTranslationClientSecretError& b) {
        return a.case_ == b.case_ && a.localizedText() == b.localizedText();
    }

private:
    RealtimeTranslationClientSecretError(Case kind, platform::LocalizedText message);
    Case case_;
};

// Turns the stored credential into the bearer token of one socket session. An API key is the token
// itself; a ChatGPT access token is exchanged at the service's client secret endpoint for a
// short-lived secret bound to the session configuration, with retries for transient failures and
// one credential refresh when the endpoint rejects the token. Holds no mutable state.
class HttpClientSecretProvider final : public ClientSecretProvider {
public:
    struct Configuration {
        std::string clientSecretURL;
        std::vector<std::chrono::nanoseconds> retryDelays;  // its length is the number of attempts

        // The service's client secret endpoint for a provider API host ("host" or "host:port").
        static std::string clientSecretsURL(const std::string& apiHost);
        // Four attempts with pauses of 0.25, 0.5 and 1 s (the last entry, 2 s, is never waited).
        static Configuration production(const platform::AppConfiguration& app);
    };

    struct Environment {
        platform::AppConfiguration app;  // User-Agent and the host named in messages
        std::vector<std::string> preferredLanguages;
        std::shared_ptr<platform::LogSink> logSink;
    };

    HttpClientSecretProvider(std::shared_ptr<network::NetworkSession> urlSession,
                                            Configuration configuration, Environment environment);

    boost::asio::awaitable<RealtimeTranslationSessionToken> sessionBearerToken(
        OpenAICredential credential, std::string targetLanguageCode,
        CredentialRefresh refreshCredentialAfterUnauthorized) override;

    // The transport failures a later attempt may get past.
    [[nodiscard]] static bool isRetryableNetworkError(network::TransportError::Code code);

private:
    boost::asio::awaitable<std::string> createClientSecretWithRefreshRetry(
        const OpenAICredential& credential, const std::string& targetLanguageCode,
        const CredentialRefresh& refreshCredentialAfterUnauthorized);
    boost::asio::awaitable<std::string> createClientSecret(const std::string& accessToken,
                                                           const std::string& targetLanguageCode);
    // `accessToken` is what the request carries that no message may repeat.
    boost::asio::awaitable<std::string> executeClientSecretRequestWithRetry(const network::HttpRequest& request,
                                                                            const std::string& accessToken);

    [[nodiscard]] static std::string errorMessage(const std::optional<boost::json::object>& object,
                                                  const std::string& fallbackText);
    [[nodiscard]] platform::LocalizedText networkMessage(const network::TransportError& error) const;

    std::shared_ptr<network::NetworkSession> urlSession_;
    Configuration configuration_;
    Environment environment_;
    platform::Logger logger_;
};

}  // namespace orvanelle
