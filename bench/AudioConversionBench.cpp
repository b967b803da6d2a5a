// Cost of turning captured audio into 24 kHz PCM16 mono, and of the delivery thread's hand-off.
#include "AllocationCounter.h"
#include "audio/CapturePcmConverter.h"
#include "audio/CaptureProcessor.h"
#include "audio/MicrophonePcmConverter.h"
#include "audio/PcmResampler.h"
#include "model/PcmAudioChunk.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace orvanelle {
namespace {

using platform::audio::FrameFormat;

constexpr int rate = 48'000;
constexpr int deliveryFrames = 480;  // 10 ms
constexpr int deliveriesPerSecond = rate / deliveryFrames;

float tone(int frame) { return 0.4F * static_cast<float>(std::sin(2 * 3.14159265 * 440 * frame / rate)); }

// Interleaved frames with the tone on every channel.
std::vector<float> toneFrames(int frames, std::uint32_t channels) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) samples.push_back(tone(i));
    }
    return samples;
}

void countOutputSamples(benchmark::State& state, std::size_t outputSamples) {
    state.counters["ns_per_output_sample"] = benchmark::Counter(
        static_cast<double>(outputSamples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One second of capture, delivered in 10 ms pieces, per iteration.
void convertOneSecond(benchmark::State& state, std::uint32_t channels) {
    const auto delivery = toneFrames(deliveryFrames, channels);
    const FrameFormat format{rate, channels};
    std::size_t outputSamples = 0;
    for (auto _ : state) {
        for (int d = 0; d < deliveriesPerSecond; ++d) {
            auto pcm = CapturePcmConverter::convert(delivery, format);
            outputSamples += pcm16::sampleCount(*pcm);
            benchmark::DoNotOptimize(pcm);
        }
    }
    countOutputSamples(state, outputSamples);
}

void BM_CaptureStereo(benchmark::State& state) { convertOneSecond(state, 2); }
// A 5.1 sink's monitor: the down-mix dominates.
void BM_CaptureSixChannels(benchmark::State& state) { convertOneSecond(state, 6); }

void BM_ResamplerAlone(benchmark::State& state) {
    Bytes mono(deliveryFrames * 2);
    for (int i = 0; i < deliveryFrames; ++i) {
        pcm16::setSample(mono, static_cast<std::size_t>(i), static_cast<std::int16_t>(tone(i) * 32767));
    }
    std::size_t outputSamples = 0;
    for (auto _ : state) {
        for (int d = 0; d < deliveriesPerSecond; ++d) {
            auto out = PcmResampler::resamplePcm16Mono(mono, rate, 24'000);
            outputSamples += pcm16::sampleCount(out);
            benchmark::DoNotOptimize(out);
        }
    }
    countOutputSamples(state, outputSamples);
}

// One second of the microphone in 1024-frame pieces.
void BM_MicrophoneOneSecond(benchmark::State& state) {
    const auto piece = toneFrames(1024, 1);
    const int pieces = (rate + 1023) / 1024;
    std::size_t outputSamples = 0;
    MicrophonePcmConverter converter;
    for (auto _ : state) {
        for (int p = 0; p < pieces; ++p) {
            auto pcm = converter.convert(piece, {rate, 1});
            if (pcm) outputSamples += pcm16::sampleCount(*pcm);
            benchmark::DoNotOptimize(pcm);
        }
    }
    countOutputSamples(state, outputSamples);
}

// What one delivery costs the capture's delivery thread: copy the frames and hand them off. Each
// iteration hands off as many deliveries as may wait, timed, then lets the processing thread catch
// up untimed, so every delivery timed is queued rather than dropped. The queue's vectors allocate
// once each, then never again.
void BM_DeliveryHandOff(benchmark::State& state) {
    auto [stream, producer] = platform::AsyncStream<PcmAudioChunk>::make(platform::StreamBuffering::newest(64));
    CaptureProcessor processor(CapturePcmConverter::convert, producer, nullptr, "bench.capture");
    const std::vector<float> frames(2 * deliveryFrames, 0.25F);
    const FrameFormat format{rate, 2};
    std::chrono::nanoseconds handingOff{0};
    std::size_t deliveries = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t allocationsBefore = bench::allocationsOnThisThread();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < CaptureProcessor::maxPendingBuffers; ++i) processor.capture(frames, format);
        const auto batch = std::chrono::steady_clock::now() - start;
        allocations += bench::allocationsOnThisThread() - allocationsBefore;
        handingOff += batch;
        deliveries += CaptureProcessor::maxPendingBuffers;
        state.SetIterationTime(std::chrono::duration<double>(batch).count());
        while (processor.pendingBufferCount() > 0) std::this_thread::yield();
    }
    const auto counted = static_cast<double>(std::max<std::size_t>(1, deliveries));
    state.counters["ns_per_delivery"] = static_cast<double>(handingOff.count()) / counted;
    state.counters["allocations_per_delivery"] = static_cast<double>(allocations) / counted;
    state.counters["dropped"] = static_cast<double>(processor.droppedDeliveries());
}

BENCHMARK(BM_CaptureStereo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptureSixChannels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResamplerAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MicrophoneOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryHandOff)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace orvanelle
