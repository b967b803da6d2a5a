#pragma once

#include "model/Bytes.h"
#include "platform/audio/SoundServer.h"

#include <optional>
#include <span>

struct soxr;

namespace orvanelle {

// Turns the microphone's pieces into 24 kHz PCM16 mono: channels averaged, then resampled with
// libsoxr. One converter follows one capture: its filter carries over from piece to piece, so
// the joins are not heard as clicks; a new format starts afresh. Not for use by two threads at once.
class MicrophonePcmConverter {
public:
    MicrophonePcmConverter() = default;
    ~MicrophonePcmConverter();
    MicrophonePcmConverter(const MicrophonePcmConverter&) = delete;
    MicrophonePcmConverter& operator=(const MicrophonePcmConverter&) = delete;

    // The PCM of the next piece; nothing for a format without channels or rate, a piece without a
    // whole frame, or a piece that only fills the filter.
    [[nodiscard]] std::optional<Bytes> convert(std::span<const float> frames, platform::audio::FrameFormat format);

private:
    soxr* resampler_ = nullptr;
    platform::audio::FrameFormat format_{};
};

}  // namespace orvanelle
