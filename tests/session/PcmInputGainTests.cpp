/*
 * Checks the automatic gain for quiet 16-bit speech on synthetic signals whose loudness is known
 * in advance. An alternating ±value signal has an rms of about value / 32767, so each expected
 * gain can be worked out by hand. The cases cover input left alone, the rms target, the limits set
 * by peaks and by the eightfold cap, odd lengths and rounding.
 */
#include "session/PcmInputGain.h"

#include "model/PcmAudioChunk.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvanelle {
namespace {

// `count` samples of ±`value` (alternating), with the first sample set to `peak` when given.
Bytes signal(int value, std::size_t count, std::optional<int> peak = std::nullopt) {
    Bytes bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        pcm16::setSample(bytes, i, static_cast<std::int16_t>(i % 2 == 0 ? value : -value));
    }
    if (peak) pcm16::setSample(bytes, 0, static_cast<std::int16_t>(*peak));
    return bytes;
}

// The sample before the gain must not be zero. The cast keeps the division from being done in
// whole numbers.
double ratioAt(const Bytes& before, const Bytes& after, std::size_t index) {
    return static_cast<double>(pcm16::sample(after, index)) / pcm16::sample(before, index);
}

// The output must match byte for byte. Near the edges, 32 / 32767 is just under 0.001, and 2200
// gives an rms of 0.067, for which the gain would be only 1.04.
TEST(PcmInputGainTest, LeavesSilenceAndLoudSpeechUntouched) {
    struct Case {
        const char* name;
        Bytes pcm;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"one odd byte", {0x55}},
        {"digital silence", signal(0, 480)},
        {"below the silence floor (rms < 0.001)", signal(32, 480)},
        {"at the target (rms 0.07)", signal(2294, 480)},
        {"loud", signal(20000, 480)},
        {"gain of at most 1.05", signal(2200, 480)},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(PcmInputGain::liftQuietSpeech(testCase.pcm), testCase.pcm) << testCase.name;
    }
}

TEST(PcmInputGainTest, LiftsTowardsTheTargetUnlessPeaksWouldClip) {
    struct Case {
        const char* name;
        int peak;
        double expectedGain;
    };
    // rms about 0.01 in both; the peak alone decides whether the gain is 7 (0.07 / 0.01) or 0.92 / peak.
    const std::vector<Case> cases = {
        {"peak 0.05", 1638, 7.0},
        {"peak 0.5", 16384, 0.92 / (16384.0 / 32767.0)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // With 10000 samples a single peak of 1638 hardly moves the rms. The peak of 16384 raises
        // it to about 0.011, but its limit of 1.84 is far lower than the rms gain and decides.
        const Bytes before = signal(327, 10000, testCase.peak);
        const Bytes after = PcmInputGain::liftQuietSpeech(before);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_NEAR(ratioAt(before, after, 0), testCase.expectedGain, 0.02);
        EXPECT_NEAR(PcmInputGain::gain(before), testCase.expectedGain, 0.02);
        EXPECT_EQ(pcm16::sample(after, 1), pcm16::roundAndClamp(-327 * PcmInputGain::gain(before)));
    }
    EXPECT_NEAR(PcmInputGain::gain(signal(327, 10000, 16384)), 1.84, 0.005);
}

// The cap gives 40 * 8 = 320.
TEST(PcmInputGainTest, NeverExceedsEightfold) {
    const Bytes before = signal(40, 480);  // rms about 0.0012: 0.07 / rms would be 57
    const Bytes after = PcmInputGain::liftQuietSpeech(before);
    EXPECT_EQ(pcm16::sample(after, 0), 320);
    EXPECT_EQ(pcm16::sample(after, 1), -320);
}

// The odd byte belongs to no sample and is copied as it is. 328 has an rms of 0.01001, so the gain
// is about 6.993 and the result 2294.
TEST(PcmInputGainTest, KeepsATrailingOddByteAndTheLength) {
    Bytes before = signal(328, 100);
    before.push_back(0xAB);
    const Bytes after = PcmInputGain::liftQuietSpeech(before);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back(), 0xAB);
    EXPECT_EQ(pcm16::sample(after, 0), 2294);
}

TEST(PcmInputGainTest, RoundsHalfAwayFromZero) {
    // Gain 7 exactly is not reachable with whole samples, so check the rounding on the result of
    // the gain the function reports.
    const Bytes before = signal(301, 1000, -1511);
    const double gain = PcmInputGain::gain(before);
    const Bytes after = PcmInputGain::liftQuietSpeech(before);
    // The first four samples are -1511, -301, 301 and -301, so both signs are covered. Negative
    // values are mirrored: -2.5 becomes -3, where floor(x + 0.5) would give -2.
    for (std::size_t i = 0; i < 4; ++i) {
        const double exact = pcm16::sample(before, i) * gain;
        EXPECT_EQ(pcm16::sample(after, i), static_cast<int>(exact < 0 ? -std::floor(-exact + 0.5) : std::floor(exact + 0.5)));
    }
}

}  // namespace
}  // namespace orvanelle
