#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle::test {

// Speech made by espeak-ng: a WAV file a fake application can play, or 24 kHz PCM16 mono samples
// such as the service sends back.
std::filesystem::path speechFile(const std::filesystem::path& directory, const std::string& name,
                                 const std::string& text, const std::string& voice);
std::vector<std::int16_t> speechSamples24k(const std::filesystem::path& wav);

// Root mean square of samples, 0 ... 1.
double rms(const std::vector<std::int16_t>& samples);
// The loudness envelope (RMS per 10 ms) of 24 kHz samples.
std::vector<double> envelope(const std::vector<std::int16_t>& samples);
// The best normalised correlation of `pattern`'s envelope within `recording`'s, and the offset in
// 10 ms steps where it lies.
std::pair<double, std::size_t> bestEnvelopeMatch(const std::vector<double>& recording, const std::vector<double>& pattern);

}  // namespace orvanelle::test
