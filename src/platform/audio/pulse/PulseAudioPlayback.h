#pragma once

#include "platform/audio/SoundServer.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioPlaybackQueue.h"

#include <pulse/stream.h>

#include <memory>
#include <mutex>

namespace orvanelle::platform::audio::pulse {

// One playback stream, on a named sink it never leaves or on the default sink it follows. Frames
// wait in a queue of ours and are written, at the playback's gain, as the server asks for them.
class PulseAudioPlayback final : public Playback {
public:
    // What the queue holds when the request sets no limit.
    static constexpr std::size_t defaultQueueSeconds = 10;

    // Opens the stream on the context's current connection; throws SoundServerError (kind
    // sinkUnavailable when the named sink is not listed).
    [[nodiscard]] static std::unique_ptr<PulseAudioPlayback> start(std::shared_ptr<PulseAudioContext> context,
                                                                   const PlaybackRequest& request);
    ~PulseAudioPlayback() override;
    PulseAudioPlayback(const PulseAudioPlayback&) = delete;
    PulseAudioPlayback& operator=(const PulseAudioPlayback&) = delete;

    void setGain(float gain) override;
    void enqueue(std::span<const float> frames) override;
    void flush() override;
    [[nodiscard]] std::size_t queuedFrames() const override;
    [[nodiscard]] std::size_t droppedFrames() const override;

private:
    PulseAudioPlayback(std::shared_ptr<PulseAudioContext> context, const PlaybackRequest& request);
    void open(const PlaybackRequest& request);
    void close();
    // With the loop's lock held: writes what the server can take now.
    void pump();
    // With the loop's lock held: drops what the server holds, so a change is heard at once.
    void flushServer();
    static void onWrite(pa_stream* stream, std::size_t bytes, void* data);
    static void onState(pa_stream* stream, void* data);

    const std::shared_ptr<PulseAudioContext> context_;
    pa_stream* stream_ = nullptr;  // under the loop's lock

    mutable std::mutex lock_;
    PulseAudioPlaybackQueue queue_;
    float gain_ = 1.0F;
};

}  // namespace orvanelle::platform::audio::pulse
