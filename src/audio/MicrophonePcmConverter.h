#pragma once

#include "platform/audio/AudioTypes.h"
#include "model/Bytes.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace orvanelle {

// Hands one microphone buffer to the converter, exactly once, whichever thread asks.
class MicrophonePcmInputProvider {
public:
    explicit MicrophonePcmInputProvider(platform::audio::AudioPCMBuffer buffer) : buffer_(std::move(buffer)) {}

    // The buffer on the first call; nothing on every later one.
    std::optional<platform::audio::AudioPCMBuffer> take();

private:
    std::mutex lock_;
    std::optional<platform::audio::AudioPCMBuffer> buffer_;
};

// Turns one microphone buffer into 24 kHz PCM16 mono through the sample-rate converter. A new
// converter for every buffer: nothing carries over from one buffer to the next.
namespace MicrophonePcmConverter {

[[nodiscard]] std::optional<Bytes> convert(const platform::audio::AudioPCMBuffer& buffer);

// The output frames reserved for `frameLength` input frames at `inputSampleRate`.
[[nodiscard]] std::uint32_t outputCapacity(std::uint32_t frameLength, double inputSampleRate);

}  // namespace MicrophonePcmConverter

}  // namespace orvanelle
