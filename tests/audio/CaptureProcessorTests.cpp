#include "audio/CaptureProcessor.h"
#include "support/InMemoryAudioLayer.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using platform::AsyncStream;
using platform::StreamBuffering;
using platform::audio::AudioBuffer;
using test::InMemoryAudioLayer;

// A processor whose original monitor plays on a node of the in-memory layer: closing the layer's
// schedule gate holds the processing thread inside a delivery.
class CaptureProcessorTest : public testing::Test {
protected:
    void SetUp() override {
        engine = layer->makePlaybackEngine();
        (void)engine->makePlayerNode();  // translated
        monitorNode = engine->makePlayerNode();
        auto [made, producer] = AsyncStream<PcmAudioChunk>::make(StreamBuffering::newest(64));
        stream = std::move(made);
        processor = std::make_unique<CaptureProcessor>(
            platform::audio::float32Format(48'000, 2), producer,
            std::make_shared<PcmPlaybackChannel>(monitorNode, 0.2), "test.capture");
    }

    void TearDown() override { layer->openScheduleGate(); }

    void deliverOne() {
        const AudioBuffer buffer{2, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()};
        processor->capture(std::span(&buffer, 1));
    }

    bool waitFor(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::size_t monitorBuffers() const { return layer->node("original")->scheduled.size(); }

    // Every chunk the stream holds now.
    std::size_t drain() {
        std::size_t count = 0;
        bool ended = false;
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            for (;;) {
                auto chunk = co_await stream.next();
                if (!chunk) break;
                ++count;
            }
            ended = true;
        });
        io.runUntil([&] { return ended; }, 200ms);
        return count;
    }

    test::IoHarness io;
    std::shared_ptr<InMemoryAudioLayer> layer = std::make_shared<InMemoryAudioLayer>();
    std::unique_ptr<platform::audio::PlaybackEngine> engine;
    std::shared_ptr<platform::audio::AudioPlayerNode> monitorNode;
    AsyncStream<PcmAudioChunk> stream;
    std::unique_ptr<CaptureProcessor> processor;
    std::vector<float> samples = std::vector<float>(960, 0.5F);
};

TEST_F(CaptureProcessorTest, AtMostThirtyTwoDeliveriesWaitAndTheRestAreDroppedOnTheDeliveryThread) {
    layer->closeScheduleGate();
    deliverOne();
    // The processing thread now holds the first delivery at the closed gate.
    ASSERT_TRUE(waitFor([&] { return layer->schedulesWaitingAtGate() == 1; }));
    for (int i = 0; i < 40; ++i) deliverOne();  // returns although nothing is processed
    EXPECT_EQ(processor->pendingBufferCount(), 32);

    layer->openScheduleGate();
    ASSERT_TRUE(waitFor([&] { return processor->pendingBufferCount() == 0; }));
    EXPECT_EQ(monitorBuffers(), 32U) << "the 33rd delivery and later ones were dropped";
    processor.reset();  // the stream ends with its last producer
    EXPECT_EQ(drain(), 32U);
}

TEST_F(CaptureProcessorTest, NothingIsYieldedOnceStoppedEvenWithDeliveriesWaiting) {
    layer->closeScheduleGate();
    for (int i = 0; i < 5; ++i) deliverOne();
    ASSERT_TRUE(waitFor([&] { return layer->schedulesWaitingAtGate() == 1; }));
    EXPECT_EQ(processor->pendingBufferCount(), 5);

    // The stop waits for the delivery in progress, then nothing more comes out.
    auto stopped = std::async(std::launch::async, [&] { processor->markStopped(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    layer->openScheduleGate();
    stopped.get();
    const auto yieldedByStop = monitorBuffers();
    EXPECT_LE(yieldedByStop, 1U);

    ASSERT_TRUE(waitFor([&] { return processor->pendingBufferCount() == 0; }));
    deliverOne();
    EXPECT_EQ(processor->pendingBufferCount(), 0) << "a delivery after stop is not even queued";
    EXPECT_EQ(monitorBuffers(), yieldedByStop);
    processor.reset();
    EXPECT_EQ(drain(), yieldedByStop);
}

TEST_F(CaptureProcessorTest, DestroyingTheProcessorDropsWhatWaits) {
    layer->closeScheduleGate();
    for (int i = 0; i < 3; ++i) deliverOne();
    ASSERT_TRUE(waitFor([&] { return processor->pendingBufferCount() == 3; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        layer->openScheduleGate();
    });
    processor.reset();
    opener.join();
    EXPECT_LE(drain(), 1U);
}

TEST_F(CaptureProcessorTest, CopyKeepsBuffersWithDataAndAtLeastOneChannel) {
    const std::vector<float> left{0.1F, 0.2F};
    const std::vector<AudioBuffer> list{{1, 8, left.data()}, {0, 8, left.data()}, {2, 0, left.data()}, {2, 8, nullptr}};
    const auto copied = CaptureProcessor::copyBuffers(list);
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->size(), 2U);
    EXPECT_EQ((*copied)[0].channelCount, 1);
    EXPECT_EQ((*copied)[1].channelCount, 1);
    EXPECT_EQ((*copied)[0].data.size(), 8U);
    EXPECT_FALSE(CaptureProcessor::copyBuffers(std::span(list).subspan(2)));
}

TEST_F(CaptureProcessorTest, UnsupportedFormatYieldsNothingAndNoError) {
    auto [made, producer] = AsyncStream<PcmAudioChunk>::make(StreamBuffering::newest(64));
    stream = std::move(made);
    auto format = platform::audio::float32Format(48'000, 2);
    format.mBitsPerChannel = 24;
    processor = std::make_unique<CaptureProcessor>(format, producer, nullptr, "test.capture");
    deliverOne();
    ASSERT_TRUE(waitFor([&] { return processor->pendingBufferCount() == 0; }));
    processor.reset();
    EXPECT_EQ(drain(), 0U);
}

}  // namespace
}  // namespace orvanelle
