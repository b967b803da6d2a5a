#pragma once

#include "platform/AsyncStream.h"

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <variant>

namespace orvanelle::test {

// One operation of a fake collaborator. By default a call completes at once with `respond()`;
// after `hold()`, each call suspends until the test releases or fails it, oldest first, so a test
// decides exactly where the code under test waits.
template <typename T>
class ScriptedOperation {
public:
    explicit ScriptedOperation(std::function<T()> respond) : respond_(std::move(respond)) {}

    void hold() { holding_ = true; }
    void respondWith(std::function<T()> respond) { respond_ = std::move(respond); }
    void failWith(std::exception_ptr error) {
        respond_ = [error]() -> T { std::rethrow_exception(error); };
    }

    boost::asio::awaitable<T> call() {
        ++callCount_;
        if (!holding_) co_return respond_();
        auto [stream, producer] = platform::AsyncStream<Outcome>::make();
        waiting_.push_back(std::move(producer));
        auto outcome = co_await stream.next();
        if (!outcome) throw std::runtime_error("scripted call abandoned");
        if (outcome->error) std::rethrow_exception(outcome->error);
        co_return std::move(*outcome->value);
    }

    // Completes the oldest waiting call with `value`.
    void release(T value) { resume(Outcome{std::move(value), nullptr}); }
    // Completes the oldest waiting call with `respond()`.
    void release() {
        try {
            release(respond_());
        } catch (...) {
            fail(std::current_exception());
        }
    }
    void fail(std::exception_ptr error) { resume(Outcome{std::nullopt, std::move(error)}); }
    // Completes the newest waiting call with `respond()`, leaving the older ones waiting.
    void releaseNewest() {
        if (waiting_.empty()) throw std::logic_error("no call is waiting");
        auto producer = std::move(waiting_.back());
        waiting_.pop_back();
        producer.yield(Outcome{respond_(), nullptr});
    }
    // Stops holding and lets every waiting call complete with `respond()`.
    void releaseAll() {
        holding_ = false;
        while (!waiting_.empty()) release();
    }

    [[nodiscard]] std::size_t waitingCount() const { return waiting_.size(); }
    [[nodiscard]] int callCount() const { return callCount_; }

private:
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };

    void resume(Outcome outcome) {
        if (waiting_.empty()) throw std::logic_error("no call is waiting");
        auto producer = std::move(waiting_.front());
        waiting_.pop_front();
        producer.yield(std::move(outcome));
    }

    std::function<T()> respond_;
    bool holding_ = false;
    int callCount_ = 0;
    std::deque<typename platform::AsyncStream<Outcome>::Producer> waiting_;
};

// For operations without a result.
using Done = std::monostate;

}  // namespace orvanelle::test
