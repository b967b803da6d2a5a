// Cost of the per-chunk work of the capture loop: the quiet-speech lift and the level rule, over
// one second of 24 kHz PCM16 audio split into 10 ms chunks as capture delivers it.
#include "model/PcmAudioChunk.h"
#include "session/PcmInputGain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using orvanelle::Bytes;

constexpr std::size_t samplesPerSecond = 24'000;
constexpr std::size_t samplesPerChunk = 240;

// One second of a 440 Hz tone at the given amplitude (0 ... 1), in 10 ms chunks.
std::vector<Bytes> oneSecond(double amplitude) {
    std::vector<Bytes> chunks;
    for (std::size_t start = 0; start < samplesPerSecond; start += samplesPerChunk) {
        Bytes chunk(samplesPerChunk * 2);
        for (std::size_t i = 0; i < samplesPerChunk; ++i) {
            const double t = static_cast<double>(start + i) / samplesPerSecond;
            orvanelle::pcm16::setSample(chunk, i, orvanelle::pcm16::roundAndClamp(amplitude * 32767.0 * std::sin(2 * M_PI * 440 * t)));
        }
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

void liftQuietSpeech(benchmark::State& state, double amplitude) {
    const auto chunks = oneSecond(amplitude);
    for (auto _ : state) {
        for (const auto& chunk : chunks) {
            auto lifted = orvanelle::PcmInputGain::liftQuietSpeech(chunk);
            benchmark::DoNotOptimize(lifted.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * static_cast<benchmark::IterationCount>(samplesPerSecond)));
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * static_cast<benchmark::IterationCount>(samplesPerSecond)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void levelRule(benchmark::State& state) {
    const auto chunks = oneSecond(0.1);
    for (auto _ : state) {
        double sum = 0;
        for (const auto& chunk : chunks) sum += orvanelle::PcmAudioChunk::levelOf(chunk);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * static_cast<benchmark::IterationCount>(samplesPerSecond)));
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * static_cast<benchmark::IterationCount>(samplesPerSecond)),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

// Quiet speech is lifted (two passes: measure, then scale); loud speech is only measured.
BENCHMARK_CAPTURE(liftQuietSpeech, quiet_lifted, 0.01)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(liftQuietSpeech, loud_unchanged, 0.5)->Unit(benchmark::kMicrosecond);
BENCHMARK(levelRule)->Unit(benchmark::kMicrosecond);
