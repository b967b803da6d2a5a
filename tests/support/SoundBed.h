#pragma once

#include "support/TemporaryDirectory.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::test {

// A program started by a test, ended (TERM, then KILL) when dropped.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::optional<std::filesystem::path>& standardOutput = std::nullopt);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    void signal(int number);
    // Waits for the end; its exit status, or -1 after a signal.
    int wait();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Standard output of a shell command.
std::string shellOutput(const std::string& command);

// Polls `done` every 50 ms until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A mono 16-bit WAV file holding a sine tone.
std::filesystem::path writeToneWav(const std::filesystem::path& directory, double frequency, double seconds,
                                   double amplitude = 0.3, int rate = 48'000);

// The amplitude (0 ... 1) of the sine at `frequency` in PCM16 samples, by the Goertzel algorithm.
double toneAmplitude(const std::vector<std::int16_t>& samples, double frequency, int rate);

// The tones the sound tests' fake apps, our own playback and the virtual microphone play; a fake
// app's tone has amplitude 0.3: clearly heard is above 0.1, absent below 0.01.
namespace tones {
inline constexpr double toneA = 440;
inline constexpr double toneB = 1000;
inline constexpr double toneLate = 1500;
inline constexpr double toneOwn = 700;
inline constexpr double toneMicrophone = 600;
inline constexpr double heard = 0.1;
inline constexpr double absent = 0.01;
}  // namespace tones

// The names of the private sinks the tests' runs of Orvanelle make start with this.
inline constexpr const char* privateSinkPrefix = "app.orvanelle.private.";
std::vector<std::int16_t> pcm16Samples(const std::vector<std::uint8_t>& bytes);

// An application of the test: `paplay` with its own name and identifier (and 100 ms of buffer, so
// a busy machine rarely makes it run dry), playing a tone file on
// a sink (the default one when none is named).
class FakeApp {
public:
    FakeApp(const std::filesystem::path& toneFile, const std::string& name, const std::string& appID,
            const std::optional<std::string>& sink = std::nullopt);

    [[nodiscard]] pid_t pid() const { return process_.pid(); }
    // The sink input indices this app plays through now (read with pactl).
    [[nodiscard]] std::vector<std::uint32_t> sinkInputs() const;
    void kill() { process_.signal(9); }
    // Waits until it has played the whole file; its exit status.
    int wait() { return process_.wait(); }

private:
    ChildProcess process_;
};

// The sinks each sink input of the given process plays on now: input index -> sink name.
std::vector<std::pair<std::uint32_t, std::string>> sinksOfInputsOf(pid_t pid);
std::vector<std::string> sinkNames();

// Records a source (a sink's monitor) as 24 kHz PCM16 mono with `parec` into a file.
class SourceRecorder {
public:
    SourceRecorder(const std::filesystem::path& directory, const std::string& source);
    // Stops recording and returns every sample recorded.
    std::vector<std::int16_t> finish();

private:
    std::filesystem::path file_;
    std::optional<ChildProcess> process_;
};

// A PulseAudio daemon of the test's own, with a "speakers" sink, on a socket in `directory`: while
// it lives PULSE_SERVER names it (for this process and what it starts), and the earlier value comes
// back afterwards. A test can kill it and start it again without touching the bed's server.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::filesystem::path& directory);
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the daemon and says whether it answered within 10 s.
    bool start();
    // Kills it without warning and waits for its end.
    void kill();

private:
    std::filesystem::path socket_;
    std::optional<std::string> savedServer_;
    std::optional<ChildProcess> daemon_;
};

}  // namespace orvanelle::test
