#pragma once

#include "model/Bytes.h"
#include "platform/audio/SoundServer.h"

#include <optional>
#include <span>

namespace orvanelle {

// Turns captured playback into 24 kHz PCM16 mono: channels averaged, then resampled by linear
// interpolation, each delivery on its own. A format without channels or rate gives nothing.
namespace CapturePcmConverter {

[[nodiscard]] std::optional<Bytes> convert(std::span<const float> frames, platform::audio::FrameFormat format);

}  // namespace CapturePcmConverter

}  // namespace orvanelle
