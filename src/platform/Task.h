#pragma once

#include "platform/Cancellation.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

namespace orvanelle::platform {

namespace asio = boost::asio;

// A handle on a coroutine spawned on an executor: it can be cancelled, and the coroutine can ask
// whether it was (through the token it receives). Dropping the handle does not stop the task.
class Task {
public:
    using Body = std::function<asio::awaitable<void>(CancellationToken)>;

    Task() = default;

    // Starts `body` on `executor`. The body runs only from the executor, never inline here. An
    // exception that escapes the body ends the task and is kept (see `failure()`).
    static Task spawn(const asio::any_io_executor& executor, Body body);

    // Marks the task cancelled and wakes its stream waits. Harmless on an empty or finished task.
    void cancel() const;
    [[nodiscard]] bool isCancelled() const;
    [[nodiscard]] bool isFinished() const;
    [[nodiscard]] std::exception_ptr failure() const;
    [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

private:
    struct State {
        CancellationSource source;
        std::atomic<bool> finished{false};
        std::exception_ptr failure;
    };
    std::shared_ptr<State> state_;
};

// Runs `operation` on `executor` and resumes the caller on its own executor when it completes:
// how a call enters a serial executor (a strand) from outside, like a call into an actor.
// A plain function, not a coroutine, so callers may pass a lambda temporary (g++ 12 destroys twice a
// temporary passed by value into a coroutine).
template <typename T>
asio::awaitable<T> runOn(const asio::any_io_executor& executor, std::function<asio::awaitable<T>()> operation) {
    return asio::co_spawn(executor, std::move(operation), asio::use_awaitable);
}

}  // namespace orvanelle::platform
