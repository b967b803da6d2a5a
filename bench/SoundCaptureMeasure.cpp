// Measures system-audio capture on the running sound server: CPU seconds of this process per
// second of captured audio, and the delay from a click written to a fake application's stream to
// the chunk that carries it leaving the capture stream. Run by measure-sound-capture.sh inside
// each test bed; not part of ./test.
//
//   sound_capture_measure [SECONDS]      (default 60, after 5 s of warm-up)
#include "Measurements.h"
#include "PipeApp.h"
#include "audio/SoundServerAudioIO.h"
#include "platform/LocalizedError.h"
#include "platform/audio/pulse/PulseAudioLayer.h"
#include "model/PcmAudioChunk.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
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

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    boost::asio::io_context io;
    platform::Localization localization;
    auto layer = platform::audio::pulse::makePulseAudioLayer({"Orvanelle", "app.orvanelle.measure", "app.orvanelle"});
    SoundServerAudioIO service(layer, io.get_executor(), localization,
                                    std::make_shared<platform::TextCollation>("en_US"), SoundServerAudioIO::Options{});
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
            settings.captureSource = CaptureSource::systemAudio();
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
