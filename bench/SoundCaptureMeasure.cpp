// Measures system-audio capture on the running sound server: CPU seconds of this process per
// second of captured audio, and the delay from a click written to a fake application's stream to
// the chunk that carries it leaving the capture stream. Run by measure-sound-capture.sh inside
// each test bed; not part of ./test.
//
//   sound_capture_measure [SECONDS]      (default 60, after 5 s of warm-up)
#include "audio/MacOSTranslationAudioIO.h"
#include "platform/LocalizedError.h"
#include "platform/audio/pulse/PulseAudioLayer.h"
#include "session/PcmAudioChunk.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvanelle;
using Clock = std::chrono::steady_clock;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// A fake application fed through a pipe: pacat plays a quiet tone written in real time, with a
// click every 500 ms when asked to. It ends when the pipe closes.
class PipeApp {
public:
    PipeApp(const std::string& name, double frequency, bool clicks) : frequency_(frequency), clicking_(clicks) {
        const std::string command = "pacat --playback --raw --format=float32le --rate=48000 --channels=1 --latency-msec=20 "
                                    "--client-name=" + name + " --property=application.name=" + name +
                                    " --property=application.id=org.example." + name;
        pipe_ = popen(command.c_str(), "w");
        if (pipe_ == nullptr) throw std::runtime_error("could not start pacat");
        // The smallest pipe: writes block as soon as about 20 ms wait, so the player, not a
        // clock of ours, sets the pace, and a click waits behind little.
        fcntl(fileno(pipe_), F_SETPIPE_SZ, 4096);
        writer_ = std::thread([this] { write(); });
    }
    ~PipeApp() {
        stopping_ = true;
        writer_.join();
        pclose(pipe_);
    }

    // The write time of the oldest click not yet matched that was written before `now`.
    std::optional<Clock::time_point> takeClickBefore(Clock::time_point now) {
        std::lock_guard guard(lock_);
        while (!clicks_.empty() && clicks_.front() <= now) {
            const auto click = clicks_.front();
            clicks_.pop_front();
            // Clicks more than 400 ms old were lost (dropped during warm-up); skip them.
            if (now - click < std::chrono::milliseconds(400)) return click;
        }
        return std::nullopt;
    }

private:
    void write() {
        // 10 ms blocks as fast as the player takes them; a 10-sample click every 500 ms on a quiet tone.
        constexpr int frames = 480;
        std::vector<float> block(frames);
        for (long blockIndex = 0; !stopping_; ++blockIndex) {
            for (int i = 0; i < frames; ++i) {
                block[static_cast<std::size_t>(i)] = 0.1F * static_cast<float>(std::sin(2 * std::numbers::pi * frequency_ * static_cast<double>(blockIndex * frames + i) / 48'000));
            }
            const bool click = clicking_ && blockIndex % 50 == 0;
            if (click) std::fill(block.begin(), block.begin() + 10, 0.9F);
            const auto bytes = static_cast<ssize_t>(block.size() * sizeof(float));
            if (::write(fileno(pipe_), block.data(), block.size() * sizeof(float)) != bytes) return;
            // The click is handed over when the write returns.
            if (click) {
                std::lock_guard guard(lock_);
                clicks_.push_back(Clock::now());
            }
        }
    }

    const double frequency_;
    const bool clicking_;
    FILE* pipe_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::thread writer_;
    std::mutex lock_;
    std::deque<Clock::time_point> clicks_;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    boost::asio::io_context io;
    platform::Localization localization;
    auto layer = platform::audio::pulse::makePulseAudioLayer({"Orvanelle", "app.orvanelle.measure", "app.orvanelle"});
    MacOSTranslationAudioIO service(layer, io.get_executor(), localization,
                                    std::make_shared<platform::TextCollation>("en_US"), MacOSTranslationAudioIO::Options{});
    // A second application keeps the mixer summing two inputs.
    PipeApp hum("Hum", 200, false);
    PipeApp clicks("Clicks", 300, true);

    std::vector<double> delays;
    double capturedSeconds = 0;
    double cpuAtStart = 0;
    int exitStatus = 0;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            TranslationSettings settings;
            settings.macCaptureSource = MacCaptureSource::systemAudio();
            auto stream = co_await service.start(settings);
            const auto warmUntil = Clock::now() + std::chrono::seconds(5);
            const auto endAt = warmUntil + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
            bool measuring = false;
            while (auto chunk = co_await stream.next()) {
                const auto now = Clock::now();
                if (!measuring && now >= warmUntil) {
                    measuring = true;
                    cpuAtStart = cpuSeconds();
                }
                if (now >= endAt) break;
                if (!measuring) {
                    clicks.takeClickBefore(now);
                    continue;
                }
                capturedSeconds += static_cast<double>(pcm16::sampleCount(chunk->pcm16)) / 24'000.0;
                bool loud = false;
                for (std::size_t i = 0; i < pcm16::sampleCount(chunk->pcm16); ++i) loud = loud || std::abs(pcm16::sample(chunk->pcm16, i)) > 20'000;
                if (loud) {
                    if (auto click = clicks.takeClickBefore(now)) {
                        delays.push_back(std::chrono::duration<double, std::milli>(now - *click).count());
                    }
                }
            }
            const double cpu = cpuSeconds() - cpuAtStart;
            co_await service.stop();
            std::cout << "server: " << (std::getenv("ORVANELLE_SOUND_SERVER") ? std::getenv("ORVANELLE_SOUND_SERVER") : "?")
                      << "\ncaptured audio: " << capturedSeconds << " s\n"
                      << "CPU of this process per second of audio: " << (capturedSeconds > 0 ? cpu / capturedSeconds : 0) << " s\n"
                      << "click to chunk (" << delays.size() << " clicks): median " << percentile(delays, 0.5)
                      << " ms, p95 " << percentile(delays, 0.95) << " ms\n";
        },
        [&](std::exception_ptr error) {
            if (error) {
                std::cerr << "measure: " << platform::localizedDescription(error, localization) << "\n";
                exitStatus = 1;
            }
        });
    io.run();
    return exitStatus;
}
