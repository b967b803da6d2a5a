#include "audio/MicrophonePcmConverter.h"

#include "platform/audio/PcmFormatConverter.h"
#include "model/PcmAudioChunk.h"

#include <algorithm>
#include <cmath>

namespace orvanelle {

using platform::audio::AudioPCMBuffer;
using platform::audio::PcmFormatConverter;

std::optional<AudioPCMBuffer> MicrophonePcmInputProvider::take() {
    std::lock_guard guard(lock_);
    auto buffer = std::move(buffer_);
    buffer_.reset();
    return buffer;
}

namespace MicrophonePcmConverter {

std::uint32_t outputCapacity(std::uint32_t frameLength, double inputSampleRate) {
    const double frames = std::ceil(static_cast<double>(frameLength) * pcm16::sampleRate / inputSampleRate) + 8;
    return static_cast<std::uint32_t>(std::clamp(frames, 1.0, 16.0 * 1024 * 1024));
}

std::optional<Bytes> convert(const AudioPCMBuffer& buffer) {
    if (buffer.frameLength == 0) return std::nullopt;
    auto converter = PcmFormatConverter::make(buffer.format, pcm16::sampleRate);
    if (!converter) return std::nullopt;

    const std::uint32_t capacity = outputCapacity(buffer.frameLength, buffer.format.sampleRate);
    MicrophonePcmInputProvider provider(buffer);
    std::vector<std::int16_t> output;
    std::string error;
    const auto status = converter->convert(
        output, capacity,
        [&provider](PcmFormatConverter::InputStatus& inputStatus) {
            auto next = provider.take();
            inputStatus = next ? PcmFormatConverter::InputStatus::haveData : PcmFormatConverter::InputStatus::noDataNow;
            return next;
        },
        error);
    if (status == PcmFormatConverter::OutputStatus::error || output.empty()) return std::nullopt;

    Bytes pcm(2 * output.size());
    for (std::size_t i = 0; i < output.size(); ++i) pcm16::setSample(pcm, i, output[i]);
    return pcm;
}

}  // namespace MicrophonePcmConverter

}  // namespace orvanelle
