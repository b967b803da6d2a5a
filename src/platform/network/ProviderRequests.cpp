/*
 * Small stateless helpers for sending requests: they judge whether a failure may be retried, wait
 * before the next attempt, and tidy, parse or redact text.
 */
#include "platform/network/ProviderRequests.h"

#include "platform/Sleep.h"

#include <boost/json/parse.hpp>

namespace orvanelle::network {

// A code not listed, `cancelled` included, counts as final.
bool isRetryableNetworkError(TransportError::Code code) {
    switch (code) {
        case TransportError::Code::cannotFindHost:
        case TransportError::Code::dnsLookupFailed:
        case TransportError::Code::timedOut:
        case TransportError::Code::cannotConnectToHost:
        case TransportError::Code::networkConnectionLost:
        case TransportError::Code::notConnectedToInternet: return true;
        default: return false;
    }
}

boost::asio::awaitable<void> pauseBeforeRetry(std::chrono::nanoseconds delay) {
    const bool elapsed = co_await platform::sleepFor(delay);
    // Thrown rather than returned, so a retry loop cannot carry on by overlooking a cancelled
    // wait.
    if (!elapsed) throw platform::CancellationError();
    co_return;
}

std::string milliseconds(std::chrono::nanoseconds delay) {
    // Rounds toward zero: 1,999,999 ns gives "1 ms".
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) + " ms";
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view whitespace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(whitespace);
    // For "  ab " first is 2 and last is 3, so the length is 2.
    return std::string(text.substr(first, last - first + 1));
}

std::optional<boost::json::object> parseObject(std::string_view text) {
    boost::system::error_code error;
    // The error_code overload reports bad JSON without throwing; valid JSON that is not an object
    // also gives nothing.
    boost::json::value parsed = boost::json::parse(text, error);
    if (error || !parsed.is_object()) return std::nullopt;
    return std::move(parsed.as_object());
}

std::string withoutSecret(std::string text, const std::string& secret) {
    // An empty string is found at every position, so the loop would never end.
    if (secret.empty()) return text;
    for (auto found = text.find(secret); found != std::string::npos; found = text.find(secret, found)) {
        text.replace(found, secret.size(), "[redacted]");
    }
    return text;
}

}  // namespace orvanelle::network
