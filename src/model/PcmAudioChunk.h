#pragma once

#include "model/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvanelle {

// Audio crossing a subsystem border is 16-bit signed little-endian mono PCM at 24 kHz.
namespace pcm16 {
inline constexpr int sampleRate = 24'000;
inline constexpr double fullScale = 32767.0;

[[nodiscard]] inline std::size_t sampleCount(const Bytes& bytes) { return bytes.size() / 2; }
// Sample i from bytes 2i (low) and 2i+1 (high).
[[nodiscard]] inline std::int16_t sample(const Bytes& bytes, std::size_t index) {
    const auto low = static_cast<std::uint16_t>(bytes[2 * index]);
    const auto high = static_cast<std::uint16_t>(bytes[2 * index + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}
inline void setSample(Bytes& bytes, std::size_t index, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    bytes[2 * index] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[2 * index + 1] = static_cast<std::uint8_t>(bits >> 8);
}
// Round half away from zero, then limit to -32768 ... 32767.
[[nodiscard]] std::int16_t roundAndClamp(double value);
// sqrt(mean of (s / 32767)^2) over the whole samples; 0 for none.
[[nodiscard]] double rms(const Bytes& bytes);
}  // namespace pcm16

// The unit the capture stream yields.
struct PcmAudioChunk {
    // Without a level, the level is computed from the samples: 0 for fewer than 2 bytes,
    // otherwise sqrt(9 * rms) limited to 0 ... 1. A supplied level is kept as it is.
    explicit PcmAudioChunk(Bytes pcm16, std::optional<double> level = std::nullopt);

    // The display level of a PCM16 buffer by the rule above.
    [[nodiscard]] static double levelOf(const Bytes& pcm16);

    Bytes pcm16;
    double level;

    friend bool operator==(const PcmAudioChunk&, const PcmAudioChunk&) = default;
};

}  // namespace orvanelle
