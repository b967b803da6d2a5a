#include "audio/MicrophonePcmConverter.h"
#include "audio/CapturePcmConverter.h"
#include "audio/PcmResampler.h"
#include "model/PcmAudioChunk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace orvanelle {
namespace {

using namespace platform::audio;

Bytes pcm(const std::vector<std::int16_t>& samples) {
    Bytes bytes(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm16::setSample(bytes, i, samples[i]);
    return bytes;
}

std::vector<std::int16_t> samplesOf(const Bytes& bytes) {
    std::vector<std::int16_t> samples;
    for (std::size_t i = 0; i < pcm16::sampleCount(bytes); ++i) samples.push_back(pcm16::sample(bytes, i));
    return samples;
}

Bytes floats(const std::vector<float>& values) {
    Bytes bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

Bytes int16s(const std::vector<std::int16_t>& values) { return pcm(values); }

// Format at 24 kHz, so the down-mix is seen without resampling.
AudioStreamBasicDescription format(std::uint32_t flags, std::uint32_t bits, std::uint32_t channels,
                                   double rate = 24'000) {
    return AudioStreamBasicDescription{rate, kAudioFormatLinearPCM, flags, 0, 1, 0, channels, bits, 0};
}

TEST(PcmResamplerTest, DecimatingByTwoPicksEveryOtherSample) {
    std::vector<std::int16_t> input(480);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::int16_t>(i * 7);
    const auto output = samplesOf(PcmResampler::resamplePcm16Mono(pcm(input), 48'000, 24'000));
    ASSERT_EQ(output.size(), 240U);
    for (std::size_t i = 0; i < output.size(); ++i) EXPECT_EQ(output[i], input[2 * i]) << i;
}

struct ResampleCase {
    const char* name;
    Bytes input;
    std::int32_t from;
    std::int32_t to;
    Bytes expected;
};

class PcmResamplerCases : public testing::TestWithParam<ResampleCase> {};

TEST_P(PcmResamplerCases, Resamples) {
    const auto& c = GetParam();
    EXPECT_EQ(PcmResampler::resamplePcm16Mono(c.input, c.from, c.to), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PcmResamplerCases,
    testing::Values(ResampleCase{"empty", {}, 48'000, 24'000, {}},
                      ResampleCase{"same_rate_unchanged", pcm({1, -2, 3}), 24'000, 24'000, pcm({1, -2, 3})},
                      ResampleCase{"odd_byte_is_empty", Bytes{0x01}, 48'000, 24'000, {}},
                      ResampleCase{"one_sample_up_repeats", pcm({1234}), 24'000, 48'000, pcm({1234, 1234})},
                      ResampleCase{"one_sample_down_keeps_one", pcm({-77}), 48'000, 24'000, pcm({-77})},
                      ResampleCase{"upsampling_interpolates", pcm({0, 100}), 24'000, 48'000, pcm({0, 50, 100, 100})},
                      ResampleCase{"extremes_survive", pcm({-32768, 32767}), 24'000, 48'000,
                                   pcm({-32768, -1, 32767, 32767})}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct DownmixCase {
    const char* name;
    std::vector<CapturedAudioBuffer> buffers;
    AudioStreamBasicDescription format;
    std::optional<std::vector<std::int16_t>> expected;  // nothing: no audio
};

class SystemAudioConverterCases : public testing::TestWithParam<DownmixCase> {};

TEST_P(SystemAudioConverterCases, Converts) {
    const auto& c = GetParam();
    const auto result = CapturePcmConverter::convert(c.buffers, c.format);
    if (!c.expected) {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(samplesOf(*result), *c.expected);
}

constexpr auto floatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
constexpr auto intFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr auto planar = kAudioFormatFlagIsNonInterleaved;

INSTANTIATE_TEST_SUITE_P(
    Table, SystemAudioConverterCases,
    testing::Values(
        DownmixCase{"float_full_scale", {{floats({1, 1, -1, -1, 0.5F, -0.5F}), 2}}, format(floatFlags, 32, 2),
                    std::vector<std::int16_t>{32767, -32767, 0}},
        DownmixCase{"float_beyond_full_scale_is_limited", {{floats({3, 3, -4, -4}), 2}}, format(floatFlags, 32, 2),
                    std::vector<std::int16_t>{32767, -32767}},
        DownmixCase{"float_nan_is_silence", {{floats({std::nanf(""), std::nanf("")}), 2}}, format(floatFlags, 32, 2),
                    std::vector<std::int16_t>{0}},
        DownmixCase{"float_planar_mixes_buffers", {{floats({1, 0.5F}), 1}, {floats({0, -0.5F}), 1}},
                    format(floatFlags | planar, 32, 2), std::vector<std::int16_t>{16384, 0}},
        DownmixCase{"float_planar_shortest_buffer_decides", {{floats({1, 1, 1}), 1}, {floats({1}), 1}},
                    format(floatFlags | planar, 32, 2), std::vector<std::int16_t>{32767}},
        DownmixCase{"int16_interleaved_truncates_toward_zero", {{int16s({3, 4, -3, -4}), 2}}, format(intFlags, 16, 2),
                    std::vector<std::int16_t>{3, -3}},
        DownmixCase{"int16_planar_mixes_buffers", {{int16s({100, -32768}), 1}, {int16s({201, -32768}), 1}},
                    format(intFlags | planar, 16, 2), std::vector<std::int16_t>{150, -32768}},
        DownmixCase{"interleaved_uses_only_first_buffer", {{int16s({10, 20}), 2}, {int16s({1000, 1000}), 2}},
                    format(intFlags, 16, 2), std::vector<std::int16_t>{15}},
        DownmixCase{"zero_channels_count_as_one", {{int16s({5, 6}), 0}}, format(intFlags, 16, 0),
                    std::vector<std::int16_t>{5, 6}},
        DownmixCase{"less_than_a_frame_is_empty", {{floats({0.5F}), 2}}, format(floatFlags, 32, 2),
                    std::vector<std::int16_t>{}},
        DownmixCase{"int24_gives_nothing", {{Bytes(12, 0), 2}}, format(intFlags, 24, 2), std::nullopt},
        DownmixCase{"int32_gives_nothing", {{Bytes(16, 0), 2}}, format(intFlags, 32, 2), std::nullopt},
        DownmixCase{"float64_gives_nothing", {{Bytes(16, 0), 2}}, format(floatFlags, 64, 2), std::nullopt},
        DownmixCase{"big_endian_gives_nothing", {{floats({1, 1}), 2}},
                    format(floatFlags | kAudioFormatFlagIsBigEndian, 32, 2), std::nullopt},
        DownmixCase{"not_linear_pcm_gives_nothing", {{floats({1, 1}), 2}},
                    AudioStreamBasicDescription{24'000, fourCharCode("aac "), floatFlags, 0, 1, 0, 2, 32, 0}, std::nullopt},
        DownmixCase{"zero_rate_gives_nothing", {{floats({1, 1}), 2}}, format(floatFlags, 32, 2, 0), std::nullopt},
        DownmixCase{"rate_rounding_to_zero_gives_nothing", {{floats({1, 1}), 2}}, format(floatFlags, 32, 2, 0.4),
                    std::nullopt},
        DownmixCase{"no_buffers_give_nothing", {}, format(floatFlags, 32, 2), std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(SystemAudioConverterTest, FortyEightKilohertzStereoBecomesHalfAsManyMonoSamples) {
    std::vector<float> interleaved;
    for (int i = 0; i < 480; ++i) {
        interleaved.push_back(0.25F);
        interleaved.push_back(0.75F);
    }
    const auto result = CapturePcmConverter::convert(
        std::vector<CapturedAudioBuffer>{{floats(interleaved), 2}}, float32Format(48'000, 2));
    ASSERT_TRUE(result);
    const auto samples = samplesOf(*result);
    ASSERT_EQ(samples.size(), 240U);
    for (const auto s : samples) EXPECT_EQ(s, 16384);
}

AudioPCMBuffer sine(double rate, std::uint32_t frames, std::uint32_t channels, double hz = 440) {
    AudioPCMBuffer buffer{{rate, channels}, frames, std::vector<std::vector<float>>(channels, std::vector<float>(frames))};
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            buffer.channels[c][i] = 0.5F * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
        }
    }
    return buffer;
}

TEST(MicrophoneConverterTest, OutputCapacityLeavesRoomBeyondTheExactLength) {
    EXPECT_EQ(MicrophonePcmConverter::outputCapacity(1024, 48'000), 520U);
    EXPECT_EQ(MicrophonePcmConverter::outputCapacity(1024, 44'100), 566U);
    EXPECT_EQ(MicrophonePcmConverter::outputCapacity(1, 48'000), 9U);
}

TEST(MicrophoneConverterTest, OneBufferAtFortyEightKilohertzGivesHalfTheFramesWithItsEnergy) {
    const auto result = MicrophonePcmConverter::convert(sine(48'000, 1024, 2));
    ASSERT_TRUE(result);
    const auto frames = pcm16::sampleCount(*result);
    EXPECT_GE(frames, 500U);
    EXPECT_LE(frames, 520U);
    // A 0.5 sine has an RMS of about 0.35; edges of a single buffer lose a little.
    EXPECT_NEAR(pcm16::rms(*result), 0.35, 0.05);
}

TEST(MicrophoneConverterTest, SameRateOnlyDownmixes) {
    AudioPCMBuffer buffer{{24'000, 2}, 3, {{0.5F, -1.0F, 1.0F}, {0.0F, -1.0F, 1.0F}}};
    const auto result = MicrophonePcmConverter::convert(buffer);
    ASSERT_TRUE(result);
    EXPECT_EQ(samplesOf(*result), (std::vector<std::int16_t>{8192, -32768, 32767}));
}

TEST(MicrophoneConverterTest, UnusableInputGivesNothing) {
    EXPECT_FALSE(MicrophonePcmConverter::convert(sine(48'000, 0, 1)));
    EXPECT_FALSE(MicrophonePcmConverter::convert(AudioPCMBuffer{{48'000, 0}, 16, {}}));
    EXPECT_FALSE(MicrophonePcmConverter::convert(AudioPCMBuffer{{0, 1}, 16, {std::vector<float>(16)}}));
    // A buffer that claims more frames than it holds is refused, not read past its end.
    EXPECT_FALSE(MicrophonePcmConverter::convert(AudioPCMBuffer{{48'000, 1}, 64, {std::vector<float>(16)}}));
}

TEST(MicrophoneConverterTest, InputProviderHandsItsBufferOnce) {
    MicrophonePcmInputProvider provider(sine(48'000, 4, 1));
    EXPECT_TRUE(provider.take());
    EXPECT_FALSE(provider.take());
}

}  // namespace
}  // namespace orvanelle
