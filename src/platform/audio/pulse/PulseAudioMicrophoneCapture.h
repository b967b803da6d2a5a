#pragma once

#include "platform/audio/SoundServer.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioFrameRing.h"

#include <pulse/stream.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanelle::platform::audio::pulse {

// Records the default source in its own rate and channels. The server's thread only copies into
// whole pieces of `framesPerPiece`; a thread of ours hands them over. At most `maxWaitingPieces`
// wait; more are dropped and counted.
class PulseAudioMicrophoneCapture final : public Capture {
public:
    static constexpr std::size_t framesPerPiece = 1024;
    static constexpr std::size_t maxWaitingPieces = 32;

    // Starts on the context's current connection; throws SoundServerError (kind noMicrophone when
    // there is no default source, or none we can record).
    [[nodiscard]] static std::unique_ptr<PulseAudioMicrophoneCapture> start(std::shared_ptr<PulseAudioContext> context,
                                                                            const CaptureRequest& request,
                                                                            FrameHandler frames, CaptureEndHandler ended);
    ~PulseAudioMicrophoneCapture() override;
    PulseAudioMicrophoneCapture(const PulseAudioMicrophoneCapture&) = delete;
    PulseAudioMicrophoneCapture& operator=(const PulseAudioMicrophoneCapture&) = delete;

    [[nodiscard]] FrameFormat format() const override { return format_; }
    [[nodiscard]] std::uint64_t droppedPieces() const { return dropped_; }

private:
    PulseAudioMicrophoneCapture(std::shared_ptr<PulseAudioContext> context, FrameHandler frames, CaptureEndHandler ended);
    void begin(const CaptureRequest& request);
    void closeStream();
    void deliverLoop();
    static void onRead(pa_stream* stream, std::size_t bytes, void* data);
    static void onState(pa_stream* stream, void* data);

    const std::shared_ptr<PulseAudioContext> context_;
    const FrameHandler frames_;
    const CaptureEndHandler ended_;
    std::uint64_t connection_ = 0;
    FrameFormat format_{};
    pa_stream* stream_ = nullptr;  // under the loop's lock

    // Filled on the server's thread until one piece is complete.
    std::vector<float> staging_;
    std::size_t stagedFrames_ = 0;
    std::unique_ptr<PulseAudioFrameRing> waiting_;
    std::atomic<std::uint64_t> dropped_{0};
    // The stream failed, with libpulse's error; set on the server's thread.
    std::atomic<bool> broken_{false};
    std::atomic<int> brokenBy_{0};

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread deliverer_;
};

}  // namespace orvanelle::platform::audio::pulse
