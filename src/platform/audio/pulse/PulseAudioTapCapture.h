#pragma once

#include "platform/audio/AudioHardware.h"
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

// Which playback a tap records: every client's except some, or only some clients' (named by index
// or by application ID, so that their streams are followed as they come and go). This process's
// own playback is never recorded.
struct PulseAudioTapTarget {
    bool everythingExcept = true;
    std::vector<std::uint32_t> clients;
    std::vector<std::string> appIDs;
    // Tapped playback is moved into a private sink while recorded, so the user does not hear it.
    bool muted = false;
};

// A running tap: one monitor stream per tapped sink input (its own audio only, never a sink's
// whole mix), float32 stereo 48 kHz, and a clock that every 10 ms sums what each input delivered
// and hands the mix to the IO block on the mixer's thread. An input that delivered too little
// counts as silence; the clock never waits for it. The server's thread only copies into the rings.
class PulseAudioTapCapture {
public:
    static constexpr std::uint32_t sampleRate = 48'000;
    static constexpr std::uint32_t channels = 2;
    static constexpr std::uint32_t framesPerTick = 480;

    PulseAudioTapCapture(PulseAudioContext& context, PulseAudioTapTarget target, AudioDeviceIOBlock block);
    // Stops the clock (the block is not called again), closes the streams and gives the tapped
    // inputs back to their sinks.
    ~PulseAudioTapCapture();
    PulseAudioTapCapture(const PulseAudioTapCapture&) = delete;
    PulseAudioTapCapture& operator=(const PulseAudioTapCapture&) = delete;

    // 0 or a libpulse error.
    int start();

    // The sink inputs recorded now (for tests).
    [[nodiscard]] std::vector<std::uint32_t> tappedInputs() const;

private:
    struct Input {
        explicit Input(std::uint32_t index) : sinkInput(index), ring(sampleRate / 2, channels) {}
        std::uint32_t sinkInput;
        pa_stream* stream = nullptr;  // touched only under the loop's lock
        PulseAudioFrameRing ring;
        bool primed = false;  // the mixer's own
    };

    [[nodiscard]] bool follows(const PulseSinkInput& input, const PulseServerState& state) const;
    void reconcile();
    bool openMonitor(Input& input, const std::string& monitorSource);
    void closeMonitor(Input& input);
    void controlLoop();
    void mixLoop();

    static void onRead(pa_stream* stream, std::size_t bytes, void* data);
    static void onStreamState(pa_stream* stream, void* data);

    PulseAudioContext& context_;
    const PulseAudioTapTarget target_;
    const AudioDeviceIOBlock block_;
    std::optional<PulseAudioPrivateSink> privateSink_;

    mutable std::mutex inputsLock_;
    std::vector<std::shared_ptr<Input>> inputs_;

    std::atomic<bool> stopping_{false};
    std::mutex clockLock_;
    std::condition_variable clockWake_;
    std::thread mixer_;
    std::thread controller_;
};

}  // namespace orvanelle::platform::audio::pulse
