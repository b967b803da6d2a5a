/*
 * Checks the sample arithmetic between captured or played audio and 16-bit mono PCM, using small
 * inputs with results worked out by hand. Integer vectors are packed into bytes by pcm, passed
 * through a converter, and unpacked by samplesOf for comparison. Resampling and
 * CapturePcmConverter are called as static functions, while MicrophonePcmConverter is an object
 * whose filter state lasts from one call to the next, so tests of continuity must keep one
 * instance for the whole signal. The last tests cover the playback side, from PCM to floats and
 * the trimming of queued audio.
 */
#include "audio/CapturePcmConverter.h"
#include "audio/MicrophonePcmConverter.h"
#include "audio/PcmPlaybackChannel.h"
#include "audio/PcmResampler.h"
#include "model/PcmAudioChunk.h"

#include <gtest/gtest.h>

#include <span>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace orvanelle {
namespace {

using platform::audio::FrameFormat;

// NaN fails every ordered comparison, so limiting a value by comparing it with the bounds need not
// catch it. The converters have to turn it into silence explicitly.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using Samples = std::vector<std::int16_t>;

// The inverse of samplesOf. setSample counts in samples, so the buffer has to have its full size
// before the loop.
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

// Interleaved frames of a 0.5 sine, the same on every channel.
std::vector<float> sine(std::uint32_t rate, std::size_t frames, std::uint32_t channels, double hz = 440) {
    std::vector<float> samples;
    samples.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase is worked out from the frame index instead of being summed up, so rounding
        // errors do not build up over long signals.
        const double phase = 2 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        const auto value = 0.5F * static_cast<float>(std::sin(phase));
        // Equal channels average to the same value, so a down-mix keeps the amplitude of 0.5 and
        // one RMS expectation serves every channel count.
        for (std::uint32_t c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

// The ramp rises by 7 a sample up to 3,353, so each input value is distinct. Output 1 must be
// input 2, which is 14; averaging neighbours or starting one sample late would give another
// number.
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

// Doubling the rate reads the input at positions 0, 0.5, 1 and 1.5: {0, 100} gives 0, 50, 100, and
// then 100 again because the last sample is held past the end. Between the extremes the midpoint
// is -0.5, stored as -1. Halving a single sample still leaves one, and a lone byte holds no sample
// at all.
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

// An absent expectation means the format is refused. An empty vector means the format is usable
// but the input holds no whole frame, and the two must stay distinct.
struct DownmixCase {
    const char* name;
    std::vector<float> frames;
    FrameFormat format;
    std::optional<std::vector<std::int16_t>> expected;  // nothing: no audio
};

// Results follow from averaging a frame, limiting to -1..1, multiplying by 32767 and rounding. An
// average of 0.5 gives 16383.5 and so 16384, -0.25 gives -8192, and -1 gives -32767, not -32768.
// The frame {2, -1} averages to 0.5, whereas limiting each channel first would give 0.
class CaptureConverterCases : public testing::TestWithParam<DownmixCase> {};

TEST_P(CaptureConverterCases, Converts) {
    const auto& c = GetParam();
    const auto result = CapturePcmConverter::convert(c.frames, c.format);
    if (!c.expected) {
        EXPECT_FALSE(result.has_value());
        return;
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(samplesOf(*result), *c.expected);
}

// At 24 kHz, so the down-mix is seen without resampling.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureConverterCases,
    testing::Values(
        DownmixCase{"full_scale", {1, 1, -1, -1, 0.5F, -0.5F}, {24'000, 2}, Samples{32767, -32767, 0}},
        DownmixCase{"mono_passes_through", {0.5F, -0.25F}, {24'000, 1}, Samples{16384, -8192}},
        DownmixCase{"six_channels_average", {1, 1, 1, 0, 0, 0, -0.5F, -0.5F, -0.5F, -0.5F, -0.5F, -0.5F},
                    {24'000, 6}, Samples{16384, -16384}},
        DownmixCase{"beyond_full_scale_is_limited", {3, 3, -4, -4}, {24'000, 2}, Samples{32767, -32767}},
        // A loud channel is averaged with the others before the limit, not cut on its own.
        DownmixCase{"limit_after_the_average", {2, -1}, {24'000, 2}, Samples{16384}},
        DownmixCase{"nan_is_silence", {nan, nan}, {24'000, 2}, Samples{0}},
        DownmixCase{"trailing_partial_frame_is_ignored", {0.5F, 0.5F, 1}, {24'000, 2}, Samples{16384}},
        DownmixCase{"less_than_a_frame_is_empty", {0.5F}, {24'000, 2}, Samples{}},
        DownmixCase{"no_frames_are_empty", {}, {24'000, 2}, Samples{}},
        DownmixCase{"zero_channels_give_nothing", {1, 1}, {24'000, 0}, std::nullopt},
        DownmixCase{"zero_rate_gives_nothing", {1, 1}, {0, 2}, std::nullopt},
        // A rate past what the resampler's signed rates hold is refused, not wrapped around.
        DownmixCase{"absurd_rate_gives_nothing", {1, 1}, {4'000'000'000U, 2}, std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Each frame averages to 0.5, or 16384. A constant signal stays constant under interpolation, so
// the sample count and the down-mix are checked without any effect from the resampling positions.
TEST(CaptureConverterTest, FortyEightKilohertzStereoBecomesHalfAsManyMonoSamples) {
    std::vector<float> interleaved;
    for (int i = 0; i < 480; ++i) {
        interleaved.push_back(0.25F);
        interleaved.push_back(0.75F);
    }
    const auto result = CapturePcmConverter::convert(interleaved, {48'000, 2});
    ASSERT_TRUE(result);
    const auto samples = samplesOf(*result);
    ASSERT_EQ(samples.size(), 240U);
    for (const auto s : samples) EXPECT_EQ(s, 16384);
}

struct MicrophoneRateCase {
    std::uint32_t rate;
    std::uint32_t channels;
    std::size_t minimumFrames;
    std::size_t maximumFrames;
};

class MicrophoneConverterRates : public testing::TestWithParam<MicrophoneRateCase> {};

// Eight pieces of 1024 frames of a 0.5 sine come out as 8 * 1024 * 24000 / rate frames, less the
// filter's few milliseconds of delay, with the sine's energy.
TEST_P(MicrophoneConverterRates, KeepsDurationAndEnergy) {
    const auto& c = GetParam();
    const auto tone = sine(c.rate, 8 * 1024, c.channels);
    // One converter for all eight pieces. A new one for each would start its filter again and lose
    // the delayed samples every time.
    MicrophonePcmConverter converter;
    Bytes joined;
    // Steps in floats, not frames, so a stereo piece is 2,048 values. The tone is exactly eight
    // pieces long, which keeps each subspan in range.
    for (std::size_t at = 0; at < tone.size(); at += 1024 * c.channels) {
        auto pcm = converter.convert(std::span<const float>(tone).subspan(at, 1024 * c.channels), {c.rate, c.channels});
        ASSERT_TRUE(pcm) << "every piece gives audio: the filter streams evenly";
        joined.insert(joined.end(), pcm->begin(), pcm->end());
    }
    const auto frames = pcm16::sampleCount(joined);
    EXPECT_GE(frames, c.minimumFrames);
    EXPECT_LE(frames, c.maximumFrames);
    // A 0.5 sine has an RMS of about 0.35.
    EXPECT_NEAR(pcm16::rms(joined), 0.35, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Table, MicrophoneConverterRates,
                         // At most 20 ms (480 frames) held back by the filter.
                         testing::Values(MicrophoneRateCase{48'000, 2, 4096 - 480, 4096},
                                         MicrophoneRateCase{44'100, 1, 4458 - 480, 4458},
                                         MicrophoneRateCase{16'000, 1, 12'288 - 480, 12'288},
                                         MicrophoneRateCase{24'000, 4, 8192, 8192}),
                         [](const auto& testInfo) {
                             return std::to_string(testInfo.param.rate) + "_hz_" +
                                    std::to_string(testInfo.param.channels) + "_channels";
                         });

// The microphone arrives in pieces; one converter per capture carries its filter across them, so
// the joins are not heard. Pieces converted one after another equal the whole converted at once.
TEST(MicrophoneConverterTest, PiecesJoinWithoutClicks) {
    const auto tone = sine(48'000, 16 * 1024, 1);
    MicrophonePcmConverter whole;
    const auto once = samplesOf(*whole.convert(tone, {48'000, 1}));
    // A converter of its own, so that it starts from the same fresh state as the one that gets the
    // whole tone.
    MicrophonePcmConverter pieces;
    std::vector<std::int16_t> joined;
    for (std::size_t at = 0; at < tone.size(); at += 1024) {
        const auto piece = std::span<const float>(tone).subspan(at, 1024);
        // A piece may give nothing while the filter fills, and the comparison still holds because
        // later output continues from the same state.
        if (auto pcm = pieces.convert(piece, {48'000, 1})) {
            const auto more = samplesOf(*pcm);
            joined.insert(joined.end(), more.begin(), more.end());
        }
    }
    // The full length would be 8,192 samples. This floor keeps the comparison below from passing
    // on a handful of them.
    ASSERT_GE(joined.size(), 7'000U);
    // The two runs may differ in length at the end, so just their common beginning is compared.
    const std::size_t compared = std::min(joined.size(), once.size());
    int worst = 0;
    // Both operands are promoted to int, so the difference of two 16-bit samples cannot overflow.
    for (std::size_t i = 0; i < compared; ++i) worst = std::max(worst, std::abs(joined[i] - once[i]));
    EXPECT_LE(worst, 2) << "a join differs from the continuous conversion";

    // A new format starts afresh instead of feeding 44.1 kHz through a 48 kHz filter.
    const auto other = pieces.convert(sine(44'100, 1024, 2), {44'100, 2});
    ASSERT_TRUE(other);
    // 1,024 frames at 44.1 kHz last about 23.2 ms, or some 557 samples at 24 kHz. The bound leaves
    // room for a few more.
    EXPECT_LE(pcm16::sampleCount(*other), 566U);
}

// The frames average to 0.25, -1 and 1. Here -1 reaches -32768, unlike in CapturePcmConverter,
// where it becomes -32767, and +1 is limited to 32767. No filter runs at an equal rate, so the
// values come out exact and at once.
TEST(MicrophoneConverterTest, SameRateOnlyDownmixes) {
    const auto result = MicrophonePcmConverter().convert(std::vector<float>{0.5F, 0, -1, -1, 1, 1}, {24'000, 2});
    ASSERT_TRUE(result);
    EXPECT_EQ(samplesOf(*result), (std::vector<std::int16_t>{8192, -32768, 32767}));
}

// The frame after the NaN one must be right as well: 0.5 comes out as 16384, so the bad value does
// not spread to its neighbour.
TEST(MicrophoneConverterTest, NanIsSilence) {
    const auto result = MicrophonePcmConverter().convert(std::vector<float>{nan, nan, 0.5F, 0.5F}, {24'000, 2});
    ASSERT_TRUE(result);
    EXPECT_EQ(samplesOf(*result), (std::vector<std::int16_t>{0, 16384}));
}

// Less than a frame gives no result here, whereas CapturePcmConverter returns an empty one, so
// callers of the two cannot share the same check.
TEST(MicrophoneConverterTest, UnusableInputGivesNothing) {
    const std::vector<float> mono(16, 0.25F);
    struct Case {
        const char* name;
        std::vector<float> frames;
        FrameFormat format;
    };
    for (const auto& c : std::vector<Case>{{"no frames", {}, {48'000, 1}},
                                           {"less than a frame", {0.5F}, {48'000, 2}},
                                           {"zero channels", mono, {48'000, 0}},
                                           {"zero rate", mono, {0, 1}}}) {
        // A new converter for each case, so an outcome cannot depend on state left by the case
        // before.
        EXPECT_FALSE(MicrophonePcmConverter().convert(c.frames, c.format)) << c.name;
    }
}

// Samples are divided by 32768, so -32768 maps to exactly -1 and 32767 stays just below 1. The
// first three results are exact in binary and are compared without tolerance.
TEST(PlaybackFramesTest, PcmBecomesFloatOverFullScale) {
    const auto frames = playbackFrames(pcm({0, 16384, -32768, 32767}));
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[0], 0.0F);
    EXPECT_EQ(frames[1], 0.5F);
    EXPECT_EQ(frames[2], -1.0F);
    EXPECT_FLOAT_EQ(frames[3], 32767.0F / 32768.0F);
    EXPECT_EQ(playbackFrames(Bytes{0x01}).size(), 0U);
    // The samples are little-endian: 0x00 0x40 reads as 0x4000, or 16384, which is 0.5 of full
    // scale.
    EXPECT_EQ(playbackFrames(Bytes{0x00, 0x40, 0x01}), std::vector<float>{0.5F}) << "a stray byte is not a frame";
}

// The buffer is trimmed from the front in place and the number of removed frames is returned. Five
// frames with a limit of 2 lose three and keep {4, 5}. A limit above the length must leave the
// input alone, and a limit of zero empties it.
TEST(KeepNewestFramesTest, DropsTheOldestBeyondTheLimit) {
    struct Case {
        std::vector<std::int16_t> input;
        std::size_t limit;
        std::vector<std::int16_t> kept;
        std::size_t dropped;
    };
    for (const auto& c : std::vector<Case>{{{1, 2, 3, 4, 5}, 2, {4, 5}, 3},
                                           {{1, 2, 3}, 3, {1, 2, 3}, 0},
                                           {{1, 2}, 5, {1, 2}, 0},
                                           {{1, 2, 3}, 0, {}, 3},
                                           {{}, 0, {}, 0}}) {
        Bytes bytes = pcm(c.input);
        // Has to run before the next check, which looks at the bytes this call left behind.
        EXPECT_EQ(keepNewestFrames(bytes, c.limit), c.dropped) << c.input.size() << " frames, limit " << c.limit;
        EXPECT_EQ(samplesOf(bytes), c.kept) << c.input.size() << " frames, limit " << c.limit;
    }
}

}  // namespace
}  // namespace orvanelle
