/*
 * Lifts quiet PCM16 speech with one gain for the whole buffer, worked out from its loudness and
 * peak, and carries nothing over to the next buffer.
 */
#include "session/PcmInputGain.h"

#include "model/PcmAudioChunk.h"

#include <algorithm>
#include <cmath>

namespace orvanelle {

PcmInputGain::Metrics PcmInputGain::metrics(const Bytes& pcm16Bytes) {
    Metrics result;
    const std::size_t count = pcm16::sampleCount(pcm16Bytes);
    if (count == 0) return result;
    double sum = 0.0;
    double peak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double normalized = pcm16::sample(pcm16Bytes, i) / pcm16::fullScale;
        sum += normalized * normalized;
        peak = std::max(peak, std::min(std::abs(normalized), 1.0));
    }
    result.sampleCount = static_cast<std::ptrdiff_t>(count);
    result.rms = std::sqrt(sum / static_cast<double>(count));
    result.peak = peak;
    return result;
}

double PcmInputGain::gain(const Bytes& pcm16Bytes) {
    const Metrics measured = metrics(pcm16Bytes);
    if (measured.sampleCount == 0 || measured.rms < silenceFloorRMS) return 1.0;
    const double targetGain = std::clamp(targetRMS / measured.rms, 1.0, maximumGain);
    // The peak can hold the gain below what loudness asks for: rms 0.01 asks for 7, but a peak of
    // 0.2 allows only 0.92 / 0.2 = 4.6.
    const double limited = measured.peak > 0.0 ? std::min(targetGain, peakCeiling / measured.peak) : targetGain;
    // Also catches values below 1, so a peak above 0.92 never turns the sound down.
    return limited <= minimumUsefulGain ? 1.0 : limited;
}

Bytes PcmInputGain::liftQuietSpeech(Bytes pcm16Bytes) {
    const double factor = gain(pcm16Bytes);
    // An exact comparison works because gain returns the literal 1.0 for "leave it".
    if (factor == 1.0) return pcm16Bytes;
    const std::size_t count = pcm16::sampleCount(pcm16Bytes);
    for (std::size_t i = 0; i < count; ++i) {
        pcm16::setSample(pcm16Bytes, i, pcm16::roundAndClamp(pcm16::sample(pcm16Bytes, i) * factor));
    }
    return pcm16Bytes;
}

}  // namespace orvanelle
