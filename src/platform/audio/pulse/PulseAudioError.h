#pragma once

#include "platform/audio/SoundServerError.h"

namespace orvanelle::platform::audio::pulse {

// The one place a libpulse error code becomes the layer's error: its kind where users can act on
// it (what a missing entity means depends on what we were doing), libpulse's code and its text.
[[nodiscard]] SoundServerError pulseAudioError(SoundServerError::Operation operation, int code);

}  // namespace orvanelle::platform::audio::pulse
