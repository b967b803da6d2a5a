#include "platform/audio/pulse/PulseAudioSinkGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

extern char** environ;

namespace orvanelle::platform::audio::pulse {

PulseAudioSinkGuard::PulseAudioSinkGuard(const std::string& program, const std::string& identifierPrefix,
                                         const std::string& sinkName) {
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) return;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // Our standard output may be a pipe someone reads to its end: the helper must not hold it open.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a Ctrl-C meant for us reaches only us, and we stop cleanly.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK));
    std::vector<std::string> arguments{program, identifierPrefix, sinkName};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int error = ::posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
        pid_ = -1;
        ::close(ends[0]);
        return;
    }
    socket_ = ends[0];
}

PulseAudioSinkGuard::~PulseAudioSinkGuard() { close(); }

void PulseAudioSinkGuard::remember(std::uint32_t input, const std::string& originSink) {
    send("move " + std::to_string(input) + " " + originSink + "\n");
}

void PulseAudioSinkGuard::dismiss() {
    send("done\n");
    close();
}

void PulseAudioSinkGuard::send(const std::string& line) {
    if (socket_ < 0) return;
    std::size_t sent = 0;
    while (sent < line.size()) {
        const auto written = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            // The helper is gone: nothing more to tell it.
            ::close(socket_);
            socket_ = -1;
            return;
        }
        sent += static_cast<std::size_t>(written);
    }
}

void PulseAudioSinkGuard::close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    if (pid_ <= 0) return;
    // Reap it: it leaves at once after "done", and within a few seconds after giving back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

}  // namespace orvanelle::platform::audio::pulse
