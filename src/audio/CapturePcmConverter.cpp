/*
 * Mixes interleaved float frames down to 16-bit mono first and changes the rate afterwards, so the
 * resampler sees one channel. No state survives a call.
 */
#include "audio/CapturePcmConverter.h"

#include "audio/PcmResampler.h"
#include "model/PcmAudioChunk.h"

#include <algorithm>
#include <cmath>

namespace orvanelle::CapturePcmConverter {

namespace {

std::int16_t floatToPcm16(float mean) {
    if (mean >= 1.0F) return 32767;
    // NaN compares false everywhere; count it as silence rather than let it reach a cast.
    if (std::isnan(mean)) return 0;
    // The scale is symmetric: -1.0 gives -32767, and 0.5 gives 16383.5, rounded to 16384.
    return static_cast<std::int16_t>(std::lround(static_cast<double>(std::max(mean, -1.0F)) * 32767.0));
}

}  // namespace

std::optional<Bytes> convert(std::span<const float> frames, platform::audio::FrameFormat format) {
    // The upper bound keeps the rate within int32 for the cast below.
    if (format.channels == 0 || format.sampleRate == 0 || format.sampleRate > 1'000'000'000U) return std::nullopt;
    const std::size_t channels = format.channels;
    // Samples short of a whole frame are ignored: 7 samples in 2 channels make 3 frames.
    const std::size_t count = frames.size() / channels;
    Bytes mono(2 * count);
    for (std::size_t frame = 0; frame < count; ++frame) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += frames[frame * channels + c];
        pcm16::setSample(mono, frame, floatToPcm16(sum / static_cast<float>(channels)));
    }
    return PcmResampler::resamplePcm16Mono(mono, static_cast<std::int32_t>(format.sampleRate), pcm16::sampleRate);
}

}  // namespace orvanelle::CapturePcmConverter
