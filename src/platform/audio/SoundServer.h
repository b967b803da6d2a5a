#pragma once

#include "platform/audio/SoundServerError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanelle::platform::audio {

// Interleaved float32 frames: `channels` samples per frame, `sampleRate` frames per second.
struct FrameFormat {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    friend bool operator==(const FrameFormat&, const FrameFormat&) = default;
};

// A program connected to the sound server. This program itself is never listed.
struct SoundClient {
    std::uint32_t index = 0;
    std::int32_t pid = 0;
    // What the audio service calls the application ID: `application.id`, else the binary's name.
    std::string appID;
    // What the application calls itself (`application.name`), and its executable; either may be empty.
    std::string applicationName;
    std::string binary;
    // Whether one of its playback streams plays now (is not corked).
    bool playing = false;
};

// An output device of the server. Our own private sinks are never listed.
struct Sink {
    // Stable across restarts: what the settings store.
    std::string name;
    // What users see.
    std::string description;
    std::uint32_t channels = 0;
};

// What a capture records.
struct CaptureRequest {
    enum class Kind {
        // Everything played except by this program.
        everythingElse,
        // The streams of these applications, followed as they come and go.
        applications,
        // The default source.
        microphone,
    };

    Kind kind = Kind::everythingElse;
    std::vector<std::string> appIDs;
    // The recorded streams are kept from the user's ears while the capture runs and given back to
    // their sinks when it ends, even should this program be killed. Ignored for the microphone.
    bool silenceOriginals = false;
    // How mixers show our stream.
    std::string streamName;
};

// Receives captured frames on a thread of the capture's or the server's own. It must return quickly;
// it may convert them and enqueue them on a Playback only where the server says deliveries can carry
// that work (`SoundServer::framesMayBeProcessedOnDelivery`), and otherwise only copies them off.
using FrameHandler = std::function<void(std::span<const float> frames, FrameFormat format)>;
// Called at most once, on a thread of the capture's, when the capture ends on its own.
using CaptureEndHandler = std::function<void(const SoundServerError& reason)>;

// A running capture. Destroying it stops it: once the destructor returns, neither handler is called
// again and every silenced stream is back on its sink.
class Capture {
public:
    virtual ~Capture() = default;
    [[nodiscard]] virtual FrameFormat format() const = 0;
};

struct PlaybackRequest {
    // Nothing plays on the server's default sink (and follows it); a named sink is kept to.
    std::optional<std::string> sink;
    FrameFormat format;
    float gain = 1.0F;
    // At most this many frames wait to be played; past it the oldest are dropped and counted.
    std::size_t queueLimitFrames = 0;
    std::string streamName;
};

// A running playback stream. Destroying it closes the stream.
class Playback {
public:
    virtual ~Playback() = default;

    virtual void setGain(float gain) = 0;
    // Queues interleaved frames in the playback's format behind those waiting.
    virtual void enqueue(std::span<const float> frames) = 0;
    // Drops everything waiting.
    virtual void flush() = 0;
    [[nodiscard]] virtual std::size_t queuedFrames() const = 0;
    // Frames dropped from the front of the queue to keep it within its limit.
    [[nodiscard]] virtual std::size_t droppedFrames() const = 0;
};

// Ends a subscription when destroyed: once the destructor returns, its callback is not called again.
class Subscription {
public:
    virtual ~Subscription() = default;
};

// The sound server as the audio service needs it. Callable from any thread; calls may block
// briefly while the server answers. Failures throw `SoundServerError`.
class SoundServer {
public:
    virtual ~SoundServer() = default;

    [[nodiscard]] virtual std::vector<SoundClient> clients() = 0;
    [[nodiscard]] virtual std::vector<Sink> sinks() = 0;
    // `changed` runs on a thread of ours (never the server's) soon after sinks appear, go away or change.
    [[nodiscard]] virtual std::unique_ptr<Subscription> watchSinks(std::function<void()> changed) = 0;
    // Called on a thread of ours each time the connection to the server is lost; replaces any
    // earlier listener.
    virtual void setServerLostListener(std::function<void()> listener) = 0;

    // Starts recording; the handlers are called until the capture is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Capture> capture(const CaptureRequest& request, FrameHandler frames,
                                                           CaptureEndHandler ended) = 0;
    [[nodiscard]] virtual std::unique_ptr<Playback> play(const PlaybackRequest& request) = 0;

    // Whether a frame handler may do its work where it is called: convert what it gets and enqueue
    // it on a Playback, well under a millisecond, instead of only copying it off to another thread.
    [[nodiscard]] virtual bool framesMayBeProcessedOnDelivery() const { return false; }
};

}  // namespace orvanelle::platform::audio
