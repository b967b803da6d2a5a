#pragma once

#include "model/Bytes.h"

#include <cstdint>

namespace orvanelle {

// Linear-interpolation resampling of PCM16 mono. No filtering and no state between calls: every
// buffer starts at position 0, so chunks are independent.
namespace PcmResampler {

[[nodiscard]] Bytes resamplePcm16Mono(const Bytes& pcm16, std::int32_t fromSampleRate, std::int32_t toSampleRate);

}  // namespace PcmResampler

}  // namespace orvanelle
