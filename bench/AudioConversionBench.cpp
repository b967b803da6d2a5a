// Cost of turning captured audio into 24 kHz PCM16 mono, and of the delivery thread's hand-off.
#include "AllocationCounter.h"
#include "audio/MicrophonePcmConverter.h"
#include "audio/CapturePcmConverter.h"
#include "audio/CaptureProcessor.h"
#include "audio/PcmResampler.h"
#include "model/PcmAudioChunk.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace orvanelle {
namespace {

using namespace platform::audio;

constexpr int rate = 48'000;
constexpr int deliveryFrames = 480;  // 10 ms
constexpr int deliveriesPerSecond = rate / deliveryFrames;

float tone(int frame) { return 0.4F * static_cast<float>(std::sin(2 * 3.14159265 * 440 * frame / rate)); }

Bytes bytesOf(const std::vector<float>& values) {
    Bytes bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<CapturedAudioBuffer> interleavedFloat() {
    std::vector<float> samples;
    for (int i = 0; i < deliveryFrames; ++i) {
        samples.push_back(tone(i));
        samples.push_back(tone(i));
    }
    return {{bytesOf(samples), 2}};
}

std::vector<CapturedAudioBuffer> planarFloat() {
    std::vector<float> channel;
    for (int i = 0; i < deliveryFrames; ++i) channel.push_back(tone(i));
    return {{bytesOf(channel), 1}, {bytesOf(channel), 1}};
}

std::vector<CapturedAudioBuffer> interleavedInt16() {
    Bytes bytes(deliveryFrames * 4);
    for (int i = 0; i < deliveryFrames; ++i) {
        const auto s = static_cast<std::int16_t>(tone(i) * 32767);
        pcm16::setSample(bytes, static_cast<std::size_t>(2 * i), s);
        pcm16::setSample(bytes, static_cast<std::size_t>(2 * i + 1), s);
    }
    return {{bytes, 2}};
}

// One second of capture, delivered in 10 ms buffers, per iteration.
void convertOneSecond(benchmark::State& state, const std::vector<CapturedAudioBuffer>& delivery,
                      const AudioStreamBasicDescription& format) {
    std::size_t outputSamples = 0;
    for (auto _ : state) {
        for (int d = 0; d < deliveriesPerSecond; ++d) {
            auto pcm = CapturePcmConverter::convert(delivery, format);
            outputSamples += pcm16::sampleCount(*pcm);
            benchmark::DoNotOptimize(pcm);
        }
    }
    state.counters["ns_per_output_sample"] = benchmark::Counter(
        static_cast<double>(outputSamples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TapFloat32Interleaved(benchmark::State& state) {
    convertOneSecond(state, interleavedFloat(), float32Format(rate, 2));
}
void BM_TapFloat32NonInterleaved(benchmark::State& state) {
    convertOneSecond(state, planarFloat(), float32Format(rate, 2, true));
}
void BM_TapInt16Interleaved(benchmark::State& state) {
    convertOneSecond(state, interleavedInt16(),
                     AudioStreamBasicDescription{rate, kAudioFormatLinearPCM,
                                                 kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 4, 1, 4, 2,
                                                 16, 0});
}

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
    state.counters["ns_per_output_sample"] = benchmark::Counter(
        static_cast<double>(outputSamples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MicrophoneOneSecond(benchmark::State& state) {
    AudioPCMBuffer buffer{{rate, 1}, 1024, {std::vector<float>(1024)}};
    for (int i = 0; i < 1024; ++i) buffer.channels[0][static_cast<std::size_t>(i)] = tone(i);
    const int buffers = (rate + 1023) / 1024;
    std::size_t outputSamples = 0;
    for (auto _ : state) {
        for (int b = 0; b < buffers; ++b) {
            auto pcm = MicrophonePcmConverter::convert(buffer);
            outputSamples += pcm16::sampleCount(*pcm);
            benchmark::DoNotOptimize(pcm);
        }
    }
    state.counters["ns_per_output_sample"] = benchmark::Counter(
        static_cast<double>(outputSamples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What one delivery costs the layer's delivery thread: copy the buffers and hand them off.
void deliveryHandOff(benchmark::State& state, bool planar) {
    auto [stream, producer] = platform::AsyncStream<PcmAudioChunk>::make(platform::StreamBuffering::newest(64));
    CaptureProcessor processor(float32Format(rate, 2, planar), producer, nullptr, "bench.capture");
    std::vector<float> interleaved(2 * deliveryFrames, 0.25F);
    std::vector<float> channel(deliveryFrames, 0.25F);
    std::vector<AudioBuffer> list;
    if (planar) {
        list = {{1, deliveryFrames * 4, channel.data()}, {1, deliveryFrames * 4, channel.data()}};
    } else {
        list = {{2, deliveryFrames * 8, interleaved.data()}};
    }
    std::size_t deliveries = 0;
    const std::size_t before = bench::allocationsOnThisThread();
    for (auto _ : state) {
        processor.capture(list);
        ++deliveries;
    }
    const std::size_t allocations = bench::allocationsOnThisThread() - before;
    state.counters["allocations_per_delivery"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(1, deliveries));
    state.counters["buffers_per_delivery"] = static_cast<double>(list.size());
}

void BM_DeliveryHandOffInterleaved(benchmark::State& state) { deliveryHandOff(state, false); }
void BM_DeliveryHandOffNonInterleaved(benchmark::State& state) { deliveryHandOff(state, true); }

BENCHMARK(BM_TapFloat32Interleaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapFloat32NonInterleaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TapInt16Interleaved)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResamplerAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MicrophoneOneSecond)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryHandOffInterleaved);
BENCHMARK(BM_DeliveryHandOffNonInterleaved);

}  // namespace
}  // namespace orvanelle
