#pragma once

#include "model/Bytes.h"

#include <cstdint>

namespace orvanelle {

// One buffer copied out of a tap delivery.
struct CapturedAudioBuffer {
    Bytes data;
    // Channels interleaved in this buffer; never below 1.
    std::int32_t channelCount = 1;

    friend bool operator==(const CapturedAudioBuffer&, const CapturedAudioBuffer&) = default;
};

}  // namespace orvanelle
