/*
 * The constructor binds a Unix socket, points DBUS_SESSION_BUS_ADDRESS at it and starts a thread
 * that accepts, counts and closes connections. The destructor ends the thread, removes the socket
 * and puts the variable back as it was. The variable belongs to the whole process, so instances
 * that overlap must be destroyed in the reverse order of their making.
 */
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvanelle::test {

// A stand-in for the session bus that counts who connects and hangs up on them at once, so a
// client that asks the secret store fails fast instead of waiting.
class CountingBus {
public:
    explicit CountingBus(const std::filesystem::path& socketPath) : path_(socketPath) {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0) {
            throw std::runtime_error("cannot listen on " + path_.string());
        }
        previous_ = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::optional<std::string>(std::getenv("DBUS_SESSION_BUS_ADDRESS"))
                                                             : std::nullopt;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path_.string()).c_str(), 1);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd descriptor{listener_, POLLIN, 0};
                // The 20 ms timeout bounds how long the loop goes without looking at stop_, which
                // keeps the join in the destructor short. A timeout and an error both just go
                // round again.
                if (poll(&descriptor, 1, 20) <= 0) continue;
                const int connection = accept(listener_, nullptr, nullptr);
                if (connection < 0) continue;
                ++connections_;
                close(connection);
            }
        });
    }
    ~CountingBus() {
        stop_ = true;
        // The thread uses listener_ until it has been joined, so the descriptor may be closed only
        // after this.
        thread_.join();
        close(listener_);
        std::filesystem::remove(path_);
        if (previous_) {
            setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }
    CountingBus(const CountingBus&) = delete;
    CountingBus& operator=(const CountingBus&) = delete;

    [[nodiscard]] int connections() const { return connections_; }

private:
    std::filesystem::path path_;
    int listener_ = -1;
    // Empty when the variable was not set, which the destructor restores by unsetting it.
    std::optional<std::string> previous_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace orvanelle::test
