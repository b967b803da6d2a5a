#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <csignal>
#include <functional>
#include <memory>

namespace orvanelle::ui {

// Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into a call on the Qt event loop, so a terminal's Ctrl-C,
// a session manager's TERM or a closed terminal ends the window the same way closing it does. Restores the previous handlers
// when destroyed. One instance per process.
class UnixSignalQuitter : public QObject {
public:
    explicit UnixSignalQuitter(std::function<void()> onSignal, QObject* parent = nullptr);
    ~UnixSignalQuitter() override;
    UnixSignalQuitter(const UnixSignalQuitter&) = delete;
    UnixSignalQuitter& operator=(const UnixSignalQuitter&) = delete;

private:
    std::function<void()> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    static constexpr std::array<int, 4> signals_{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::array<struct sigaction, signals_.size()> previous_{};
};

}  // namespace orvanelle::ui
