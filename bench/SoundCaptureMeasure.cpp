// Measures capturing everything played on the running sound server, at the sound layer: CPU
// seconds of this process per second of captured audio, and the delay from a click written to a
// fake application's stream to the frames that carry it leaving the capture. Run by
// measure-sound-capture.sh inside each test bed; not part of ./test.
//
//   sound_capture_measure [SECONDS]      (default 60, after 5 s of warm-up)
#include "Measurements.h"
#include "PipeApp.h"
#include "platform/audio/pulse/PulseAudioSoundServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace orvanelle;
using Clock = std::chrono::steady_clock;
using bench::PipeApp;
using bench::percentile;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A click is 0.9 over a tone and a hum of 0.1 each; nothing else comes near.
constexpr float clickLevel = 0.61F;

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    auto server = platform::audio::pulse::makePulseAudioSoundServer({"Orvanelle", "app.orvanelle.measure", "app.orvanelle"});
    // A second application keeps the mixer summing two inputs.
    PipeApp hum("Hum", 200, false);
    PipeApp clicks("Clicks", 300, true);

    const auto warmUntil = Clock::now() + std::chrono::seconds(5);
    const auto endAt = warmUntil + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::optional<std::string> failure;
    std::vector<double> delays;
    double capturedSeconds = 0;
    double cpuAtStart = 0;
    double cpu = 0;

    // Everything below runs on the capture's thread, as the audio service's handler would.
    auto frames = [&](std::span<const float> samples, platform::audio::FrameFormat format) {
        const auto now = Clock::now();
        std::lock_guard guard(lock);
        if (done) return;
        if (now < warmUntil) {
            clicks.takeClickBefore(now);
            return;
        }
        if (cpuAtStart == 0) cpuAtStart = cpuSeconds();
        if (now >= endAt) {
            cpu = cpuSeconds() - cpuAtStart;
            done = true;
            finished.notify_all();
            return;
        }
        capturedSeconds += static_cast<double>(samples.size()) / format.channels / format.sampleRate;
        const bool loud = std::any_of(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) > clickLevel; });
        if (loud) {
            if (auto click = clicks.takeClickBefore(now)) delays.push_back(std::chrono::duration<double, std::milli>(now - *click).count());
        }
    };
    auto ended = [&](const platform::audio::SoundServerError& reason) {
        std::lock_guard guard(lock);
        failure = reason.what();
        done = true;
        finished.notify_all();
    };

    try {
        platform::audio::CaptureRequest request;
        request.kind = platform::audio::CaptureRequest::Kind::everythingElse;
        request.streamName = "Orvanelle measure";
        auto capture = server->capture(request, frames, ended);
        std::unique_lock guard(lock);
        // The capture's clock runs whether or not anything plays, so this ends on time.
        if (!finished.wait_until(guard, endAt + std::chrono::seconds(10), [&] { return done; })) failure = "the capture stalled";
        done = true;
    } catch (const platform::audio::SoundServerError& error) {
        failure = error.what();
    }
    if (failure) {
        std::cerr << "measure: " << *failure << "\n";
        return 1;
    }
    std::cout << "server: " << (std::getenv("ORVANELLE_SOUND_SERVER") ? std::getenv("ORVANELLE_SOUND_SERVER") : "?")
              << "\ncaptured audio: " << capturedSeconds << " s\n"
              << "CPU of this process per second of audio: " << (capturedSeconds > 0 ? cpu / capturedSeconds : 0) << " s\n"
              << "click to frames (" << delays.size() << " clicks): median " << percentile(delays, 0.5) << " ms, p95 "
              << percentile(delays, 0.95) << " ms\n";
    return 0;
}
