#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::platform::audio {

// Converts audio in the engines' float format to 16-bit mono at another rate: channels are
// averaged, then resampled with libsoxr. Pulls its input through a block, like a platform
// converter, and keeps nothing between calls.
class PcmFormatConverter {
public:
    enum class InputStatus { haveData, noDataNow, endOfStream };
    enum class OutputStatus { haveData, inputRanDry, endOfStream, error };

    // Hands the next input buffer, or nothing with `status` saying why.
    using InputBlock = std::function<std::optional<AudioPCMBuffer>(InputStatus& status)>;

    // Nothing when either format cannot be converted (no channels, a rate not above 0).
    [[nodiscard]] static std::unique_ptr<PcmFormatConverter> make(AudioFormat input, double outputRate);

    // Fills `output` with at most `capacityFrames` samples from the input the block hands over.
    // `error` receives a description when the result is `error`.
    OutputStatus convert(std::vector<std::int16_t>& output, std::uint32_t capacityFrames, const InputBlock& input,
                         std::string& error) const;

    [[nodiscard]] AudioFormat inputFormat() const { return input_; }
    [[nodiscard]] double outputRate() const { return outputRate_; }

private:
    PcmFormatConverter(AudioFormat input, double outputRate) : input_(input), outputRate_(outputRate) {}

    AudioFormat input_;
    double outputRate_;
};

}  // namespace orvanelle::platform::audio
