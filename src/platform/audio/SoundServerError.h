#pragma once

#include <stdexcept>
#include <string>

namespace orvanelle::platform::audio {

// A failure of the sound server or of our use of it: what we were doing, what kind of failure it
// is when users can act on it, and the server library's own error (its code and its text, e.g.
// libpulse's PA_ERR_CONNECTIONREFUSED and "Connection refused").
class SoundServerError : public std::runtime_error {
public:
    enum class Kind {
        // Anything else: the server's text says what.
        failed,
        // The server refused us (a sandbox without audio access, a policy).
        accessDenied,
        // The chosen sink is not (or no longer) there.
        sinkUnavailable,
        // There is no source to record.
        noMicrophone,
        // The connection to the server is gone.
        serverStopped,
    };
    enum class Operation {
        connect,
        readClients,
        readSinks,
        captureEverything,
        captureApplications,
        captureMicrophone,
        play,
    };

    SoundServerError(Kind kind, Operation operation, int code, std::string text);

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] Operation operation() const { return operation_; }
    // The server library's error code; 0 when the failure is ours (a sink not listed, say).
    [[nodiscard]] int code() const { return code_; }
    // The server library's description of the error, e.g. "Connection refused".
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    Kind kind_;
    Operation operation_;
    int code_;
    std::string text_;
};

// "Connect to the sound server", "Start capturing applications", ...: the operation in words for logs.
[[nodiscard]] const char* describe(SoundServerError::Operation operation);

}  // namespace orvanelle::platform::audio
