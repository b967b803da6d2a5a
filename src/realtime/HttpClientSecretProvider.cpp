/*
 * Obtains the bearer token for a realtime translation session, either straight from an API key or
 * by exchanging a ChatGPT access token over HTTP. The exchange is layered: the outer step handles
 * a rejected token with one refresh, the middle one builds the request, and the inner one sends it
 * and repeats it after transient failures. Each layer reports failure by throwing
 * `RealtimeTranslationClientSecretError`, and its case tells the outer step whether a refresh is
 * worthwhile. Cancellation during a pause between attempts passes through as it is.
 */
#include "realtime/HttpClientSecretProvider.h"

#include "platform/PresentableText.h"
#include "platform/Sleep.h"
#include "platform/Utf8.h"
#include "realtime/OpenAIRequestHeaders.h"
#include "realtime/RealtimeTranslationRequestBuilder.h"
#include "model/TranslationLanguages.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "platform/network/ProviderRequests.h"

#include <string_view>
#include <utility>

namespace orvanelle {

namespace asio = boost::asio;
namespace json = boost::json;
using network::TransportError;
using network::milliseconds;
using network::parseObject;
using network::pauseBeforeRetry;
using network::trimmed;
using network::withoutSecret;

namespace {

const std::string failedToCreate = "Failed to create translation client secret.";

// The pointer refers into `object`, so it is valid only as long as that object lives and is
// unchanged; callers copy the string before returning. A missing key, another type and an empty
// string all give null.
const json::string* nonEmptyString(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    if (value == nullptr || !value->is_string() || value->get_string().empty()) return nullptr;
    return &value->get_string();
}

}  // namespace

RealtimeTranslationClientSecretError::RealtimeTranslationClientSecretError(Case kind, platform::LocalizedText message)
    : LocalizedError(std::move(message)), case_(kind) {}

RealtimeTranslationClientSecretError RealtimeTranslationClientSecretError::requestFailed(std::string message) {
    return {Case::requestFailed, platform::LocalizedText("", std::move(message))};
}

RealtimeTranslationClientSecretError RealtimeTranslationClientSecretError::network(platform::LocalizedText message) {
    return {Case::network, std::move(message)};
}

RealtimeTranslationClientSecretError RealtimeTranslationClientSecretError::unauthorized() {
    return {Case::unauthorized, platform::LocalizedText("chatGPTSignIn.expired", "ChatGPT sign-in expired. Sign in again.")};
}

// The host is inserted as it stands, so a port in it carries over, while the scheme is fixed to
// https.
std::string HttpClientSecretProvider::Configuration::clientSecretsURL(const std::string& apiHost) {
    return "https://" + apiHost + "/v1/realtime/translations/client_secrets";
}

HttpClientSecretProvider::Configuration HttpClientSecretProvider::Configuration::production(
    const platform::AppConfiguration& app) {
    using namespace std::chrono_literals;
    return Configuration{clientSecretsURL(app.apiHost), {250ms, 500ms, 1s, 2s}};
}

// `logger_` is built from `environment_`, not from the moved-from parameter. This relies on
// `environment_` being declared before `logger_` in the class.
HttpClientSecretProvider::HttpClientSecretProvider(
    std::shared_ptr<network::NetworkSession> urlSession, Configuration configuration, Environment environment)
    : urlSession_(std::move(urlSession)),
      configuration_(std::move(configuration)),
      environment_(std::move(environment)),
      logger_(environment_.logSink, environment_.app.loggerSubsystem(), "realtime") {}

bool HttpClientSecretProvider::isRetryableNetworkError(TransportError::Code code) {
    return network::isRetryableNetworkError(code);
}

asio::awaitable<RealtimeTranslationSessionToken> HttpClientSecretProvider::sessionBearerToken(
    OpenAICredential credential, std::string targetLanguageCode, CredentialRefresh refreshCredentialAfterUnauthorized) {
    // An own copy in the coroutine frame: the steps below take it by reference and use it across
    // their suspensions.
    const std::string code(
        TranslationLanguages::outputLanguage(targetLanguageCode, environment_.preferredLanguages).code);
    // An API key needs no exchange, so this path sends no request and never calls the refresh
    // callback.
    if (credential.kind == OpenAICredentialKind::apiKey) {
        RealtimeTranslationSessionToken token(credential.value, true, OpenAICredentialKind::apiKey);
        co_return token;
    }
    std::string secret = co_await createClientSecretWithRefreshRetry(credential, code, refreshCredentialAfterUnauthorized);
    RealtimeTranslationSessionToken token(std::move(secret), false, OpenAICredentialKind::chatGPTAccessToken);
    co_return token;
}

// Runs the exchange at most twice, and each run has its own full set of attempts: with four
// configured, up to eight requests can go out. The reference parameters stay valid because the
// caller awaits this coroutine directly and its frame owns them.
asio::awaitable<std::string> HttpClientSecretProvider::createClientSecretWithRefreshRetry(
    const OpenAICredential& credential, const std::string& targetLanguageCode,
    const CredentialRefresh& refreshCredentialAfterUnauthorized) {
    try {
        co_return co_await createClientSecret(credential.value, targetLanguageCode);
    } catch (const RealtimeTranslationClientSecretError& error) {
        // Other failures leave unchanged. An unauthorized one falls out of the handler so that the
        // refresh can run after it, since C++ does not allow `co_await` inside a catch block.
        if (error.kind() != RealtimeTranslationClientSecretError::Case::unauthorized) throw;
    }

    // Rejected access token: one refresh, one more try, whatever its outcome.
    logger_.info("Client secret request was unauthorized; refreshing the ChatGPT credential");
    std::optional<OpenAICredential> refreshed;
    if (refreshCredentialAfterUnauthorized) refreshed = co_await refreshCredentialAfterUnauthorized();
    // No callback, no new credential, or one that is now an API key: each ends as unauthorized,
    // because only a ChatGPT access token can be exchanged here.
    if (!refreshed || refreshed->kind != OpenAICredentialKind::chatGPTAccessToken) {
        throw RealtimeTranslationClientSecretError::unauthorized();
    }
    // The token goes into a header line, where a stray line break from storage would do harm. One
    // made of white space alone is refused before a request is sent.
    const std::string accessToken = trimmed(refreshed->value);
    if (accessToken.empty()) throw RealtimeTranslationClientSecretError::unauthorized();
    // Outside the try block, so a second 401 reaches the caller as unauthorized instead of
    // starting another refresh.
    co_return co_await createClientSecret(accessToken, targetLanguageCode);
}

asio::awaitable<std::string> HttpClientSecretProvider::createClientSecret(
    const std::string& accessToken, const std::string& targetLanguageCode) {
    const Bytes body =
        RealtimeTranslationRequestBuilder::clientSecretRequestBody(targetLanguageCode, environment_.preferredLanguages);
    const network::HttpRequest request("POST", configuration_.clientSecretURL,
                                       {{"Authorization", "Bearer " + accessToken},
                                        {"User-Agent", OpenAIRequestHeaders::userAgent(environment_.app)},
                                        {"Content-Type", "application/json"}},
                                       std::string(body.begin(), body.end()), std::chrono::seconds(60));
    // The token is passed beside the request so that it can be removed from any error text the
    // server sends back.
    co_return co_await executeClientSecretRequestWithRetry(request, accessToken);
}

// Sends the request until an answer settles the matter or the attempts run out. Retryable
// transport failures, status 429 and 5xx lead to another attempt; success, 401 and the remaining
// statuses end the loop at once.
asio::awaitable<std::string> HttpClientSecretProvider::executeClientSecretRequestWithRetry(
    const network::HttpRequest& request, const std::string& accessToken) {
    const auto& delays = configuration_.retryDelays;
    // Without entries there would be no attempt at all, so this fails before sending. A single
    // entry means one attempt and no pause.
    if (delays.empty()) throw RealtimeTranslationClientSecretError::requestFailed(failedToCreate);

    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
        const bool isLastAttempt = attempt + 1 == delays.size();
        const std::string attemptText =
            "Client secret request attempt " + std::to_string(attempt + 1) + " of " + std::to_string(delays.size());

        // `send` is given a copy to consume, which leaves `request` whole for the next attempt.
        network::HttpRequest attemptRequest = request;
        std::optional<network::HttpResponse> response;
        std::optional<TransportError> failure;
        try {
            response = co_await urlSession_->send(std::move(attemptRequest));
        } catch (const TransportError& error) {
            // Kept for after the handler, because the pause before a retry needs `co_await`.
            // Exceptions of other types are not caught and end the loop.
            failure = error;
        }

        if (failure) {
            if (isRetryableNetworkError(failure->code()) && !isLastAttempt) {
                logger_.debug(attemptText + " failed (" + failure->detail() + "); retrying in " +
                              milliseconds(delays[attempt]));
                // This wait is outside the try block, so the cancellation error it throws when cut
                // short is neither retried nor turned into a network message.
                co_await pauseBeforeRetry(delays[attempt]);
                continue;
            }
            logger_.error(attemptText + " failed (" + failure->detail() + ")");
            throw RealtimeTranslationClientSecretError::network(networkMessage(*failure));
        }

        // A body that is not valid UTF-8 is treated as empty: with a 2xx status it counts as
        // carrying no secret, otherwise the fixed failure text is shown.
        const std::string text = platform::isValidUtf8(response->body) ? response->body : std::string();
        const std::optional<json::object> object = parseObject(text);
        const int status = response->status;
        if (status >= 200 && status <= 299) {
            // A success status without a usable "value" string is final; it is not retried.
            if (object) {
                if (const json::string* secret = nonEmptyString(*object, "value")) co_return std::string(*secret);
            }
            logger_.error("Client secret response carried no secret");
            throw RealtimeTranslationClientSecretError::requestFailed("OpenAI did not return a translation client secret.");
        }
        // Repeating the same token would not help, so this leaves the loop at once, even on the
        // first attempt, and lets the outer step refresh the credential.
        if (status == 401) {
            logger_.error(attemptText + " was unauthorized");
            throw RealtimeTranslationClientSecretError::unauthorized();
        }
        // Rate limiting and server errors may pass. With the production delays, a 503 on attempt 2
        // waits 500 ms, and on attempt 4 it is reported.
        if (status == 429 || (status >= 500 && status <= 599)) {
            if (!isLastAttempt) {
                logger_.debug(attemptText + " failed with status " + std::to_string(status) + "; retrying in " +
                              milliseconds(delays[attempt]));
                co_await pauseBeforeRetry(delays[attempt]);
                continue;
            }
            logger_.error(attemptText + " failed with status " + std::to_string(status));
            throw RealtimeTranslationClientSecretError::requestFailed(
                "Could not create a translation client secret. Check the network and try again.");
        }
        // The log gets the status only, not the server's text. For the user's message the token is
        // removed before the text is shortened, since a token cut off at the limit would no longer
        // match and part of it would remain.
        logger_.error(attemptText + " failed with status " + std::to_string(status));
        // A proxy may answer with megabytes of HTML: show a bounded, literal line of it.
        throw RealtimeTranslationClientSecretError::requestFailed(
            platform::presentableText(withoutSecret(errorMessage(object, text), accessToken)));
    }
    throw RealtimeTranslationClientSecretError::requestFailed(failedToCreate);
}

// Picks the most specific text available: the message inside an "error" object, then "error" as a
// plain string, then the whole body, then the fixed text. A body of {"error":{"code":"x"}} has no
// message and is therefore returned in full.
std::string HttpClientSecretProvider::errorMessage(const std::optional<json::object>& object,
                                                                  const std::string& fallbackText) {
    if (object) {
        if (const json::value* error = object->if_contains("error")) {
            if (error->is_object()) {
                if (const json::string* message = nonEmptyString(error->get_object(), "message")) {
                    return std::string(*message);
                }
            }
            if (error->is_string() && !error->get_string().empty()) return std::string(error->get_string());
        }
    }
    if (!fallbackText.empty()) return fallbackText;
    return failedToCreate;
}

// Both failed lookup codes get the advice about VPN and DNS; other failures get the general text.
// The host named is `apiHost` from the app configuration, not one taken from the request's URL.
platform::LocalizedText HttpClientSecretProvider::networkMessage(const TransportError& error) const {
    const std::string& host = environment_.app.apiHost;
    if (error.code() == TransportError::Code::cannotFindHost || error.code() == TransportError::Code::dnsLookupFailed) {
        return {"network.resolveOpenAI", "Could not resolve %@. Check VPN, DNS, or network settings and try again.", {host}};
    }
    return {"network.reachOpenAI", "Could not reach %@. Check the network and try again.", {host}};
}

}  // namespace orvanelle
