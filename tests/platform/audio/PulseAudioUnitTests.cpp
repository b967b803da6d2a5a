// The pieces of the libpulse layer that need no sound server: the frame ring between the server's
// thread and ours, and the mapping of libpulse errors to statuses and texts.
#include "audio/TranslationAudioIOError.h"
#include "platform/audio/pulse/PulseAudioFrameRing.h"
#include "platform/audio/pulse/PulseAudioPlaybackEngine.h"
#include "platform/audio/pulse/PulseAudioStatus.h"

#include <pulse/def.h>

#include <gtest/gtest.h>

#include <numeric>

namespace orvanelle::platform::audio::pulse {
namespace {

std::vector<float> frames(float first, std::size_t count, std::uint32_t channels = 2) {
    std::vector<float> values(count * channels);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) values[i * channels + c] = first + static_cast<float>(i);
    }
    return values;
}

std::vector<float> readAll(PulseAudioFrameRing& ring) {
    std::vector<float> out(ring.available() * ring.channels());
    out.resize(ring.read(out.data(), ring.available()) * ring.channels());
    return out;
}

// Speech that arrives faster than it plays waits at most ten seconds: the oldest goes first.
TEST(PulseAudioPlayerNode, QueuesAtMostTenSecondsAndDropsTheOldest) {
    const auto context = std::make_shared<PulseAudioContext>(PulseAudioContext::Options{});
    PulseAudioPlayerNode node(context);  // never opened: nothing is written, everything waits
    const AudioFormat format{24'000, 1};
    auto samples = [&](std::uint32_t count) { return AudioPCMBuffer{format, count, {std::vector<float>(count, 0.25F)}}; };
    struct Step {
        const char* name;
        std::uint32_t samples;
        std::size_t queued;
        std::size_t dropped;
    };
    const std::vector<Step> steps{
        {"a short piece waits whole", 60'000, 60'000, 0},
        {"up to the limit nothing is dropped", 180'000, 240'000, 0},
        {"more pushes the oldest out", 24'000, 240'000, 24'000},
        {"sixty seconds in one go", 1'440'000, 240'000, 24'000 + 1'440'000},
    };
    for (const auto& step : steps) {
        node.scheduleBuffer(samples(step.samples));
        EXPECT_EQ(node.queuedSamples(), step.queued) << step.name;
        EXPECT_EQ(node.droppedSamples(), step.dropped) << step.name;
    }
    // The re-played original is held far shorter: its delay must not grow with clock drift.
    node.limitQueue(12'000);
    EXPECT_EQ(node.queuedSamples(), 12'000u);
    for (int piece = 0; piece < 100; ++piece) node.scheduleBuffer(samples(240));
    EXPECT_EQ(node.queuedSamples(), 12'000u);
    EXPECT_EQ(node.droppedSamples(), 24'000u + 1'440'000u + 228'000u + 24'000u);
    node.stop();
    EXPECT_EQ(node.queuedSamples(), 0u);
}

TEST(PulseAudioFrameRing, KeepsOrderAcrossTheWrapAndDropsTheOldestWhenFull) {
    PulseAudioFrameRing ring(4, 2);
    EXPECT_EQ(ring.writeDroppingOldest(frames(0, 3).data(), 3), 0U);
    std::vector<float> two(4);
    EXPECT_EQ(ring.read(two.data(), 2), 2U);
    EXPECT_EQ(two, frames(0, 2));
    // Frame 2 waits; 3 more fit; the 4th makes frame 2 the one dropped.
    EXPECT_EQ(ring.writeDroppingOldest(frames(3, 4).data(), 4), 1U);
    EXPECT_EQ(readAll(ring), frames(3, 4));
    // More than the ring holds at once: only the newest frames stay.
    EXPECT_EQ(ring.writeDroppingOldest(frames(10, 6).data(), 6), 2U);
    EXPECT_EQ(readAll(ring), frames(12, 4));
}

TEST(PulseAudioFrameRing, WritesAWholeBufferOrNothing) {
    PulseAudioFrameRing ring(4, 1);
    EXPECT_TRUE(ring.writeAll(frames(0, 3, 1).data(), 3));
    EXPECT_FALSE(ring.writeAll(frames(3, 2, 1).data(), 2)) << "one frame of room";
    EXPECT_EQ(ring.available(), 3U);
    EXPECT_TRUE(ring.writeAll(frames(3, 1, 1).data(), 1));
    EXPECT_EQ(readAll(ring), frames(0, 4, 1));
}

TEST(PulseAudioFrameRing, KeepNewestShortensTheDelay) {
    PulseAudioFrameRing ring(8, 1);
    ring.writeDroppingOldest(frames(0, 6, 1).data(), 6);
    ring.keepNewest(2);
    EXPECT_EQ(readAll(ring), frames(4, 2, 1));
    ring.keepNewest(5);
    EXPECT_EQ(ring.available(), 0U);
}

struct ErrorCase {
    int error;
    const char* text;  // what the user reads when creating the tap fails with it
};

class PulseAudioStatusMapping : public testing::TestWithParam<ErrorCase> {};

TEST_P(PulseAudioStatusMapping, GivesEveryErrorTheStatusRulesText) {
    const auto& step = GetParam();
    try {
        TranslationAudioIOError::check(statusFromPulseError(step.error), "Create audio tap");
        FAIL() << "no error";
    } catch (const TranslationAudioIOError& error) {
        EXPECT_EQ(error.payload(), step.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PulseAudioStatusMapping,
                         testing::Values(ErrorCase{PA_ERR_CONNECTIONREFUSED, "Create audio tap failed ('conn')."},
                                           ErrorCase{PA_ERR_CONNECTIONTERMINATED, "Create audio tap failed ('stop')."},
                                           ErrorCase{PA_ERR_NOENTITY, "Create audio tap failed ('!obj')."},
                                           ErrorCase{PA_ERR_INVALID, "Create audio tap failed (-50)."},
                                           ErrorCase{PA_ERR_ACCESS, "Create audio tap failed ('deny')."},
                                           ErrorCase{PA_ERR_TIMEOUT, "Create audio tap failed ('time')."},
                                           ErrorCase{PA_ERR_PROTOCOL, "Create audio tap failed ('what')."}));

TEST(PulseAudioStatus, SuccessPassesAndEngineTextsCarryLibpulsesDescription) {
    EXPECT_EQ(statusFromPulseError(PA_OK), noErr);
    EXPECT_EQ(failureDescription("Connect to the sound server", PA_ERR_CONNECTIONREFUSED),
              "Connect to the sound server failed (Connection refused).");
}

}  // namespace
}  // namespace orvanelle::platform::audio::pulse
