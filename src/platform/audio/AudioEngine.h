#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvanelle::platform::audio {

// Plays buffers one after another on an engine's output. Callable from any thread.
class AudioPlayerNode {
public:
    virtual ~AudioPlayerNode() = default;

    virtual void setVolume(float volume) = 0;
    [[nodiscard]] virtual float volume() const = 0;
    // Queues the buffer behind those already scheduled.
    virtual void scheduleBuffer(AudioPCMBuffer buffer) = 0;
    [[nodiscard]] virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    // Stops playing and drops what is scheduled.
    virtual void stop() = 0;
    // At most `frames` scheduled samples wait, the oldest dropped past it; a node without a queue of its own ignores it.
    virtual void limitQueue(std::size_t /*frames*/) {}
};

// An engine that mixes player nodes onto one output device.
class PlaybackEngine {
public:
    virtual ~PlaybackEngine() = default;

    [[nodiscard]] virtual std::shared_ptr<AudioPlayerNode> makePlayerNode() = 0;
    virtual void attach(const std::shared_ptr<AudioPlayerNode>& node) = 0;
    virtual void connectToMainMixer(const std::shared_ptr<AudioPlayerNode>& node, AudioFormat format) = 0;
    virtual void prepare() = 0;
    // Whether the output can be pointed at a device other than the default one.
    [[nodiscard]] virtual bool hasOutputUnit() const = 0;
    virtual OSStatus setOutputDevice(AudioObjectID device) = 0;
    // Nothing on success; otherwise a description of the failure for the user.
    [[nodiscard]] virtual std::optional<std::string> start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
};

// Receives the default input device's audio in buffers of the tapped size, on a thread of the layer.
using InputTapBlock = std::function<void(const AudioPCMBuffer& buffer)>;

// An engine that records the default input device.
class InputCaptureEngine {
public:
    virtual ~InputCaptureEngine() = default;

    // The input's format; zero channels or rate when there is no usable input.
    [[nodiscard]] virtual AudioFormat inputFormat() = 0;
    virtual void installTap(std::uint32_t bufferFrames, AudioFormat format, InputTapBlock block) = 0;
    // After it returns the tap block is never called again.
    virtual void removeTap() = 0;
    virtual void prepare() = 0;
    [[nodiscard]] virtual std::optional<std::string> start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
};

// Makes the engines of a session.
class AudioEngineFactory {
public:
    virtual ~AudioEngineFactory() = default;

    [[nodiscard]] virtual std::unique_ptr<PlaybackEngine> makePlaybackEngine() = 0;
    [[nodiscard]] virtual std::unique_ptr<InputCaptureEngine> makeInputCaptureEngine() = 0;
};

// Asks the user for permission to record the microphone.
class CaptureAuthorization {
public:
    virtual ~CaptureAuthorization() = default;

    // Calls `completion` once with the answer, on any thread.
    virtual void requestAudioCaptureAccess(std::function<void(bool granted)> completion) = 0;
};

// Everything the audio service needs from the sound layer.
struct AudioLayer {
    std::shared_ptr<AudioHardware> hardware;
    std::shared_ptr<AudioEngineFactory> engines;
    std::shared_ptr<CaptureAuthorization> authorization;
};

}  // namespace orvanelle::platform::audio
