#pragma once

#include "platform/audio/AudioEngine.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioFrameRing.h"

#include <pulse/stream.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle::platform::audio::pulse {

// Records the default source in its own format. The server's thread only copies into whole
// buffers of the tapped size; a thread of ours hands them to the tap block. At most 32 buffers
// wait; more are dropped and counted.
class PulseAudioInputCaptureEngine final : public InputCaptureEngine {
public:
    static constexpr std::size_t maxWaitingBuffers = 32;

    explicit PulseAudioInputCaptureEngine(std::shared_ptr<PulseAudioContext> context);
    ~PulseAudioInputCaptureEngine() override;
    PulseAudioInputCaptureEngine(const PulseAudioInputCaptureEngine&) = delete;
    PulseAudioInputCaptureEngine& operator=(const PulseAudioInputCaptureEngine&) = delete;

    [[nodiscard]] AudioFormat inputFormat() override;
    void installTap(std::uint32_t bufferFrames, AudioFormat format, InputTapBlock block) override;
    void removeTap() override;
    void prepare() override {}
    [[nodiscard]] std::optional<std::string> start() override;
    void stop() override;
    void reset() override { stop(); }

    [[nodiscard]] std::uint64_t droppedBuffers() const { return dropped_; }

private:
    void deliverLoop();
    static void onRead(pa_stream* stream, std::size_t bytes, void* data);
    static void onState(pa_stream* stream, void* loop);

    const std::shared_ptr<PulseAudioContext> context_;
    pa_stream* stream_ = nullptr;  // under the loop's lock
    AudioFormat format_{};
    std::uint32_t bufferFrames_ = 0;
    // Filled on the server's thread until one buffer is complete.
    std::vector<float> staging_;
    std::size_t stagedFrames_ = 0;
    std::unique_ptr<PulseAudioFrameRing> waiting_;
    std::atomic<std::uint64_t> dropped_{0};

    std::mutex blockLock_;  // held while the block runs, and by removeTap
    InputTapBlock block_;

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread deliverer_;
};

}  // namespace orvanelle::platform::audio::pulse
