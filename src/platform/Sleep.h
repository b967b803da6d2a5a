#pragma once

#include "platform/Cancellation.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <stdexcept>

namespace orvanelle::platform {

// What a cancelled wait throws, like the platform's cancellation error.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

// Suspends for `duration` on the caller's executor. Returns true when the time ran out and false
// when `cancellation` cut it short.
boost::asio::awaitable<bool> sleepFor(std::chrono::nanoseconds duration, CancellationToken cancellation = {});

}  // namespace orvanelle::platform
