/*
 * Makes speech files with espeak-ng, reads them as 24 kHz mono samples and finds one piece of
 * speech inside another by its loudness over time. Samples go through envelope(), which calls
 * rms() per window, and two such envelopes go to bestEnvelopeMatch(). Both must come from 24 kHz
 * samples, or their steps would not cover the same time.
 */
#include "support/SpeechAudio.h"

#include "support/RunningProgram.h"

#include <sndfile.h>

#include <cmath>
#include <stdexcept>

namespace orvanelle::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path speechFile(const fs::path& directory, const std::string& name, const std::string& text, const std::string& voice) {
    const auto path = directory / (name + ".wav");
    RunningProgram espeak({"espeak-ng", "-v", voice, "-s", "165", "-w", path.string(), text}, {});
    const auto status = espeak.wait(60s);
    if (status != 0) throw std::runtime_error("espeak-ng failed: " + espeak.transcript());
    return path;
}

std::vector<std::int16_t> speechSamples24k(const fs::path& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + wav.string());
    // The buffer counts single samples, while sf_readf_short counts frames of one sample per
    // channel.
    std::vector<short> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_short(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<double> mono(static_cast<std::size_t>(info.frames));
    // Keeps the first channel of each frame and ignores the others.
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = frames[i * static_cast<std::size_t>(info.channels)];
    // Linear interpolation is plenty for a voice that is only compared by its loudness over time.
    const double step = static_cast<double>(info.samplerate) / 24000.0;
    std::vector<std::int16_t> samples;
    // `at` is a position in the input. At 22050 Hz the step is 0.91875, so the second output is
    // about 8% of mono[0] and 92% of mono[1]. The condition keeps index + 1 inside the input;
    // fewer than two input samples give no output.
    for (double at = 0; at + 1 < static_cast<double>(mono.size()); at += step) {
        const auto index = static_cast<std::size_t>(at);
        const double fraction = at - static_cast<double>(index);
        samples.push_back(static_cast<std::int16_t>(std::lround(mono[index] * (1 - fraction) + mono[index + 1] * fraction)));
    }
    return samples;
}

double rms(const std::vector<std::int16_t>& samples) {
    if (samples.empty()) return 0;
    double sum = 0;
    for (const auto sample : samples) sum += static_cast<double>(sample) * sample;
    return std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

std::vector<double> envelope(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t window = 240;
    std::vector<double> levels;
    // Only full windows count: 500 samples give two levels and the last 20 are dropped.
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        levels.push_back(rms(std::vector<std::int16_t>(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                                       samples.begin() + static_cast<std::ptrdiff_t>(start + window))));
    }
    return levels;
}

// Slides the pattern over the recording and computes the Pearson correlation at each offset.
// Subtracting the means and dividing by the powers makes the score independent of volume: the same
// speech at half loudness still scores about 1. An empty pattern or a shorter recording gives -1
// at offset 0.
std::pair<double, std::size_t> bestEnvelopeMatch(const std::vector<double>& recording, const std::vector<double>& pattern) {
    std::pair<double, std::size_t> best{-1.0, 0};
    if (pattern.empty() || recording.size() < pattern.size()) return best;
    const auto n = static_cast<double>(pattern.size());
    double patternMean = 0;
    for (const double value : pattern) patternMean += value / n;
    for (std::size_t offset = 0; offset + pattern.size() <= recording.size(); ++offset) {
        double recordingMean = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) recordingMean += recording[offset + i] / n;
        double product = 0;
        double patternPower = 0;
        double recordingPower = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const double p = pattern[i] - patternMean;
            const double r = recording[offset + i] - recordingMean;
            product += p * r;
            patternPower += p * p;
            recordingPower += r * r;
        }
        // A flat stretch, such as digital silence, has no variation to compare and would divide by
        // zero.
        if (patternPower <= 0 || recordingPower <= 0) continue;
        const double correlation = product / std::sqrt(patternPower * recordingPower);
        // The strict comparison keeps the earliest of equally good offsets.
        if (correlation > best.first) best = {correlation, offset};
    }
    return best;
}

}  // namespace orvanelle::test
