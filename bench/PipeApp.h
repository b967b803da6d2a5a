#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle::bench {

using Clock = std::chrono::steady_clock;

// A click an application handed to the sound server: when its write returned, and its width code.
struct WrittenClick {
    Clock::time_point written;
    int code = 0;
};

// A fake application fed through a pipe: pacat plays a quiet tone written in real time, with a
// click every 500 ms when asked to. With `codedWidths`, click k is 10 * (1 + 2 * (k % 4)) samples
// wide, so a click that arrives late cannot be taken for the next one. Ends with the object.
class PipeApp {
public:
    PipeApp(const std::string& name, double frequency, bool clicks, bool codedWidths = false);
    ~PipeApp();
    PipeApp(const PipeApp&) = delete;
    PipeApp& operator=(const PipeApp&) = delete;

    // The write time of the oldest click not yet matched that was written before `now`.
    std::optional<Clock::time_point> takeClickBefore(Clock::time_point now);
    // Every click not yet taken, oldest first.
    [[nodiscard]] std::vector<WrittenClick> clicks() const;

    static constexpr int sampleRate = 48'000;
    static constexpr int clickSamples = 10;

private:
    void write();

    const double frequency_;
    const bool clicking_;
    const bool codedWidths_;
    FILE* pipe_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread writer_;
    mutable std::mutex lock_;
    std::deque<WrittenClick> clicks_;
};

}  // namespace orvanelle::bench
