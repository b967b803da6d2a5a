#pragma once

#include "platform/audio/AudioTypes.h"

#include <string>

namespace orvanelle::platform::audio::pulse {

// The one mapping from libpulse's error codes to the layer's statuses, so that the audio service's
// status rule gives every sound-server failure its text ("... failed ('conn').").
[[nodiscard]] OSStatus statusFromPulseError(int error);

// The text an engine reports for a failed step: operation + " failed (" + libpulse's own
// description of `error` + ")." , e.g. "Connect to the sound server failed (Connection refused).".
[[nodiscard]] std::string failureDescription(const std::string& operation, int error);

}  // namespace orvanelle::platform::audio::pulse
