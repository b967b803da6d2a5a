#pragma once

#include "platform/audio/AudioEngine.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioHardware.h"

#include <pulse/stream.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::platform::audio::pulse {

// One playback stream on the engine's sink. Scheduled samples wait in a queue of ours and are
// written, at the node's volume, as the server asks for them. The queue holds at most its limit
// (`defaultQueueSeconds` until told otherwise): past it the oldest samples are dropped and
// counted, never waited for.
class PulseAudioPlayerNode final : public AudioPlayerNode {
public:
    static constexpr std::size_t defaultQueueSeconds = 10;

    explicit PulseAudioPlayerNode(std::shared_ptr<PulseAudioContext> context);
    ~PulseAudioPlayerNode() override;

    void setVolume(float volume) override;
    [[nodiscard]] float volume() const override;
    void scheduleBuffer(AudioPCMBuffer buffer) override;
    [[nodiscard]] bool isPlaying() const override;
    void play() override;
    void stop() override;
    void limitQueue(std::size_t frames) override;

    // Opens the stream on `sink` (the default sink when empty); nothing, or what failed.
    [[nodiscard]] std::optional<std::string> open(const std::optional<std::string>& sink, AudioFormat format);
    void close();

    // Samples waiting in our queue, and those dropped from its front to keep it within its limit.
    [[nodiscard]] std::size_t queuedSamples() const;
    [[nodiscard]] std::size_t droppedSamples() const;

private:
    // Drops the oldest queued samples past `limit` and counts them; expects `lock_` held.
    void dropOldestBeyond(std::size_t limit);
    // With the loop's lock held: writes what the server can take now.
    void pump();
    static void onWrite(pa_stream* stream, std::size_t bytes, void* data);
    static void onState(pa_stream* stream, void* data);

    const std::shared_ptr<PulseAudioContext> context_;
    pa_stream* stream_ = nullptr;  // under the loop's lock
    AudioFormat format_{};

    mutable std::mutex lock_;
    std::deque<float> queued_;
    std::size_t dropped_ = 0;
    std::optional<std::size_t> queueLimit_;
    float volume_ = 1.0F;
    bool playing_ = false;
};

// The engine of a session's playback: its nodes' streams on the chosen sink, or on the default one.
// A chosen sink's streams do not follow the server elsewhere when the sink goes away.
class PulseAudioPlaybackEngine final : public PlaybackEngine {
public:
    PulseAudioPlaybackEngine(std::shared_ptr<PulseAudioContext> context, std::shared_ptr<PulseAudioHardware> hardware);
    ~PulseAudioPlaybackEngine() override;

    [[nodiscard]] std::shared_ptr<AudioPlayerNode> makePlayerNode() override;
    void attach(const std::shared_ptr<AudioPlayerNode>& node) override;
    void connectToMainMixer(const std::shared_ptr<AudioPlayerNode>& node, AudioFormat format) override;
    void prepare() override {}
    [[nodiscard]] bool hasOutputUnit() const override { return true; }
    OSStatus setOutputDevice(AudioObjectID device) override;
    [[nodiscard]] std::optional<std::string> start() override;
    void stop() override;
    void reset() override;

private:
    struct Connection {
        std::shared_ptr<PulseAudioPlayerNode> node;
        AudioFormat format;
    };

    const std::shared_ptr<PulseAudioContext> context_;
    const std::shared_ptr<PulseAudioHardware> hardware_;
    std::optional<std::string> sink_;
    std::vector<std::shared_ptr<PulseAudioPlayerNode>> attached_;
    std::vector<Connection> connections_;
};

}  // namespace orvanelle::platform::audio::pulse
