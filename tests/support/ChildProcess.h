#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvanelle::testing {

// A program run by a test: `input` on its standard input, its standard output and error read
// together, the environment of this process with `environment` laid over it (nothing unsets a
// variable). A child still running when the object goes is killed.
class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const Environment& environment,
                 const std::string& input = {}) {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            dup2(fromChild[1], STDERR_FILENO);
            for (const auto& [name, value] : environment) {
                if (value) {
                    setenv(name.c_str(), value->c_str(), 1);
                } else {
                    unsetenv(name.c_str());
                }
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        output_ = fromChild[0];
        if (!input.empty()) (void)!write(toChild[1], input.data(), input.size());
        close(toChild[1]);
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads what the child writes until `marker` shows up, the child closes its output, or `limit`
    // passes; says whether the marker came.
    bool waitForOutput(const std::string& marker, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (outputText_.find(marker) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || output_ < 0) return false;
            pollfd descriptor{output_, POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const auto count = read(output_, buffer, sizeof buffer);
            if (count <= 0) {
                close(output_);
                output_ = -1;
                return outputText_.find(marker) != std::string::npos;
            }
            outputText_.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    void signal(int number) const { kill(pid_, number); }

    // Reads the rest of the output and waits for the end: the exit status, 128 + the signal
    // number when a signal ended it, or nothing when it did not end within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        waitForOutput(std::string(1, '\0') + "never", limit);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!exitStatus_) {
            int status = 0;
            const pid_t ended = waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return exitStatus_;
    }

    [[nodiscard]] const std::string& output() const { return outputText_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string outputText_;
    std::optional<int> exitStatus_;
};

}  // namespace orvanelle::testing
