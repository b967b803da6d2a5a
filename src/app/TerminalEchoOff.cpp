#include "app/TerminalEchoOff.h"

#include <unistd.h>

#include <atomic>

namespace orvanelle {

namespace {

// A signal handler reaches nothing but process-wide state: the terminal and its mode before.
std::atomic<int> restoreDescriptor{-1};
termios restoreMode{};

void restoreAndDie(int signalNumber) {
    if (const int fd = restoreDescriptor.load(); fd >= 0) tcsetattr(fd, TCSANOW, &restoreMode);
    // End the way the signal would have ended us without this handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signalNumber, &fallback, nullptr);
    raise(signalNumber);
}

}  // namespace

TerminalEchoOff::TerminalEchoOff(int fd) : fd_(fd) {
    if (isatty(fd_) == 0 || tcgetattr(fd_, &saved_) != 0) return;
    restoreMode = saved_;
    restoreDescriptor = fd_;
    struct sigaction action {};
    action.sa_handler = restoreAndDie;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &action, &previous_[i]);
    termios quiet = saved_;
    // Lines are still read whole; only what is typed stays off the screen.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    active_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
    if (!active_) {
        for (std::size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &previous_[i], nullptr);
        restoreDescriptor = -1;
    }
}

TerminalEchoOff::~TerminalEchoOff() {
    if (!active_) return;
    tcsetattr(fd_, TCSANOW, &saved_);
    for (std::size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &previous_[i], nullptr);
    restoreDescriptor = -1;
}

}  // namespace orvanelle
