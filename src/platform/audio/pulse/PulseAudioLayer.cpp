/*
 * Wires one PulseAudio connection into a complete sound layer. The context is shared by the
 * hardware view, by the engine factory and, through the factory, by the engines it makes, so it
 * lives as long as any of them.
 */
#include "platform/audio/pulse/PulseAudioLayer.h"

#include "platform/audio/pulse/PulseAudioInputCaptureEngine.h"
#include "platform/audio/pulse/PulseAudioPlaybackEngine.h"
#include "platform/audio/pulse/PulseAudioPrivateSink.h"

namespace orvanelle::platform::audio::pulse {

std::unique_ptr<PlaybackEngine> PulseAudioEngineFactory::makePlaybackEngine() {
    return std::make_unique<PulseAudioPlaybackEngine>(context_, hardware_);
}

std::unique_ptr<InputCaptureEngine> PulseAudioEngineFactory::makeInputCaptureEngine() {
    return std::make_unique<PulseAudioInputCaptureEngine>(context_);
}

AudioLayer makePulseAudioLayer(const PulseAudioContext::Options& options, const std::string& sinkGuardProgram) {
    auto context = std::make_shared<PulseAudioContext>(options, sinkGuardProgram);
    // The listener lives inside the context, so the context outlives every call of it.
    PulseAudioContext* raw = context.get();
    // Set before anything else gets the context, so the first connection is covered too. Capturing
    // the shared pointer here would make the context own itself and never be freed.
    context->setConnectedListener([raw] { PulseAudioPrivateSink::recoverLeftBehind(*raw); });
    auto hardware = std::make_shared<PulseAudioHardware>(context);
    return AudioLayer{hardware, std::make_shared<PulseAudioEngineFactory>(context, hardware),
                      std::make_shared<PulseAudioCaptureAuthorization>()};
}

}  // namespace orvanelle::platform::audio::pulse
