#include "audio/CapturePcmConverter.h"

#include "audio/PcmResampler.h"
#include "model/PcmAudioChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvanelle::CapturePcmConverter {

namespace {

using platform::audio::AudioStreamBasicDescription;

void appendPcm16Sample(std::int32_t sample, Bytes& output) {
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(sample, -32768, 32767)));
    output.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    output.push_back(static_cast<std::uint8_t>(bits >> 8));
}

// Samples are read with memcpy: delivered bytes carry no alignment promise.
float floatAt(const Bytes& data, std::size_t index) {
    float value = 0;
    std::memcpy(&value, data.data() + 4 * index, sizeof value);
    return value;
}
std::int16_t int16At(const Bytes& data, std::size_t index) { return pcm16::sample(data, index); }

std::int32_t floatToPcm16(float mean) {
    if (mean >= 1.0F) return 32767;
    // NaN compares false everywhere; count it as silence rather than let it reach a cast.
    if (std::isnan(mean)) return 0;
    return static_cast<std::int32_t>(std::round(static_cast<double>(std::max(mean, -1.0F)) * 32767.0));
}

Bytes convertFloat32Interleaved(std::span<const CapturedAudioBuffer> buffers, std::uint32_t channelCount) {
    const auto channels = static_cast<std::size_t>(std::max<std::uint32_t>(1, channelCount));
    const Bytes& data = buffers.front().data;
    const std::size_t frames = (data.size() / 4) / channels;
    Bytes output;
    if (frames < 1) return output;
    output.reserve(2 * frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += floatAt(data, frame * channels + c);
        appendPcm16Sample(floatToPcm16(sum / static_cast<float>(channels)), output);
    }
    return output;
}

Bytes convertNonInterleavedFloat32(std::span<const CapturedAudioBuffer> buffers) {
    std::size_t frames = std::numeric_limits<std::size_t>::max();
    for (const auto& buffer : buffers) frames = std::min(frames, buffer.data.size() / 4);
    Bytes output;
    if (frames < 1) return output;
    output.reserve(2 * frames);
    const auto count = static_cast<float>(buffers.size());
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (const auto& buffer : buffers) sum += floatAt(buffer.data, frame);
        appendPcm16Sample(floatToPcm16(sum / count), output);
    }
    return output;
}

Bytes convertInt16Interleaved(std::span<const CapturedAudioBuffer> buffers, std::uint32_t channelCount) {
    const auto channels = static_cast<std::size_t>(std::max<std::uint32_t>(1, channelCount));
    const Bytes& data = buffers.front().data;
    const std::size_t frames = (data.size() / 2) / channels;
    Bytes output;
    if (frames < 1) return output;
    output.reserve(2 * frames);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::int64_t sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += int16At(data, frame * channels + c);
        appendPcm16Sample(static_cast<std::int32_t>(sum / static_cast<std::int64_t>(channels)), output);
    }
    return output;
}

Bytes convertNonInterleavedInt16(std::span<const CapturedAudioBuffer> buffers) {
    std::size_t frames = std::numeric_limits<std::size_t>::max();
    for (const auto& buffer : buffers) frames = std::min(frames, buffer.data.size() / 2);
    Bytes output;
    if (frames < 1) return output;
    output.reserve(2 * frames);
    const auto count = static_cast<std::int64_t>(buffers.size());
    for (std::size_t frame = 0; frame < frames; ++frame) {
        std::int64_t sum = 0;
        for (const auto& buffer : buffers) sum += int16At(buffer.data, frame);
        appendPcm16Sample(static_cast<std::int32_t>(sum / count), output);
    }
    return output;
}

}  // namespace

std::optional<Bytes> convert(std::span<const CapturedAudioBuffer> buffers,
                             const AudioStreamBasicDescription& format) {
    using namespace platform::audio;
    if (buffers.empty() || format.mFormatID != kAudioFormatLinearPCM) return std::nullopt;
    // The rate is rounded to whole hertz below; one that rounds to 0 or overflows is as unusable
    // as a negative one.
    if (!(format.mSampleRate > 0.5) || format.mSampleRate > 1e9) return std::nullopt;
    const auto sourceRate = static_cast<std::int32_t>(std::lround(format.mSampleRate));
    if ((format.mFormatFlags & kAudioFormatFlagIsBigEndian) != 0) return std::nullopt;
    const bool nonInterleaved = (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;

    Bytes mono;
    if ((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0 && format.mBitsPerChannel == 32) {
        mono = nonInterleaved ? convertNonInterleavedFloat32(buffers)
                              : convertFloat32Interleaved(buffers, format.mChannelsPerFrame);
    } else if ((format.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0 && format.mBitsPerChannel == 16) {
        mono = nonInterleaved ? convertNonInterleavedInt16(buffers)
                              : convertInt16Interleaved(buffers, format.mChannelsPerFrame);
    } else {
        return std::nullopt;
    }
    return PcmResampler::resamplePcm16Mono(mono, sourceRate, pcm16::sampleRate);
}

}  // namespace orvanelle::CapturePcmConverter
