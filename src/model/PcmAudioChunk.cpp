/*
 * Brings computed samples into the 16-bit range and measures loudness; a chunk built without a
 * level gets one from `levelOf`, which scales the result of `rms`.
 */
#include "model/PcmAudioChunk.h"

#include <algorithm>
#include <cmath>

namespace orvanelle {

namespace pcm16 {

std::int16_t roundAndClamp(double value) {
    const double rounded = std::round(value);  // half away from zero
    // The limit must come before the cast, because converting an out-of-range double is undefined;
    // 40000.0 becomes 32767.
    return static_cast<std::int16_t>(std::clamp(rounded, -32768.0, 32767.0));
}

double rms(const Bytes& bytes) {
    const std::size_t count = sampleCount(bytes);
    if (count == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double normalized = sample(bytes, i) / fullScale;
        sum += normalized * normalized;
    }
    return std::sqrt(sum / static_cast<double>(count));
}

}  // namespace pcm16

// The level is computed from the member `pcm16`, not the moved-from argument; this needs `pcm16`
// to stay declared before `level`.
PcmAudioChunk::PcmAudioChunk(Bytes pcm16Bytes, std::optional<double> suppliedLevel)
    : pcm16(std::move(pcm16Bytes)), level(suppliedLevel ? *suppliedLevel : levelOf(pcm16)) {}

double PcmAudioChunk::levelOf(const Bytes& pcm16Bytes) {
    if (pcm16Bytes.size() < 2) return 0.0;
    // The root lifts quiet sound: an rms of 0.01 gives sqrt(0.09) = 0.3, and from 1/9 upwards the
    // level is 1.
    return std::clamp(std::sqrt(9.0 * pcm16::rms(pcm16Bytes)), 0.0, 1.0);
}

}  // namespace orvanelle
