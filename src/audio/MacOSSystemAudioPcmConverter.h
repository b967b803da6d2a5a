#pragma once

#include "audio/MacOSCapturedAudioBuffer.h"
#include "platform/audio/AudioTypes.h"
#include "session/Bytes.h"

#include <optional>
#include <span>

namespace orvanelle {

// Turns the buffers of a tap delivery into 24 kHz PCM16 mono: float32 or int16, interleaved or
// one buffer per channel, little-endian. Other layouts give nothing.
namespace MacOSSystemAudioPcmConverter {

[[nodiscard]] std::optional<Bytes> convert(std::span<const MacOSCapturedAudioBuffer> buffers,
                                           const platform::audio::AudioStreamBasicDescription& format);

}  // namespace MacOSSystemAudioPcmConverter

}  // namespace orvanelle
