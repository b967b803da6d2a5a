#pragma once

#include "platform/audio/SoundServer.h"
#include "platform/audio/pulse/PulseAudioContext.h"

#include <memory>
#include <string>

namespace orvanelle::platform::audio::pulse {

// The sound server through libpulse: PulseAudio, or PipeWire through pipewire-pulse. Every call
// connects when there is no connection; a capture or playback lives on the connection it started on.
class PulseAudioSoundServer final : public SoundServer {
public:
    explicit PulseAudioSoundServer(std::shared_ptr<PulseAudioContext> context) : context_(std::move(context)) {}

    [[nodiscard]] std::vector<SoundClient> clients() override;
    [[nodiscard]] std::vector<Sink> sinks() override;
    [[nodiscard]] std::unique_ptr<Subscription> watchSinks(std::function<void()> changed) override;
    void setServerLostListener(std::function<void()> listener) override;
    [[nodiscard]] std::unique_ptr<Capture> capture(const CaptureRequest& request, FrameHandler frames,
                                                   CaptureEndHandler ended) override;
    [[nodiscard]] std::unique_ptr<Playback> play(const PlaybackRequest& request) override;
    // Captures deliver on libpulse's thread or on one of ours, and a Playback can be fed from both.
    [[nodiscard]] bool framesMayBeProcessedOnDelivery() const override { return true; }

private:
    void connect();
    [[nodiscard]] PulseServerState readState(SoundServerError::Operation operation);

    const std::shared_ptr<PulseAudioContext> context_;
};

// Nothing connects until the first call; each new connection first empties the private sinks a
// crashed run left behind. `sinkGuardProgram` gives silenced streams back should we be killed
// ("" for none).
[[nodiscard]] std::shared_ptr<PulseAudioSoundServer> makePulseAudioSoundServer(const PulseAudioContext::Options& options,
                                                                             const std::string& sinkGuardProgram = {});

// The version of the libpulse this process loaded.
[[nodiscard]] std::string libraryVersion();

}  // namespace orvanelle::platform::audio::pulse
