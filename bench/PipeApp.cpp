#include "PipeApp.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace orvanelle::bench {

PipeApp::PipeApp(const std::string& name, double frequency, bool clicks, bool codedWidths)
    : frequency_(frequency), clicking_(clicks), codedWidths_(codedWidths) {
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

PipeApp::~PipeApp() {
    stopping_ = true;
    writer_.join();
    pclose(pipe_);
}

std::optional<Clock::time_point> PipeApp::takeClickBefore(Clock::time_point now) {
    std::lock_guard guard(lock_);
    while (!clicks_.empty() && clicks_.front().written <= now) {
        const auto click = clicks_.front().written;
        clicks_.pop_front();
        // Clicks more than 400 ms old were lost (dropped during warm-up); skip them.
        if (now - click < std::chrono::milliseconds(400)) return click;
    }
    return std::nullopt;
}

std::vector<WrittenClick> PipeApp::clicks() const {
    std::lock_guard guard(lock_);
    return {clicks_.begin(), clicks_.end()};
}

void PipeApp::write() {
    // 10 ms blocks as fast as the player takes them; a click every 500 ms on a quiet tone.
    constexpr int frames = 480;
    std::vector<float> block(frames);
    int clickIndex = 0;
    for (long blockIndex = 0; !stopping_; ++blockIndex) {
        for (int i = 0; i < frames; ++i) {
            block[static_cast<std::size_t>(i)] =
                0.1F * static_cast<float>(std::sin(2 * std::numbers::pi * frequency_ *
                                                   static_cast<double>(blockIndex * frames + i) / sampleRate));
        }
        const bool click = clicking_ && blockIndex % 50 == 0;
        const int code = codedWidths_ ? clickIndex % 4 : 0;
        if (click) std::fill(block.begin(), block.begin() + clickSamples * (1 + 2 * code), 0.9F);
        const auto bytes = static_cast<ssize_t>(block.size() * sizeof(float));
        if (::write(fileno(pipe_), block.data(), block.size() * sizeof(float)) != bytes) return;
        // The click is handed over when the write returns.
        if (click) {
            ++clickIndex;
            std::lock_guard guard(lock_);
            clicks_.push_back({Clock::now(), code});
        }
    }
}

}  // namespace orvanelle::bench
