#pragma once

#include "model/Bytes.h"

#include <cstddef>

namespace orvanelle {

// Raises quiet captured speech towards a comfortable level before it is sent, never amplifying
// silence and never pushing peaks into clipping.
class PcmInputGain {
public:
    PcmInputGain() = delete;

    static constexpr double targetRMS = 0.07;
    static constexpr double peakCeiling = 0.92;
    static constexpr double maximumGain = 8.0;
    static constexpr double silenceFloorRMS = 0.001;
    static constexpr double minimumUsefulGain = 1.05;

    // PCM16 mono bytes in, the same number of bytes out; a trailing odd byte is left as it is.
    [[nodiscard]] static Bytes liftQuietSpeech(Bytes pcm16);

    // The gain `liftQuietSpeech` applies to `pcm16` (1.0 when it leaves the bytes unchanged).
    [[nodiscard]] static double gain(const Bytes& pcm16);

private:
    struct Metrics {
        std::ptrdiff_t sampleCount = 0;
        double rms = 0.0;
        double peak = 0.0;
    };
    static Metrics metrics(const Bytes& pcm16);
};

}  // namespace orvanelle
