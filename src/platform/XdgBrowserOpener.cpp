/*
 * Starts an external program with the address as its one argument, then polls it from a coroutine
 * until it exits or the time limit passes. Exit code 0 counts as opened, and so does outliving the
 * limit; in that case a detached thread, which holds only the process ID, waits for the child so
 * that it does not stay a zombie.
 */
#include "platform/XdgBrowserOpener.h"

#include "platform/Sleep.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace orvanelle::platform {

namespace {

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        // Only standard input, output and error reach the opener and what it starts.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    ~SpawnSetup() { posix_spawn_file_actions_destroy(&actions); }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions{};
};

}  // namespace

XdgBrowserOpener::XdgBrowserOpener(Logger logger, std::string program, std::chrono::milliseconds answerLimit)
    : logger_(std::move(logger)), program_(std::move(program)), answerLimit_(answerLimit) {}

boost::asio::awaitable<bool> XdgBrowserOpener::open(std::string url) {
    SpawnSetup setup;
    std::string program = program_;
    // The argument list needs writable, null-terminated strings and a closing null pointer; both
    // strings live in the coroutine's frame.
    std::vector<char*> arguments{program.data(), url.data(), nullptr};
    pid_t child = 0;
    // The failure code is the return value, not errno.
    const int spawnError = posix_spawnp(&child, program.c_str(), &setup.actions, nullptr, arguments.data(), environ);
    if (spawnError != 0) {
        logger_.error("Could not start " + program_ + ": " + std::strerror(spawnError));
        co_return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + answerLimit_;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG this returns 0 at once while the child is still running.
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            // Death by a signal counts as failure too. The message below shows the raw wait
            // status, so on Linux exit code 3 appears as 768.
            const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!opened) logger_.error(program_ + " could not open the address (status " + std::to_string(status) + ")");
            co_return opened;
        }
        // The child can no longer be waited for, so its result is unknown and further polling
        // would not help.
        if (ended < 0) co_return false;
        co_await sleepFor(std::chrono::milliseconds(50));
    }
    // A browser running in the opener's foreground: it is open. Reap it whenever it ends.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    co_return true;
}

}  // namespace orvanelle::platform
