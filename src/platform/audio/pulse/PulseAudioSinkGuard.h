#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace orvanelle::platform::audio::pulse {

// A helper process that outlives us: it holds one end of a socket, learns where each input we move
// into our private sink came from, and when the socket closes without a "done" (we were killed or
// crashed) it moves those inputs back and unloads the sink. Without a program, or when it cannot
// start, every call does nothing and the next run recovers instead.
class PulseAudioSinkGuard {
public:
    PulseAudioSinkGuard(const std::string& program, const std::string& identifierPrefix, const std::string& sinkName);
    // Closing without `dismiss()` makes the helper give everything back now.
    ~PulseAudioSinkGuard();
    PulseAudioSinkGuard(const PulseAudioSinkGuard&) = delete;
    PulseAudioSinkGuard& operator=(const PulseAudioSinkGuard&) = delete;

    [[nodiscard]] bool isRunning() const { return socket_ >= 0; }
    // Told before the move, so a death right after it still finds the way back.
    void remember(std::uint32_t input, const std::string& originSink);
    // We gave everything back ourselves: the helper leaves without touching the server.
    void dismiss();

private:
    void send(const std::string& line);
    void close();

    int socket_ = -1;
    pid_t pid_ = -1;
};

}  // namespace orvanelle::platform::audio::pulse
