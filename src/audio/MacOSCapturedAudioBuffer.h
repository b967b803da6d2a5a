#pragma once

#include "session/Bytes.h"

#include <cstdint>

namespace orvanelle {

// One buffer copied out of a tap delivery.
struct MacOSCapturedAudioBuffer {
    Bytes data;
    // Channels interleaved in this buffer; never below 1.
    std::int32_t channelCount = 1;

    friend bool operator==(const MacOSCapturedAudioBuffer&, const MacOSCapturedAudioBuffer&) = default;
};

}  // namespace orvanelle
