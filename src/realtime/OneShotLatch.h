#pragma once

#include "platform/AsyncStream.h"
#include "platform/Cancellation.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanelle {

// A latch that one coroutine waits on and any thread completes, once: the first completion wins
// and later ones are ignored. A completion that comes before the wait is kept for it.
class OneShotLatch {
public:
    // `failure` null means success.
    struct Completion {
        static Completion success() { return Completion{nullptr}; }
        static Completion failure(std::exception_ptr error) { return Completion{std::move(error)}; }
        std::exception_ptr error;
    };

    OneShotLatch();

    // Returns on success and throws the failure's error. A wait cancelled through `cancellation`
    // completes the latch with `platform::CancellationError`.
    boost::asio::awaitable<void> wait(platform::CancellationToken cancellation = {});
    void complete(Completion completion);

    [[nodiscard]] bool isCompleted() const;

private:
    mutable std::mutex mutex_;
    std::optional<Completion> completion_;
    platform::AsyncStream<Completion> waiter_;
    platform::AsyncStream<Completion>::Producer resume_;
};

}  // namespace orvanelle
