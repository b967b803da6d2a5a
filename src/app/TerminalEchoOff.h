#pragma once

#include <termios.h>

#include <array>
#include <csignal>

namespace orvanelle {

// While it lives, a terminal on `fd` does not show what is typed (a pasted secret stays off the
// screen and out of the scrollback). The terminal's mode comes back when it is dropped, and also when
// a signal ends the process in between. Does nothing when `fd` is not a terminal. One at a time.
class TerminalEchoOff {
public:
    explicit TerminalEchoOff(int fd);
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

    // Whether echo was turned off (the input is a terminal).
    [[nodiscard]] bool isActive() const { return active_; }

private:
    static constexpr std::array<int, 4> signals_{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    int fd_;
    bool active_ = false;
    termios saved_{};
    std::array<struct sigaction, signals_.size()> previous_{};
};

}  // namespace orvanelle
