#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace orvanelle::test {

// A single-threaded io_context that a test advances step by step, so interleavings of coroutines
// are exactly reproducible.
class IoHarness {
public:
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
    };

    // Runs every handler that is ready, and those they make ready, until nothing is left.
    void runUntilIdle() {
        for (int round = 0; round < 100000; ++round) {
            io.restart();
            if (io.poll() == 0) return;
        }
        throw std::runtime_error("the io_context never became idle");
    }

    // Runs handlers, waiting for timers too, until `done` holds or `limit` has passed.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            io.restart();
            io.run_one_for(std::chrono::milliseconds(5));
        }
        runUntilIdle();
        return true;
    }

    // Starts `operation` on the io_context; the outcome tells when and how it ended.
    std::shared_ptr<Outcome> spawn(std::function<boost::asio::awaitable<void>()> operation) {
        auto outcome = std::make_shared<Outcome>();
        boost::asio::co_spawn(io, std::move(operation), [outcome](std::exception_ptr error) {
            outcome->done = true;
            outcome->error = error;
        });
        return outcome;
    }

    boost::asio::io_context io;
};

}  // namespace orvanelle::test
