/*
 * Carries a Unix signal into the Qt event loop through a pipe. The handler writes one byte, the
 * notifier wakes on the read end, and its slot drains the pipe and runs the callback outside
 * signal context. The pipe must exist before the handlers are installed and outlive them.
 */
#include "ui/UnixSignalQuitter.h"

#include <atomic>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace orvanelle::ui {

namespace {

// A signal handler can reach nothing but process-wide state: the write end of the pipe.
std::atomic<int> signalPipeWriteEnd{-1};

void forwardSignal(int signalNumber) {
    const int fd = signalPipeWriteEnd.load();
    if (fd < 0) return;
    const auto byte = static_cast<char>(signalNumber);
    // The write end is non-blocking, so a full pipe drops the byte instead of hanging; the bytes
    // already queued still wake the notifier.
    [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
}

}  // namespace

UnixSignalQuitter::UnixSignalQuitter(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("Could not create the signal pipe.");
    signalPipeWriteEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Emptying the pipe merges signals that arrived close together into one callback;
        // non-blocking reads end the loop.
        while (::read(pipe_[0], buffer, sizeof buffer) > 0) {
        }
        onSignal_();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &action, &previous_[i]);
}

UnixSignalQuitter::~UnixSignalQuitter() {
    // Handlers go back first, so no new signal is routed here once the descriptors close.
    for (std::size_t i = 0; i < signals_.size(); ++i) sigaction(signals_[i], &previous_[i], nullptr);
    signalPipeWriteEnd = -1;
    notifier_.reset();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

}  // namespace orvanelle::ui
