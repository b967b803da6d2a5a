#pragma once

#include "platform/audio/SoundServer.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioFrameRing.h"
#include "platform/audio/pulse/PulseAudioPrivateSink.h"

#include <pulse/mainloop-api.h>
#include <pulse/stream.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle::platform::audio::pulse {

// Records playback streams: every sink input but this process's, or those of some applications
// (followed as they come and go). One monitor stream per recorded sink input (its own audio only,
// never a sink's whole mix), float32 stereo 48 kHz. Blocks of 20 ms go out as the audio arrives, on
// the server's thread: with one input its audio passes as soon as a block is whole; with several,
// a block is summed once every input that plays has one (an input that falls 60 ms behind the
// others counts as silence until it catches up). When nothing arrives for 100 ms, a timer on the
// server's loop hands over silence in the same cadence, covering the gap, until audio comes again.
// Silenced inputs wait in a private sink while recorded.
class PulseAudioStreamCapture final : public Capture {
public:
    static constexpr std::uint32_t sampleRate = 48'000;
    static constexpr std::uint32_t channels = 2;
    // A block every 20 ms: each block wakes the converter, the network and the view, so fewer
    // blocks are most of what a session costs; 20 ms keeps appends as frequent as the service wants
    // them. The monitors are asked for 20 ms fragments (the server's own latency for them).
    static constexpr std::uint32_t framesPerTick = 960;
    static constexpr std::uint32_t framesPerFragment = 960;

    // Starts on the context's current connection; throws SoundServerError.
    [[nodiscard]] static std::unique_ptr<PulseAudioStreamCapture> start(std::shared_ptr<PulseAudioContext> context,
                                                                        const CaptureRequest& request,
                                                                        FrameHandler frames, CaptureEndHandler ended);

    // Stops the timer (no handler is called again), closes the monitors and gives the silenced
    // inputs back to their sinks.
    ~PulseAudioStreamCapture() override;
    PulseAudioStreamCapture(const PulseAudioStreamCapture&) = delete;
    PulseAudioStreamCapture& operator=(const PulseAudioStreamCapture&) = delete;

    [[nodiscard]] FrameFormat format() const override { return {sampleRate, channels}; }

private:
    struct Input {
        Input(PulseAudioStreamCapture& capture, std::uint32_t index)
            : owner(capture), sinkInput(index), ring(sampleRate / 2, channels) {}
        PulseAudioStreamCapture& owner;
        std::uint32_t sinkInput;
        pa_stream* stream = nullptr;  // touched only under the loop's lock
        PulseAudioFrameRing ring;
        bool primed = false;  // under the loop's lock
    };
    using Clock = std::chrono::steady_clock;

    PulseAudioStreamCapture(std::shared_ptr<PulseAudioContext> context, const CaptureRequest& request,
                            FrameHandler frames, CaptureEndHandler ended);
    void begin();
    [[nodiscard]] bool follows(const PulseSinkInput& input, const PulseServerState& state) const;
    // 0 or a libpulse error; `complete` is false when a monitor would not open (tried again soon).
    int reconcile(bool& complete);
    bool openMonitor(Input& input, const std::string& monitorSource);
    static void closeMonitor(Input& input);
    // Looks at the inputs again whenever the server's event count moves past `seen`, and soon when
    // the last look was not `complete`.
    void controlLoop(std::uint64_t seen, bool complete);
    // The timer that hands over silence while no audio arrives; moved on with every block.
    static void onSilenceTimer(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* data);
    void armSilence(Clock::time_point at);
    static pa_usec_t silenceDelay(Clock::time_point at);
    // Under the loop's lock: hands over every whole block the inputs hold.
    void mixArrived();
    bool mixOneBlock();
    void emit(std::span<const float> block, Clock::time_point at);

    static void onRead(pa_stream* stream, std::size_t bytes, void* data);
    static void onStreamState(pa_stream* stream, void* data);

    const std::shared_ptr<PulseAudioContext> context_;
    const CaptureRequest request_;
    const SoundServerError::Operation operation_;
    const FrameHandler frames_;
    const CaptureEndHandler ended_;
    std::uint64_t connection_ = 0;
    std::optional<PulseAudioPrivateSink> privateSink_;

    // All of this is touched only under the loop's lock (on its thread, in a stream callback, or
    // holding it), and every block is handed over under it.
    std::vector<std::shared_ptr<Input>> inputs_;
    std::vector<float> mix_;
    std::vector<float> scratch_;
    const std::vector<float> silence_;
    Clock::time_point lastBlock_;
    Clock::time_point lastArrivedBlock_;

    pa_time_event* silenceTimer_ = nullptr;

    std::atomic<bool> stopping_{false};
    // Set by the controller, under the loop's lock, when the connection is gone: no block goes out
    // after that, and the controller reports the end.
    std::atomic<bool> lost_{false};
    std::thread controller_;
};

}  // namespace orvanelle::platform::audio::pulse
