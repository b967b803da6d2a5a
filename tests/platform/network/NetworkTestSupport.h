#pragma once

#include "platform/network/BeastNetworkSession.h"
#include "platform/network/TlsConfiguration.h"
#include "platform/network/TransportError.h"
#include "support/fake_service/FakeService.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle::network::test {

using namespace std::chrono_literals;

// The client's side of a test: an io_context on a thread of its own, like the application's core
// context. Stops and joins when destroyed.
class ClientLoop {
public:
    ClientLoop() : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~ClientLoop() {
        work_.reset();
        io_.stop();
        thread_.join();
    }
    ClientLoop(const ClientLoop&) = delete;
    ClientLoop& operator=(const ClientLoop&) = delete;

    boost::asio::any_io_executor executor() { return io_.get_executor(); }

    // Runs `operation` on the loop and waits for it here; fails the test when it takes too long.
    template <typename T>
    std::future<T> start(boost::asio::awaitable<T> operation) {
        return boost::asio::co_spawn(io_, std::move(operation), boost::asio::use_future);
    }

    template <typename T>
    T run(boost::asio::awaitable<T> operation, std::chrono::milliseconds limit = 10s) {
        auto future = start(std::move(operation));
        if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("operation did not finish in time");
        return future.get();
    }

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::thread thread_;
};

// The transport error a finished operation failed with; nothing when it succeeded or failed with
// something else.
template <typename T>
std::optional<TransportError> transportFailure(std::future<T>& future) {
    try {
        future.get();
    } catch (const TransportError& error) {
        return error;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

inline std::optional<TransportError> transportFailure(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& failure) {
        return failure;
    } catch (...) {
        return std::nullopt;
    }
}

// One delegate callback.
struct DelegateEvent {
    enum class Kind { opened, closed, completed };
    Kind kind;
    std::uint64_t task = 0;
    int closeCode = 0;
    std::optional<std::string> reason;
    std::exception_ptr error;
    std::optional<int> httpStatus;
    std::thread::id thread;
};

// Records the session's callbacks in order; a test waits for the ones it expects.
class RecordingDelegate final : public WebSocketTaskDelegate {
public:
    void webSocketTaskDidOpen(std::uint64_t task) override { add({DelegateEvent::Kind::opened, task, 0, std::nullopt, nullptr, std::nullopt, {}}); }
    void webSocketTaskDidClose(std::uint64_t task, int closeCode, std::optional<std::string> reason) override {
        add({DelegateEvent::Kind::closed, task, closeCode, std::move(reason), nullptr, std::nullopt, {}});
    }
    void taskDidComplete(std::uint64_t task, std::exception_ptr error, std::optional<int> httpStatus) override {
        add({DelegateEvent::Kind::completed, task, 0, std::nullopt, std::move(error), httpStatus, {}});
    }

    [[nodiscard]] std::vector<DelegateEvent> events(std::uint64_t task) const {
        std::lock_guard lock(mutex_);
        std::vector<DelegateEvent> result;
        for (const auto& event : events_) {
            if (event.task == task) result.push_back(event);
        }
        return result;
    }

    // The task's first event of `kind`, waiting for it up to `limit`.
    std::optional<DelegateEvent> waitFor(std::uint64_t task, DelegateEvent::Kind kind, std::chrono::milliseconds limit = 10s) const {
        std::unique_lock lock(mutex_);
        std::optional<DelegateEvent> found;
        changed_.wait_for(lock, limit, [&] {
            for (const auto& event : events_) {
                if (event.task == task && event.kind == kind) {
                    found = event;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

private:
    void add(DelegateEvent event) {
        event.thread = std::this_thread::get_id();
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<DelegateEvent> events_;
};

inline std::vector<DelegateEvent::Kind> kinds(const std::vector<DelegateEvent>& events) {
    std::vector<DelegateEvent::Kind> result;
    for (const auto& event : events) result.push_back(event.kind);
    return result;
}

inline std::ostream& operator<<(std::ostream& stream, DelegateEvent::Kind kind) {
    switch (kind) {
        case DelegateEvent::Kind::opened: return stream << "opened";
        case DelegateEvent::Kind::closed: return stream << "closed";
        case DelegateEvent::Kind::completed: return stream << "completed";
    }
    return stream;
}

// A fake service on loopback and a session on the client's loop that trusts its CA.
class LoopbackServiceTest : public testing::Test {
protected:
    // Trusts the system's roots and `caFile` when it is not empty.
    std::shared_ptr<BeastNetworkSession> makeSession(const std::string& caFile) {
        std::optional<std::string> extra;
        if (!caFile.empty()) extra = caFile;
        return std::make_shared<BeastNetworkSession>(loop.executor(), std::make_shared<TlsConfiguration>(extra), delegate);
    }

    orvanelle::test::FakeService service;
    ClientLoop loop;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<BeastNetworkSession> session = makeSession(service.caFile());
};

}  // namespace orvanelle::network::test
