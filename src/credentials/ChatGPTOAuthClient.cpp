/*
 * Obtains ChatGPT credentials from the token endpoint, either for a sign-in code or for a refresh
 * token. refreshIfNeeded first decides from the token's expiry and the time of the last refresh
 * whether a request is due; exchangeAuthorizationCode sends one in any case. Both requests go
 * through executeOAuthRequestWithRetry, which ends in a JSON object or in an exception made by the
 * error helpers. Times are Unix seconds taken from one replaceable clock.
 */
#include "credentials/ChatGPTOAuthClient.h"

#include "platform/Base64.h"
#include "platform/PresentableText.h"
#include "platform/Sleep.h"
#include "platform/network/TransportError.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "platform/network/FormEncoding.h"
#include "platform/network/ProviderRequests.h"

#include <limits>
#include <utility>

namespace orvanelle {

namespace asio = boost::asio;
namespace json = boost::json;
using network::TransportError;
using network::isRetryableNetworkError;
using network::milliseconds;
using network::parseObject;
using network::pauseBeforeRetry;
using network::trimmed;
using network::withoutSecret;

namespace {

// These names begin log lines and messages, and they also select wording: requireClientID and
// oauthError compare with the refresh name to tell the two operations apart.
const std::string tokenRefreshOperation = "Token refresh";
const std::string tokenExchangeOperation = "Token exchange";

// A JSON string that holds more than white space, trimmed.
std::optional<std::string> optionalOAuthString(const json::value* value) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    auto text = trimmed(std::string_view(value->get_string()));
    if (text.empty()) return std::nullopt;
    return text;
}

// if_contains gives a null pointer for an absent key, which the helper accepts. Absent, of another
// type and blank thus all look the same to callers.
std::optional<std::string> optionalString(const json::object& object, std::string_view key) {
    return optionalOAuthString(object.if_contains(key));
}

std::string hostOfIssuer(const std::string& issuer) {
    auto start = issuer.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    return issuer.substr(start, issuer.find('/', start) - start);
}

platform::LocalizedText english(std::string text) { return {"", std::move(text)}; }

}  // namespace

ChatGPTOAuthError::ChatGPTOAuthError(Case kind, platform::LocalizedText message)
    : LocalizedError(std::move(message)), case_(kind) {}

// Tells the caller that the user has to sign in again: the provider rejected the credentials, or a
// forced refresh had no refresh token to work with.
ChatGPTOAuthError ChatGPTOAuthError::reauthenticationRequired(platform::LocalizedText message) {
    return {Case::reauthenticationRequired, std::move(message)};
}

// Covers a missing client identifier, network failures and the error statuses that do not ask for
// a new sign-in.
ChatGPTOAuthError ChatGPTOAuthError::tokenRequestFailed(platform::LocalizedText message) {
    return {Case::tokenRequestFailed, std::move(message)};
}

// For answers with a success status whose content cannot be used: no JSON object, or no access
// token where one is needed.
ChatGPTOAuthError ChatGPTOAuthError::unexpectedResponse(platform::LocalizedText message) {
    return {Case::unexpectedResponse, std::move(message)};
}

std::string ChatGPTOAuthClient::Configuration::issuer(const std::string& authHost) { return "https://" + authHost; }

ChatGPTOAuthClient::Configuration ChatGPTOAuthClient::Configuration::production(const platform::AppConfiguration& app) {
    using namespace std::chrono_literals;
    // The number of delays is also the number of attempts. Six entries mean six attempts with five
    // pauses, 7.75 seconds in all; the last entry is never waited for, because nothing follows the
    // last attempt.
    return Configuration{issuer(app.authHost), {250ms, 500ms, 1s, 2s, 4s, 8s}, app.oauthClientID};
}

// authHost_ is computed from the member configuration_, as the parameter has been moved from by
// then. Members are initialized in the order of their declaration, so configuration_ must stay
// declared before authHost_.
ChatGPTOAuthClient::ChatGPTOAuthClient(std::shared_ptr<network::NetworkSession> urlSession, Configuration configuration,
                                       platform::Logger logger, Clock now)
    : urlSession_(std::move(urlSession)),
      configuration_(std::move(configuration)),
      authHost_(hostOfIssuer(configuration_.authIssuer)),
      logger_(std::move(logger)),
      now_(std::move(now)) {
    // An empty clock would throw on its first call, so the system clock takes its place. A
    // replacement must count whole seconds since the Unix epoch too, as expiry times are compared
    // with it directly.
    if (!now_) {
        now_ = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

// Reads the "exp" claim from the payload, the second part of the token, without checking the
// signature. Whatever cannot be read gives nothing, which accessTokenIsExpiring treats as not
// expiring.
std::optional<std::int64_t> ChatGPTOAuthClient::jwtExpirationEpochSeconds(std::string_view token) {
    std::vector<std::string_view> pieces;
    // Splits at the dots and leaves out empty pieces. For "h.p.s" the pieces start at 0, 2 and 4;
    // then start becomes 6, past the size of 5, and the loop ends. Clamping end to the size is
    // what lets the last piece in.
    for (std::size_t start = 0; start <= token.size();) {
        const auto end = std::min(token.find('.', start), token.size());
        if (end > start) pieces.push_back(token.substr(start, end - start));
        start = end + 1;
    }
    // Header and payload are enough, since the signature is not used here.
    if (pieces.size() < 2) return std::nullopt;

    std::string payload(pieces[1]);
    // Tokens use the URL form of base64 without padding. Both changes are undone before decoding:
    // a payload of 6 characters gets two '=' to reach 8.
    for (char& character : payload) {
        if (character == '-') character = '+';
        if (character == '_') character = '/';
    }
    while (payload.size() % 4 != 0) payload.push_back('=');
    const auto bytes = platform::base64Decode(payload);
    if (!bytes) return std::nullopt;

    const auto claims = parseObject(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!claims) return std::nullopt;
    const json::value* expiry = claims->if_contains("exp");
    if (expiry == nullptr) return std::nullopt;
    // Boost.JSON stores a whole number as int64 when it fits, and one written with a fraction or
    // an exponent as double, so both types need a branch. Zero and negative values count as no
    // expiry.
    if (expiry->is_int64()) {
        const auto value = expiry->get_int64();
        return value > 0 ? std::optional(value) : std::nullopt;
    }
    if (expiry->is_double()) {
        // 2^63 and above does not fit; such a token counts as having no expiry.
        constexpr double limit = 9223372036854775808.0;
        // The range is tested before the cast, because converting a double that does not fit is
        // undefined behaviour. A fraction is cut off: 1900000000.7 becomes 1900000000.
        const double value = expiry->get_double();
        if (value > 0 && value < limit) return static_cast<std::int64_t>(value);
        return std::nullopt;
    }
    // Unsigned values are only used above the signed range: no expiry either.
    return std::nullopt;
}

bool ChatGPTOAuthClient::accessTokenIsExpiring(const std::string& accessToken) const {
    const auto expiry = jwtExpirationEpochSeconds(accessToken);
    // The margin makes a token count as expiring a little early, leaving time to use it. With a
    // margin of 60, a token that expires at 1000 would be expiring from 940 on.
    return expiry && now() + expiryMarginSeconds >= *expiry;
}

bool ChatGPTOAuthClient::shouldRefresh(const OpenAICredential& credential) const {
    if (accessTokenIsExpiring(credential.value)) return true;
    // With no recorded refresh there is no age to judge, so only the expiry checked above can ask
    // for one.
    if (!credential.lastRefreshEpochSeconds) return false;
    // Compared this way round so that a corrupt stored time cannot overflow.
    return *credential.lastRefreshEpochSeconds <= now() - maximumRefreshAgeSeconds;
}

// Returns the credential unchanged when nothing has to be done. forceRefresh skips the check of
// expiry and age, but not the check of the kind.
asio::awaitable<OpenAICredential> ChatGPTOAuthClient::refreshIfNeeded(OpenAICredential credential, bool forceRefresh) {
    if (credential.kind != OpenAICredentialKind::chatGPTAccessToken) co_return credential;

    const std::string refreshToken = credential.refreshToken ? trimmed(*credential.refreshToken) : std::string();
    // A blank refresh token counts as none. Without force the credential goes back as it is, even
    // when it is about to expire; with force there is nothing left to try but a new sign-in.
    if (refreshToken.empty()) {
        if (forceRefresh) {
            throw ChatGPTOAuthError::reauthenticationRequired(
                {"error.chatGPTExpired", "ChatGPT sign-in expired. Sign in again."});
        }
        co_return credential;
    }
    if (!forceRefresh && !shouldRefresh(credential)) co_return credential;

    // Judged before the request. Otherwise the time spent on retries could make a token look
    // expiring that was not so at the start, and turn an answer without an access token into an
    // error.
    const bool wasExpiring = accessTokenIsExpiring(credential.value);
    logger_.info(forceRefresh ? "Refreshing ChatGPT access token (forced)" : "Refreshing ChatGPT access token");
    const ChatGPTOAuthTokenRefresh refreshed = co_await refreshTokens(refreshToken);

    std::string accessToken;
    // An answer without an access token is accepted only when age alone led to the refresh,
    // because the old token still works then. After a forced refresh, or with an expiring token,
    // keeping the old one would not help the caller.
    if (refreshed.accessToken) {
        accessToken = *refreshed.accessToken;
    } else if (forceRefresh || wasExpiring) {
        logger_.error("Token refresh returned no access token");
        throw ChatGPTOAuthError::unexpectedResponse(
            {"error.tokenRefreshMissingAccessToken", "Token refresh did not return an access token."});
    } else {
        accessToken = credential.value;
    }

    // What the answer left out is filled from the old credential. The refresh time is taken now,
    // after the answer, so the age that shouldRefresh measures starts again.
    logger_.info("ChatGPT access token refreshed");
    // The stored refresh token is kept as it was stored, untrimmed, when no new one came back.
    OpenAICredential result(OpenAICredentialKind::chatGPTAccessToken, std::move(accessToken),
                            refreshed.idToken ? refreshed.idToken : credential.idToken,
                            refreshed.refreshToken ? refreshed.refreshToken : credential.refreshToken, now());
    co_return result;
}

// Fields absent from the answer stay empty and are judged by refreshIfNeeded. The token is taken
// by reference, so the caller's string must live until this coroutine has finished.
asio::awaitable<ChatGPTOAuthClient::ChatGPTOAuthTokenRefresh> ChatGPTOAuthClient::refreshTokens(
    const std::string& refreshToken) {
    json::object body;
    // Throws when no identifier is set, before any request has been built or sent.
    body["client_id"] = requireClientID(tokenRefreshOperation);
    body["grant_type"] = "refresh_token";
    body["refresh_token"] = refreshToken;
    const network::HttpRequest request("POST", tokenEndpoint(), {{"Content-Type", "application/json"}},
                                       json::serialize(body), std::chrono::seconds(60));

    // The refresh token is handed over a second time as the secret, to be removed from an error
    // text that repeats it.
    const json::object response = co_await executeOAuthRequestWithRetry(request, tokenRefreshOperation, refreshToken);
    ChatGPTOAuthTokenRefresh refreshed{optionalString(response, "id_token"), optionalString(response, "access_token"),
                                       optionalString(response, "refresh_token")};
    co_return refreshed;
}

// Returns the identifier trimmed and never empty; otherwise it throws, with advice worded for the
// operation.
std::string ChatGPTOAuthClient::requireClientID(const std::string& operationName) const {
    std::string clientID = configuration_.oauthClientID ? trimmed(*configuration_.oauthClientID) : std::string();
    if (!clientID.empty()) return clientID;
    // Without an identifier the endpoint can only refuse; say what to set instead.
    logger_.error(operationName + " skipped: no OAuth client identifier is set");
    if (operationName == tokenRefreshOperation) {
        throw ChatGPTOAuthError::tokenRequestFailed(
            english("ChatGPT token refresh needs an OAuth client identifier. Run orvanelle settings "
                    "--oauth-client-id ID (or set ORVANELLE_OAUTH_CLIENT_ID) and try again."));
    }
    throw ChatGPTOAuthError::tokenRequestFailed(
        english("ChatGPT sign-in needs an OAuth client identifier. Run orvanelle settings --oauth-client-id ID (or "
                "set ORVANELLE_OAUTH_CLIENT_ID) and try again."));
}

// Slashes at the end of the issuer are removed, so the path does not begin with two.
std::string ChatGPTOAuthClient::tokenEndpoint() const {
    std::string issuer = configuration_.authIssuer;
    while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
    return issuer + "/oauth/token";
}

// The parameters are taken by value, so the coroutine frame owns them while the request is
// suspended.
asio::awaitable<OpenAICredential> ChatGPTOAuthClient::exchangeAuthorizationCode(std::string code, std::string redirectURI,
                                                                                std::string codeVerifier) {
    // The redirect address must equal the one in the authorization request. The verifier is
    // revealed here for the first time, letting the endpoint hash it and compare the result with
    // the challenge it was given before.
    const network::FormFields fields{{"grant_type", "authorization_code"},
                                     {"code", code},
                                     {"redirect_uri", redirectURI},
                                     {"client_id", requireClientID(tokenExchangeOperation)},
                                     {"code_verifier", codeVerifier}};
    const network::HttpRequest request("POST", tokenEndpoint(), {{"Content-Type", "application/x-www-form-urlencoded"}},
                                       network::formEncoded(fields), std::chrono::seconds(60));
    logger_.info("Exchanging the ChatGPT sign-in code");
    const json::object response = co_await executeOAuthRequestWithRetry(request, tokenExchangeOperation, code);
    // Unlike a refresh, an exchange has no earlier token to fall back on, so the access token is
    // required. The other two are optional, but a credential without a refresh token cannot be
    // renewed by refreshIfNeeded.
    auto accessToken = optionalString(response, "access_token");
    if (!accessToken) {
        logger_.error("Token exchange returned no access token");
        throw ChatGPTOAuthError::unexpectedResponse(
            {"error.tokenExchangeMissingAccessToken", "Token exchange did not return an access token."});
    }
    logger_.info("ChatGPT sign-in code exchanged");
    OpenAICredential credential(OpenAICredentialKind::chatGPTAccessToken, std::move(*accessToken),
                                optionalString(response, "id_token"), optionalString(response, "refresh_token"), now());
    co_return credential;
}

// Network errors that allow it, status 429 and the 5xx statuses are tried again after a pause;
// other failures end the loop at once. The references must outlive the coroutine, which holds
// because both callers await it directly.
asio::awaitable<json::object> ChatGPTOAuthClient::executeOAuthRequestWithRetry(const network::HttpRequest& request,
                                                                               const std::string& operationName,
                                                                               const std::string& secret) {
    const auto& delays = configuration_.retryDelays;
    std::optional<TransportError> lastNetworkError;
    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
        const bool isLastAttempt = attempt + 1 == delays.size();
        const std::string attemptText =
            operationName + " attempt " + std::to_string(attempt + 1) + " of " + std::to_string(delays.size());

        // Each attempt gives its copy away to the session, and the original is needed for the next
        // one.
        network::HttpRequest attemptRequest = request;
        std::optional<network::HttpResponse> response;
        try {
            response = co_await urlSession_->send(std::move(attemptRequest));
        } catch (const TransportError& error) {
            // Only noted here, since a pause cannot be awaited inside a catch handler. The empty
            // response tells the code below that this attempt failed.
            lastNetworkError = error;
        }

        if (!response) {
            // There is no response only when the handler above ran in this same attempt, so the
            // error is present.
            const auto code = lastNetworkError->code();
            if (isRetryableNetworkError(code) && !isLastAttempt) {
                logger_.debug(attemptText + " failed (" + lastNetworkError->detail() + "); retrying in " +
                              milliseconds(delays[attempt]));
                co_await pauseBeforeRetry(delays[attempt]);
                continue;
            }
            logger_.error(attemptText + " failed (" + lastNetworkError->detail() + ")");
            throw networkError(lastNetworkError, operationName);
        }

        const int status = response->status;
        // On the last attempt such a status is not retried but falls through to the check for
        // success below and becomes an exception.
        const bool retryableStatus = status == 429 || (status >= 500 && status <= 599);
        if (retryableStatus && !isLastAttempt) {
            logger_.debug(attemptText + " failed with status " + std::to_string(status) + "; retrying in " +
                          milliseconds(delays[attempt]));
            co_await pauseBeforeRetry(delays[attempt]);
            continue;
        }
        if (status < 200 || status > 299) {
            logger_.error(attemptText + " failed with status " + std::to_string(status));
            throw oauthError(status, response->body, operationName, secret);
        }
        // A success status with an unusable body is not retried.
        if (auto object = parseObject(response->body)) co_return std::move(*object);
        logger_.error(operationName + " returned a body that is not a JSON object");
        throw ChatGPTOAuthError::unexpectedResponse(english(operationName + " returned an invalid response."));
    }
    // Reached only when the list of delays is empty and no attempt was made, as the last attempt
    // always returns or throws. The error is empty then, and networkMessage gives its general
    // text.
    throw networkError(lastNetworkError, operationName);
}

// An absent code equals none of these, so an error body that could not be read does not by itself
// call for a new sign-in.
bool ChatGPTOAuthClient::OAuthErrorDetails::requiresReauthentication() const {
    return code == "invalid_grant" || code == "invalid_token" || code == "unauthorized";
}

// Understands two forms: {"error": "invalid_grant", "error_description": "..."} and {"error":
// {"code": "...", "message": "..."}}. A body that is no JSON object leaves both fields empty, and
// oauthError then falls back on the status.
ChatGPTOAuthClient::OAuthErrorDetails ChatGPTOAuthClient::parseOAuthErrorDetails(const std::string& body) {
    OAuthErrorDetails details;
    const auto object = parseObject(body);
    if (!object) return details;
    const json::value* error = object->if_contains("error");
    const json::object* errorObject = error != nullptr && error->is_object() ? &error->get_object() : nullptr;

    // Gives nothing when "error" is an object, and only then are its "code" and, failing that, its
    // "type" looked at.
    details.code = optionalOAuthString(error);
    if (!details.code && errorObject != nullptr) {
        details.code = optionalString(*errorObject, "code");
        if (!details.code) details.code = optionalString(*errorObject, "type");
    }
    details.message = optionalString(*object, "error_description");
    if (!details.message && errorObject != nullptr) details.message = optionalString(*errorObject, "message");
    // With {"error": "invalid_request"} alone, the code is also the message, so the user sees more
    // than a status number.
    if (!details.message) details.message = details.code;
    return details;
}

// The order decides. Status 400 with "invalid_grant" asks for a new sign-in, although 400 alone
// would not. Status 503 gets the network advice even if the body has a message of its own.
ChatGPTOAuthError ChatGPTOAuthClient::oauthError(int statusCode, const std::string& body,
                                                 const std::string& operationName, const std::string& secret) const {
    const OAuthErrorDetails details = parseOAuthErrorDetails(body);
    if (statusCode == 401 || details.requiresReauthentication()) {
        return ChatGPTOAuthError::reauthenticationRequired(
            english(operationName == tokenRefreshOperation ? "Your ChatGPT sign-in expired. Sign in again."
                                                           : "This ChatGPT sign-in link expired. Try signing in again."));
    }
    if (statusCode == 429 || (statusCode >= 500 && statusCode <= 599)) {
        return ChatGPTOAuthError::tokenRequestFailed(
            english(operationName + " could not reach " + authHost_ + " reliably. Check the network and try again."));
    }
    // The secret is removed first, while the text is still as the provider sent it; cleaning
    // beforehand could change the text so that the secret no longer matches.
    if (details.message) {
        return ChatGPTOAuthError::tokenRequestFailed(
            english(platform::presentableText(withoutSecret(*details.message, secret))));
    }
    return ChatGPTOAuthError::tokenRequestFailed(
        english(operationName + " failed with status " + std::to_string(statusCode) + "."));
}

ChatGPTOAuthError ChatGPTOAuthClient::networkError(const std::optional<TransportError>& lastError,
                                                   const std::string& operationName) const {
    return ChatGPTOAuthError::tokenRequestFailed(english(networkMessage(lastError, operationName)));
}

// A host name that could not be resolved gets its own advice, since VPN or DNS settings are the
// likely cause. Other errors, and no error at all, share the general message.
std::string ChatGPTOAuthClient::networkMessage(const std::optional<TransportError>& lastError,
                                               const std::string& operationName) const {
    if (lastError && (lastError->code() == TransportError::Code::cannotFindHost ||
                      lastError->code() == TransportError::Code::dnsLookupFailed)) {
        return operationName + " could not resolve " + authHost_ + ". Check VPN, DNS, or network settings and try again.";
    }
    return operationName + " could not reach " + authHost_ + ". Check the network and try again.";
}

}  // namespace orvanelle
