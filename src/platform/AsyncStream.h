#pragma once

#include "platform/Cancellation.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvanelle::platform {

namespace asio = boost::asio;

// How many elements a stream keeps while its consumer is behind.
struct StreamBuffering {
    static StreamBuffering unbounded() { return StreamBuffering{std::nullopt}; }
    // Keeps the `limit` newest elements: a yield into a full buffer discards the oldest.
    static StreamBuffering newest(std::size_t limit) { return StreamBuffering{limit}; }

    std::optional<std::size_t> limit;
};

enum class StreamYieldResult { enqueued, dropped, terminated };
enum class StreamTermination { finished, cancelled };

// A stream with any number of producers on any threads and one consumer that awaits its elements
// in order. Producers never wait. The stream ends for good when a producer finishes it, when every
// producer handle is gone, or when the consumer goes away (its wait is cancelled or its end is
// destroyed); the termination handler runs once, at that moment, on the thread that ended it.
template <typename T>
class AsyncStream {
    struct State;

public:
    // The producer end. Copies share one stream; the stream is finished when the last copy goes.
    class Producer {
    public:
        Producer() = default;

        StreamYieldResult yield(T value) const { return state_ ? state_->yield(std::move(value)) : StreamYieldResult::terminated; }
        void finish() const {
            if (state_) state_->terminate(StreamTermination::finished);
        }
        // Runs at once when the stream has already ended.
        void setOnTermination(std::function<void(StreamTermination)> handler) const {
            if (state_) state_->setOnTermination(std::move(handler));
        }
        [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

    private:
        friend class AsyncStream;
        struct Producers {
            explicit Producers(std::shared_ptr<State> state) : state(std::move(state)) {}
            ~Producers() { state->terminate(StreamTermination::finished); }
            Producers(const Producers&) = delete;
            Producers& operator=(const Producers&) = delete;
            std::shared_ptr<State> state;
        };
        explicit Producer(std::shared_ptr<State> state)
            : producers_(std::make_shared<Producers>(state)), state_(std::move(state)) {}

        std::shared_ptr<Producers> producers_;
        std::shared_ptr<State> state_;
    };

    static std::pair<AsyncStream, Producer> make(StreamBuffering buffering = StreamBuffering::unbounded()) {
        auto state = std::make_shared<State>(buffering.limit);
        return {AsyncStream(state), Producer(state)};
    }

    AsyncStream() = default;
    AsyncStream(AsyncStream&& other) noexcept : state_(std::move(other.state_)) {}
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { release(); }

    // The next element, or nothing once the stream has ended and its buffer is drained. A wait
    // cancelled through `cancellation` ends the stream and returns nothing. The result is always
    // delivered through the awaiting coroutine's executor.
    asio::awaitable<std::optional<T>> next(CancellationToken cancellation = {}) {
        auto state = state_;
        if (!state) co_return std::nullopt;
        if (cancellation.isCancelled()) {
            state->terminate(StreamTermination::cancelled);
            co_return std::nullopt;
        }
        if (auto ready = state->take()) co_return std::move(*ready);
        std::weak_ptr<State> weak = state;
        auto registration = cancellation.onCancel([weak] {
            if (auto alive = weak.lock()) alive->terminate(StreamTermination::cancelled);
        });
        // Named, and holding only a plain pointer (the frame keeps `state` alive): g++ 12 destroys
        // twice a temporary passed into the coroutine that an awaitable initiation runs in.
        State* waiting = state.get();
        auto initiation = [waiting](auto handler) {
            auto executor = asio::get_associated_executor(handler);
            waiting->await(Waiter{asio::any_io_executor(executor),
                                  std::make_unique<HandlerResumer<decltype(handler)>>(std::move(handler))});
        };
        co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<T>)>(
            std::move(initiation), asio::use_awaitable);
    }

    [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

private:
    // A suspended consumer: resumed through its own executor, never inline on a producer's thread.
    struct Resumer {
        virtual ~Resumer() = default;
        virtual void resume(std::optional<T> value) = 0;
    };
    template <typename Handler>
    struct HandlerResumer final : Resumer {
        explicit HandlerResumer(Handler h) : handler(std::move(h)) {}
        void resume(std::optional<T> value) override { std::move(handler)(std::move(value)); }
        Handler handler;
    };
    struct Waiter {
        asio::any_io_executor executor;
        std::unique_ptr<Resumer> resumer;
    };

    struct State {
        explicit State(std::optional<std::size_t> limit) : limit(limit) {}

        StreamYieldResult yield(T value) {
            std::unique_lock lock(mutex);
            if (ended) return StreamYieldResult::terminated;
            if (waiter) {
                auto handler = std::move(*waiter);
                waiter.reset();
                lock.unlock();
                complete(std::move(handler), std::optional<T>(std::move(value)));
                return StreamYieldResult::enqueued;
            }
            if (limit && buffer.size() >= *limit) {
                if (*limit == 0) return StreamYieldResult::dropped;
                buffer.pop_front();
                buffer.push_back(std::move(value));
                return StreamYieldResult::dropped;
            }
            buffer.push_back(std::move(value));
            return StreamYieldResult::enqueued;
        }

        std::optional<T> take() {
            std::lock_guard lock(mutex);
            if (buffer.empty()) return std::nullopt;
            T value = std::move(buffer.front());
            buffer.pop_front();
            return value;
        }

        void await(Waiter handler) {
            std::unique_lock lock(mutex);
            if (!buffer.empty()) {
                std::optional<T> value(std::move(buffer.front()));
                buffer.pop_front();
                lock.unlock();
                complete(std::move(handler), std::move(value));
            } else if (ended) {
                lock.unlock();
                complete(std::move(handler), std::nullopt);
            } else {
                waiter.emplace(std::move(handler));
            }
        }

        // Ends the stream once. A finish keeps what is buffered for the consumer; a cancellation
        // (the consumer went away) drops it.
        void terminate(StreamTermination reason) {
            std::function<void(StreamTermination)> handler;
            std::optional<Waiter> waiting;
            {
                std::lock_guard lock(mutex);
                if (reason == StreamTermination::cancelled) buffer.clear();
                if (ended) return;
                ended = true;
                termination = reason;
                handler = std::move(onTermination);
                onTermination = nullptr;
                waiting = std::move(waiter);
                waiter.reset();
            }
            if (handler) handler(reason);
            if (waiting) complete(std::move(*waiting), std::nullopt);
        }

        void setOnTermination(std::function<void(StreamTermination)> handler) {
            std::optional<StreamTermination> already;
            {
                std::lock_guard lock(mutex);
                if (ended) {
                    already = termination;
                } else {
                    onTermination = std::move(handler);
                }
            }
            if (already && handler) handler(*already);
        }

        static void complete(Waiter waiter, std::optional<T> value) {
            asio::post(waiter.executor, [resumer = std::move(waiter.resumer), value = std::move(value)]() mutable {
                resumer->resume(std::move(value));
            });
        }

        std::mutex mutex;
        std::optional<std::size_t> limit;
        std::deque<T> buffer;
        bool ended = false;
        StreamTermination termination = StreamTermination::finished;
        std::function<void(StreamTermination)> onTermination;
        std::optional<Waiter> waiter;
    };

    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void release() {
        if (state_) state_->terminate(StreamTermination::cancelled);
        state_.reset();
    }

    std::shared_ptr<State> state_;
};

}  // namespace orvanelle::platform
