#pragma once

#include "platform/audio/SoundServer.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioFrameRing.h"
#include "platform/audio/pulse/PulseAudioPrivateSink.h"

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

// Records playback streams: every sink input but this process's, or those of some applications
// (followed as they come and go). One monitor stream per recorded sink input (its own audio only,
// never a sink's whole mix), float32 stereo 48 kHz, and a clock that every 20 ms sums what each
// input delivered and hands the mix over on the mixer's thread. An input that delivered too little
// counts as silence; the clock never waits for it. The server's thread only copies into the rings.
// Silenced inputs wait in a private sink while recorded.
class PulseAudioStreamCapture final : public Capture {
public:
    static constexpr std::uint32_t sampleRate = 48'000;
    static constexpr std::uint32_t channels = 2;
    // The mix every 20 ms: each tick wakes the mixer, the converter, the network and the view,
    // so fewer ticks are most of what a session costs; 20 ms keeps appends as frequent as the
    // service wants them. The monitors deliver every 10 ms, so a tick rarely waits on a fragment.
    static constexpr std::uint32_t framesPerTick = 960;
    static constexpr std::uint32_t framesPerFragment = 480;

    // Starts on the context's current connection; throws SoundServerError.
    [[nodiscard]] static std::unique_ptr<PulseAudioStreamCapture> start(std::shared_ptr<PulseAudioContext> context,
                                                                        const CaptureRequest& request,
                                                                        FrameHandler frames, CaptureEndHandler ended);

    // Stops the clock (no handler is called again), closes the monitors and gives the silenced
    // inputs back to their sinks.
    ~PulseAudioStreamCapture() override;
    PulseAudioStreamCapture(const PulseAudioStreamCapture&) = delete;
    PulseAudioStreamCapture& operator=(const PulseAudioStreamCapture&) = delete;

    [[nodiscard]] FrameFormat format() const override { return {sampleRate, channels}; }

private:
    struct Input {
        explicit Input(std::uint32_t index) : sinkInput(index), ring(sampleRate / 2, channels) {}
        std::uint32_t sinkInput;
        pa_stream* stream = nullptr;  // touched only under the loop's lock
        PulseAudioFrameRing ring;
        bool primed = false;  // the mixer's own
    };

    PulseAudioStreamCapture(std::shared_ptr<PulseAudioContext> context, const CaptureRequest& request,
                            FrameHandler frames, CaptureEndHandler ended);
    void begin();
    [[nodiscard]] bool follows(const PulseSinkInput& input, const PulseServerState& state) const;
    // 0 or a libpulse error.
    int reconcile();
    bool openMonitor(Input& input, const std::string& monitorSource);
    static void closeMonitor(Input& input);
    void controlLoop();
    void mixLoop();

    static void onRead(pa_stream* stream, std::size_t bytes, void* data);
    static void onStreamState(pa_stream* stream, void* data);

    const std::shared_ptr<PulseAudioContext> context_;
    const CaptureRequest request_;
    const SoundServerError::Operation operation_;
    const FrameHandler frames_;
    const CaptureEndHandler ended_;
    std::uint64_t connection_ = 0;
    std::optional<PulseAudioPrivateSink> privateSink_;

    mutable std::mutex inputsLock_;
    std::vector<std::shared_ptr<Input>> inputs_;

    std::atomic<bool> stopping_{false};
    // Set by the controller when the connection is gone; the mixer reports it and ends.
    std::atomic<bool> lost_{false};
    std::mutex clockLock_;
    std::condition_variable clockWake_;
    std::thread mixer_;
    std::thread controller_;
};

}  // namespace orvanelle::platform::audio::pulse
