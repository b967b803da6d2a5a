// The pieces of the libpulse layer that need no sound server: the frame ring between the server's
// thread and ours, the playback queue, and the mapping of libpulse errors to the layer's errors.
#include "platform/audio/pulse/PulseAudioError.h"
#include "platform/audio/pulse/PulseAudioFrameRing.h"
#include "platform/audio/pulse/PulseAudioPlaybackQueue.h"

#include <pulse/def.h>

#include <gtest/gtest.h>

#include <vector>

namespace orvanelle::platform::audio::pulse {
namespace {

using Kind = SoundServerError::Kind;
using Operation = SoundServerError::Operation;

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

std::vector<float> takeAll(PulseAudioPlaybackQueue& queue, std::uint32_t channels, float gain = 1.0F) {
    std::vector<float> out(queue.queuedFrames() * channels);
    out.resize(queue.take(out.data(), out.size(), gain));
    queue.consume(out.size());
    return out;
}

// Speech that arrives faster than it plays waits at most ten seconds: the oldest goes first.
TEST(PulseAudioPlaybackQueue, HoldsAtMostItsLimitAndDropsTheOldest) {
    PulseAudioPlaybackQueue queue(1, 240'000);
    struct Step {
        const char* name;
        std::size_t frames;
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
        queue.push(std::vector<float>(step.frames, 0.25F));
        EXPECT_EQ(queue.queuedFrames(), step.queued) << step.name;
        EXPECT_EQ(queue.droppedFrames(), step.dropped) << step.name;
    }
    queue.clear();
    EXPECT_EQ(queue.queuedFrames(), 0U);
    EXPECT_EQ(queue.droppedFrames(), 24'000U + 1'440'000U) << "a flush is not a drop";
}

TEST(PulseAudioPlaybackQueue, KeepsTheNewestWholeFramesInOrder) {
    PulseAudioPlaybackQueue queue(2, 4);
    queue.push(frames(0, 3));
    queue.push(frames(3, 3));
    EXPECT_EQ(queue.droppedFrames(), 2U) << "frames, not samples";
    EXPECT_EQ(takeAll(queue, 2), frames(2, 4));
    // A piece longer than the queue: only its newest frames could ever play.
    queue.push(frames(10, 7));
    EXPECT_EQ(takeAll(queue, 2), frames(13, 4));
    // A trailing half frame would shift every later frame's channels.
    std::vector<float> ragged = frames(20, 2);
    ragged.push_back(99.0F);
    queue.push(ragged);
    EXPECT_EQ(takeAll(queue, 2), frames(20, 2));
}

TEST(PulseAudioPlaybackQueue, TakesWholeFramesAtTheGainAndKeepsWhatWasNotConsumed) {
    PulseAudioPlaybackQueue queue(2, 100);
    queue.push(frames(1, 4));
    std::vector<float> out(5, -1.0F);
    // Room for two and a half frames: two are taken.
    ASSERT_EQ(queue.take(out.data(), out.size(), 0.5F), 4U);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{0.5F, 0.5F, 1.0F, 1.0F}));
    EXPECT_EQ(queue.queuedFrames(), 4U) << "nothing leaves before the server took it";
    queue.consume(4);
    EXPECT_EQ(takeAll(queue, 2), frames(3, 2));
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
    Operation operation;
    int code;
    Kind kind;
    const char* text;
};

class PulseAudioErrorMapping : public testing::TestWithParam<ErrorCase> {};

TEST_P(PulseAudioErrorMapping, KeepsTheOperationCodeAndTextAndFindsTheKind) {
    const auto& expected = GetParam();
    const SoundServerError error = pulseAudioError(expected.operation, expected.code);
    EXPECT_EQ(error.kind(), expected.kind);
    EXPECT_EQ(error.operation(), expected.operation);
    EXPECT_EQ(error.code(), expected.code);
    EXPECT_EQ(error.text(), expected.text);
    EXPECT_EQ(std::string(error.what()), std::string(describe(expected.operation)) + ": " + expected.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PulseAudioErrorMapping,
    testing::Values(
        ErrorCase{Operation::connect, PA_ERR_CONNECTIONREFUSED, Kind::failed, "Connection refused"},
        ErrorCase{Operation::captureApplications, PA_ERR_ACCESS, Kind::accessDenied, "Access denied"},
        ErrorCase{Operation::readSinks, PA_ERR_CONNECTIONTERMINATED, Kind::serverStopped, "Connection terminated"},
        // A missing entity is the device of what we were starting, when it has one.
        ErrorCase{Operation::play, PA_ERR_NOENTITY, Kind::sinkUnavailable, "No such entity"},
        ErrorCase{Operation::play, PA_ERR_KILLED, Kind::sinkUnavailable, "Entity killed"},
        ErrorCase{Operation::captureMicrophone, PA_ERR_NOENTITY, Kind::noMicrophone, "No such entity"},
        ErrorCase{Operation::captureEverything, PA_ERR_NOENTITY, Kind::failed, "No such entity"},
        ErrorCase{Operation::play, PA_ERR_TIMEOUT, Kind::failed, "Timeout"},
        ErrorCase{Operation::captureMicrophone, PA_ERR_INVALID, Kind::failed, "Invalid argument"}));

}  // namespace
}  // namespace orvanelle::platform::audio::pulse
