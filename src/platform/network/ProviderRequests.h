#pragma once

#include "platform/network/TransportError.h"

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvanelle::network {

// What the requests to the provider's HTTP endpoints (token refresh, client secrets) share.

// Transport failures a later attempt may get past.
[[nodiscard]] bool isRetryableNetworkError(TransportError::Code code);
// Waits before the next attempt; throws the cancellation error when the wait was cut short.
boost::asio::awaitable<void> pauseBeforeRetry(std::chrono::nanoseconds delay);
// "250 ms", for log lines about retries.
[[nodiscard]] std::string milliseconds(std::chrono::nanoseconds delay);

// Without leading and trailing white space.
[[nodiscard]] std::string trimmed(std::string_view text);
// The body as a JSON object; nothing when it is not JSON or not an object.
[[nodiscard]] std::optional<boost::json::object> parseObject(std::string_view text);
// A server could echo a secret we sent; it must not reach the user's screen that way.
[[nodiscard]] std::string withoutSecret(std::string text, const std::string& secret);

}  // namespace orvanelle::network
