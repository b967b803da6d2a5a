#pragma once

#include "platform/audio/AudioEngine.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioHardware.h"

#include <memory>

namespace orvanelle::platform::audio::pulse {

// Makes the session's engines on the shared connection.
class PulseAudioEngineFactory final : public AudioEngineFactory {
public:
    PulseAudioEngineFactory(std::shared_ptr<PulseAudioContext> context, std::shared_ptr<PulseAudioHardware> hardware)
        : context_(std::move(context)), hardware_(std::move(hardware)) {}

    [[nodiscard]] std::unique_ptr<PlaybackEngine> makePlaybackEngine() override;
    [[nodiscard]] std::unique_ptr<InputCaptureEngine> makeInputCaptureEngine() override;

private:
    std::shared_ptr<PulseAudioContext> context_;
    std::shared_ptr<PulseAudioHardware> hardware_;
};

// Linux asks no one before a program records: the answer is always yes.
class PulseAudioCaptureAuthorization final : public CaptureAuthorization {
public:
    void requestAudioCaptureAccess(std::function<void(bool granted)> completion) override { completion(true); }
};

// The sound layer on PulseAudio or PipeWire's pipewire-pulse. Nothing connects until the first
// call; each new connection first empties the private sinks a crashed run left behind.
// `sinkGuardProgram` is the helper that gives muted inputs back should we be killed ("" for none).
[[nodiscard]] AudioLayer makePulseAudioLayer(const PulseAudioContext::Options& options,
                                             const std::string& sinkGuardProgram = {});

}  // namespace orvanelle::platform::audio::pulse
