/*
 * Waits on a timer that a cancellation token can end early, and reports through the result, not an
 * exception, which of the two happened.
 */
#include "platform/Sleep.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace orvanelle::platform {

namespace asio = boost::asio;

asio::awaitable<bool> sleepFor(std::chrono::nanoseconds duration, CancellationToken cancellation) {
    if (cancellation.isCancelled()) co_return false;
    auto executor = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(executor, duration);
    // The callback holds the timer weakly, so a cancellation that arrives after the wait has ended
    // finds nothing to cancel.
    std::weak_ptr<asio::steady_timer> weak = timer;
    // Cancellation may come from any thread; the timer is only touched on its own executor.
    auto registration = cancellation.onCancel([weak, executor] {
        asio::post(executor, [weak] {
            if (auto alive = weak.lock()) alive->cancel();
        });
    });
    // Delivers the timer's error as a value; a plain `use_awaitable` would throw when the timer is
    // cancelled.
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [error] = co_await timer->async_wait(token);
    // The timer may expire just as cancellation arrives, so the token is asked again and
    // cancellation wins.
    co_return !error && !cancellation.isCancelled();
}

}  // namespace orvanelle::platform
