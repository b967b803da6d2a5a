/*
 * Turns pulled float buffers into 16-bit mono in three stages: gather and average, resample
 * everything gathered in one shot, then scale and clamp. One call drains the input block until it
 * stops handing over data, and the block's last status decides what an empty result reports.
 * Samples past the capacity are dropped, not kept for the next call.
 */
#include "platform/audio/PcmFormatConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace orvanelle::platform::audio {

std::unique_ptr<PcmFormatConverter> PcmFormatConverter::make(AudioFormat input, double outputRate) {
    // The negated comparisons also refuse NaN, which a `<= 0` test would let through.
    if (input.channelCount == 0 || !(input.sampleRate > 0) || !(outputRate > 0)) return nullptr;
    return std::unique_ptr<PcmFormatConverter>(new PcmFormatConverter(input, outputRate));
}

PcmFormatConverter::OutputStatus PcmFormatConverter::convert(std::vector<std::int16_t>& output,
                                                             std::uint32_t capacityFrames, const InputBlock& input,
                                                             std::string& error) const {
    output.clear();
    // Pull every buffer the block has now, averaging its channels into one.
    std::vector<float> mono;
    auto status = InputStatus::haveData;
    while (status == InputStatus::haveData) {
        auto buffer = input(status);
        // Handing over nothing ends the loop even if the status still says `haveData`; that case
        // is reported as input run dry.
        if (!buffer) break;
        if (buffer->format != input_ || buffer->channels.size() < input_.channelCount) {
            error = "The input buffer does not have the converter's format.";
            return OutputStatus::error;
        }
        const std::size_t frames = buffer->frameLength;
        // Checked before mixing, because the loop below indexes each channel up to `frames`.
        for (const auto& channel : buffer->channels) {
            if (channel.size() < frames) {
                error = "The input buffer is shorter than its frame length.";
                return OutputStatus::error;
            }
        }
        // Scaling before summing averages the channels: stereo samples 0.8 and 0.4 become 0.4 +
        // 0.2 = 0.6.
        const auto scale = 1.0F / static_cast<float>(input_.channelCount);
        const std::size_t start = mono.size();
        mono.resize(start + frames, 0.0F);
        for (std::uint32_t c = 0; c < input_.channelCount; ++c) {
            const auto& channel = buffer->channels[c];
            for (std::size_t i = 0; i < frames; ++i) mono[start + i] += channel[i] * scale;
        }
    }
    const auto drained = status == InputStatus::endOfStream ? OutputStatus::endOfStream : OutputStatus::inputRanDry;
    if (mono.empty() || capacityFrames == 0) return drained;

    std::vector<float> converted;
    if (input_.sampleRate == outputRate_) {
        converted = std::move(mono);
    } else {
        const auto expected = static_cast<std::size_t>(
            std::ceil(static_cast<double>(mono.size()) * outputRate_ / input_.sampleRate));
        // Room for the rounded-up length plus one: 480 frames from 48000 to 16000 Hz give 160, so
        // 161 slots, later trimmed to what was produced.
        converted.resize(expected + 1);
        std::size_t produced = 0;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_MQ, 0);
        // The resampler returns a null error on success, otherwise a text that is passed on to the
        // caller.
        if (soxr_error_t failure = soxr_oneshot(input_.sampleRate, outputRate_, 1, mono.data(), mono.size(), nullptr,
                                                converted.data(), converted.size(), &produced, &io, &quality,
                                                nullptr)) {
            error = failure;
            return OutputStatus::error;
        }
        converted.resize(produced);
    }

    const std::size_t count = std::min<std::size_t>(converted.size(), capacityFrames);
    output.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // 0.5 becomes 16384, while 1.0 becomes 32768 and is clamped to 32767. Clamping must come
        // before the cast, since converting an out-of-range double to an integer is undefined.
        const double scaled = std::round(static_cast<double>(converted[i]) * 32768.0);
        output.push_back(static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0)));
    }
    // Samples take precedence over the end of the stream, which is reported only by a call that
    // yields none.
    return output.empty() ? drained : OutputStatus::haveData;
}

}  // namespace orvanelle::platform::audio
