/*
 * Converts microphone frames to PCM16 mono as one continuous stream. The resampler is kept between
 * calls, so its filter carries over from piece to piece; calls must therefore come in order and
 * not overlap. Input already at the target rate skips it.
 */
#include "audio/MicrophonePcmConverter.h"

#include "model/PcmAudioChunk.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvanelle {

MicrophonePcmConverter::~MicrophonePcmConverter() {
    if (resampler_ != nullptr) soxr_delete(resampler_);
}

std::optional<Bytes> MicrophonePcmConverter::convert(std::span<const float> frames, platform::audio::FrameFormat format) {
    if (format.channels == 0 || format.sampleRate == 0) return std::nullopt;
    const std::size_t channels = format.channels;
    const std::size_t count = frames.size() / channels;
    if (count == 0) return std::nullopt;

    std::vector<float> mono(count);
    const float scale = 1.0F / static_cast<float>(channels);
    for (std::size_t frame = 0; frame < count; ++frame) {
        float sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += frames[frame * channels + c];
        // NaN counts as silence rather than reach the integer conversion.
        mono[frame] = std::isnan(sum) ? 0.0F : sum * scale;
    }

    std::vector<float> converted;
    if (format.sampleRate == pcm16::sampleRate) {
        converted = std::move(mono);
    } else {
        // Any format change, even of the channel count alone, starts a new resampler and loses the
        // samples the old one held.
        if (resampler_ == nullptr || format != format_) {
            if (resampler_ != nullptr) soxr_delete(resampler_);
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            // Low quality is 16-bit precision, all PCM16 can carry, and streams evenly with a 7 ms delay;
            // the higher recipes hold output back in blocks of 40 ms.
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
            soxr_error_t error = nullptr;
            resampler_ = soxr_create(format.sampleRate, pcm16::sampleRate, 1, &error, &io, &quality, nullptr);
            if (error != nullptr || resampler_ == nullptr) {
                if (resampler_ != nullptr) soxr_delete(resampler_);
                // Left null so that the next call tries again instead of using a failed resampler.
                resampler_ = nullptr;
                return std::nullopt;
            }
            format_ = format;
        }
        const double ratio = static_cast<double>(pcm16::sampleRate) / format.sampleRate;
        // Room for this piece and what the filter still held from the last one.
        converted.resize(static_cast<std::size_t>(std::ceil(static_cast<double>(count) * ratio)) + 256);
        std::size_t used = 0;
        std::size_t produced = 0;
        if (soxr_process(resampler_, mono.data(), mono.size(), &used, converted.data(), converted.size(), &produced) !=
            nullptr) {
            return std::nullopt;
        }
        converted.resize(produced);
    }
    // No value need not mean failure: the filter may have taken the input without giving output
    // yet.
    if (converted.empty()) return std::nullopt;

    Bytes pcm(2 * converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i) {
        // An infinite input passes the earlier NaN check but can turn into NaN inside the filter.
        const float sample = std::isnan(converted[i]) ? 0.0F : converted[i];
        const double scaled = std::round(static_cast<double>(sample) * 32768.0);
        // Clamped before the cast, which is undefined outside the int16 range: 1.0 scales to 32768
        // and becomes 32767, while -1.0 fits exactly as -32768.
        pcm16::setSample(pcm, i, static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0)));
    }
    return pcm;
}

}  // namespace orvanelle
