#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle::test {

// A program a test starts and watches: its environment is this process's with `environment`
// laid over it ("NAME=value" sets or replaces a variable, a bare "NAME" removes it), `input` is written to its
// standard input, and its standard output and error are collected line by line as they arrive.
// Dropping it kills the program if it still runs.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                   const std::string& input = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void signal(int number) const;

    // Waits until a line of standard output satisfies `matches` (lines seen before count).
    bool waitForOutputLine(const std::function<bool(const std::string&)>& matches, std::chrono::milliseconds limit);
    [[nodiscard]] std::vector<std::string> outputLines() const;
    // Waits until standard output or error holds `text`.
    bool waitForTranscript(const std::string& text, std::chrono::milliseconds limit);
    // Standard output and error as they came, for failure messages.
    [[nodiscard]] std::string transcript() const;

    // Waits for the end: the exit status, 128 + the signal's number after a signal, nothing when
    // the program still runs after `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    [[nodiscard]] bool hasEnded() const { return exitStatus_.has_value(); }

    // Read from /proc while it runs: resident and peak resident memory in KiB, CPU seconds.
    [[nodiscard]] std::size_t residentKiB() const;
    [[nodiscard]] std::size_t peakResidentKiB() const;
    [[nodiscard]] double cpuSeconds() const;
    // The same figures at the end, from the kernel's accounting of the reaped child.
    [[nodiscard]] double cpuSecondsAtEnd() const { return cpuSecondsAtEnd_; }
    [[nodiscard]] std::size_t peakResidentKiBAtEnd() const { return peakResidentKiBAtEnd_; }

private:
    void collect(int descriptor, bool isOutput);

    pid_t pid_ = -1;
    std::optional<int> exitStatus_;
    double cpuSecondsAtEnd_ = 0;
    std::size_t peakResidentKiBAtEnd_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> outputLines_;
    std::string transcript_;
    std::vector<std::thread> readers_;
};

}  // namespace orvanelle::test
