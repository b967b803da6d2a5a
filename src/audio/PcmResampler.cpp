/*
 * Walks the output positions, maps each back to a fractional input position and mixes the two
 * samples around it. Equal rates return the input unchanged, while a lone byte gives nothing at
 * differing rates.
 */
#include "audio/PcmResampler.h"

#include "model/PcmAudioChunk.h"

#include <algorithm>
#include <cmath>

namespace orvanelle::PcmResampler {

namespace {

void writeLittleEndianPcm16(std::int16_t sample, Bytes& output) {
    const auto bits = static_cast<std::uint16_t>(sample);
    output.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    output.push_back(static_cast<std::uint8_t>(bits >> 8));
}

}  // namespace

Bytes resamplePcm16Mono(const Bytes& pcm16, std::int32_t fromSampleRate, std::int32_t toSampleRate) {
    if (pcm16.empty()) return {};
    if (fromSampleRate == toSampleRate) return pcm16;
    if (pcm16.size() < 2) return {};

    const auto n = static_cast<std::int64_t>(pcm16::sampleCount(pcm16));
    // 480 samples from 48000 to 24000 give 240; the division rounds down but leaves at least one.
    // The product needs 64 bits: 100,000 samples times 24000 exceeds a signed 32-bit value.
    const std::int64_t outCount = std::max<std::int64_t>(1, (n * toSampleRate) / fromSampleRate);
    const double ratio = static_cast<double>(fromSampleRate) / static_cast<double>(toSampleRate);

    Bytes output;
    output.reserve(static_cast<std::size_t>(2 * outCount));
    for (std::int64_t i = 0; i < outCount; ++i) {
        const double position = static_cast<double>(i) * ratio;
        const auto i0 = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(position)), 0, n - 1);
        // The last sample has no right neighbour, so it is held.
        const std::int64_t i1 = std::min(i0 + 1, n - 1);
        const double s0 = pcm16::sample(pcm16, static_cast<std::size_t>(i0));
        const double s1 = pcm16::sample(pcm16, static_cast<std::size_t>(i1));
        // From 16000 to 24000, output 1 sits at 0.667, two thirds of the way from sample 0 to
        // sample 1.
        const double value = s0 + (s1 - s0) * (position - static_cast<double>(i0));
        writeLittleEndianPcm16(pcm16::roundAndClamp(value), output);
    }
    return output;
}

}  // namespace orvanelle::PcmResampler
