#pragma once

#include "audio/CapturedAudioBuffer.h"
#include "platform/audio/AudioTypes.h"
#include "model/Bytes.h"

#include <optional>
#include <span>

namespace orvanelle {

// Turns the buffers of a tap delivery into 24 kHz PCM16 mono: float32 or int16, interleaved or
// one buffer per channel, little-endian. Other layouts give nothing.
namespace CapturePcmConverter {

[[nodiscard]] std::optional<Bytes> convert(std::span<const CapturedAudioBuffer> buffers,
                                           const platform::audio::AudioStreamBasicDescription& format);

}  // namespace CapturePcmConverter

}  // namespace orvanelle
