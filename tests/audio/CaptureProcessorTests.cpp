#include "audio/CapturePcmConverter.h"
#include "audio/CaptureProcessor.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using platform::AsyncStream;
using platform::StreamBuffering;
using platform::audio::FrameFormat;

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Holds the threads that pass it while it is closed, so a test decides where the processing thread waits.
class Gate {
public:
    void close() {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard guard(lock_);
            closed_ = false;
        }
        opened_.notify_all();
    }
    void pass() {
        std::unique_lock lock(lock_);
        ++waiting_;
        opened_.wait(lock, [this] { return !closed_; });
        --waiting_;
    }
    [[nodiscard]] int waiting() const {
        std::lock_guard guard(lock_);
        return waiting_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable opened_;
    bool closed_ = false;
    int waiting_ = 0;
};

// The original's playback: counts what is re-played, and holds the re-play at its gate.
class MonitorPlayback final : public platform::audio::Playback {
public:
    void setGain(float) override {}
    void enqueue(std::span<const float> frames) override {
        gate.pass();
        std::lock_guard guard(lock_);
        pieces_.emplace_back(frames.begin(), frames.end());
    }
    void flush() override {}
    [[nodiscard]] std::size_t queuedFrames() const override { return 0; }
    [[nodiscard]] std::size_t droppedFrames() const override { return 0; }

    [[nodiscard]] std::vector<std::vector<float>> pieces() const {
        std::lock_guard guard(lock_);
        return pieces_;
    }

    Gate gate;

private:
    mutable std::mutex lock_;
    std::vector<std::vector<float>> pieces_;
};

// A processor converting with the capture converter behind a gate, and re-playing on a monitor.
class CaptureProcessorTest : public testing::Test {
protected:
    struct Received {
        std::vector<float> frames;
        FrameFormat format;
    };

    void SetUp() override { makeProcessor(gatedConverter(), 0.2); }

    void TearDown() override {
        conversionGate.open();
        monitor->gate.open();
        processor.reset();
    }

    void makeProcessor(CaptureProcessor::Converter convert, double monitorGain,
                       CaptureProcessor::Processing processing = CaptureProcessor::Processing::queued) {
        processor.reset();
        auto [made, producer] = AsyncStream<PcmAudioChunk>::make(StreamBuffering::newest(64));
        stream = std::move(made);
        processor = std::make_unique<CaptureProcessor>(std::move(convert), producer,
                                                       std::make_shared<PcmPlaybackChannel>(monitor, monitorGain),
                                                       "test.capture", processing);
    }

    CaptureProcessor::Converter gatedConverter() {
        return [this](std::span<const float> frames, FrameFormat format) {
            {
                std::lock_guard guard(receivedLock);
                received.push_back({{frames.begin(), frames.end()}, format});
            }
            conversionGate.pass();
            return CapturePcmConverter::convert(frames, format);
        };
    }

    void deliverOne() { processor->capture(samples, {48'000, 2}); }

    std::size_t conversions() {
        std::lock_guard guard(receivedLock);
        return received.size();
    }

    bool processed() {
        return waitFor([&] { return processor->pendingBufferCount() == 0; });
    }

    // Ends the stream by destroying the processor; the chunks it held.
    std::vector<PcmAudioChunk> drain() {
        processor.reset();
        std::vector<PcmAudioChunk> chunks;
        bool ended = false;
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            while (auto chunk = co_await stream.next()) chunks.push_back(std::move(*chunk));
            ended = true;
        });
        EXPECT_TRUE(io.runUntil([&] { return ended; }, 2s));
        return chunks;
    }

    test::IoHarness io;
    Gate conversionGate;
    std::mutex receivedLock;
    std::vector<Received> received;
    std::shared_ptr<MonitorPlayback> monitor = std::make_shared<MonitorPlayback>();
    // 10 ms of 48 kHz stereo.
    std::vector<float> samples = std::vector<float>(960, 0.5F);
    AsyncStream<PcmAudioChunk> stream;
    std::unique_ptr<CaptureProcessor> processor;
};

TEST_F(CaptureProcessorTest, AtMostThirtyTwoDeliveriesWaitAndTheRestAreDroppedAndCounted) {
    conversionGate.close();
    deliverOne();
    // The processing thread now holds the first delivery inside its conversion.
    ASSERT_TRUE(waitFor([&] { return conversionGate.waiting() == 1; }));
    for (int i = 0; i < 40; ++i) deliverOne();  // returns although nothing is processed
    EXPECT_EQ(processor->pendingBufferCount(), CaptureProcessor::maxPendingBuffers);
    EXPECT_EQ(processor->droppedDeliveries(), 9U);

    conversionGate.open();
    ASSERT_TRUE(processed());
    EXPECT_EQ(conversions(), 32U) << "the 33rd delivery and later ones were dropped";
    EXPECT_EQ(monitor->pieces().size(), 32U);

    // The bound is on what waits, not on what came before.
    deliverOne();
    ASSERT_TRUE(processed());
    EXPECT_EQ(conversions(), 33U);
    EXPECT_EQ(processor->droppedDeliveries(), 9U);
    EXPECT_EQ(drain().size(), 33U);
}

TEST_F(CaptureProcessorTest, EachDeliveryIsCopiedWithItsFormatAndReplayedAsItIsYielded) {
    std::vector<float> buffer{0.5F, 0.5F, 0.25F, 0.25F};
    conversionGate.close();
    processor->capture(buffer, {24'000, 2});
    // The delivery thread reuses its buffer as soon as the call returns.
    std::fill(buffer.begin(), buffer.end(), -1.0F);
    processor->capture(std::span(buffer).first(3), {24'000, 3});
    conversionGate.open();
    ASSERT_TRUE(processed());

    ASSERT_EQ(conversions(), 2U);
    EXPECT_EQ(received[0].frames, (std::vector<float>{0.5F, 0.5F, 0.25F, 0.25F}));
    EXPECT_EQ(received[0].format, (FrameFormat{24'000, 2}));
    EXPECT_EQ(received[1].frames, (std::vector<float>{-1.0F, -1.0F, -1.0F}));
    EXPECT_EQ(received[1].format, (FrameFormat{24'000, 3}));

    const auto pieces = monitor->pieces();
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0], playbackFrames(*CapturePcmConverter::convert(received[0].frames, received[0].format)));
    EXPECT_EQ(pieces[1], playbackFrames(*CapturePcmConverter::convert(received[1].frames, received[1].format)));
    const auto chunks = drain();
    ASSERT_EQ(chunks.size(), 2U);
    EXPECT_EQ(playbackFrames(chunks[0].pcm16), pieces[0]);
    EXPECT_EQ(playbackFrames(chunks[1].pcm16), pieces[1]);
}

TEST_F(CaptureProcessorTest, DeliveriesWithoutFramesOrChannelsAreNotQueued) {
    processor->capture({}, {48'000, 2});
    processor->capture(samples, {48'000, 0});
    EXPECT_EQ(processor->pendingBufferCount(), 0);
    EXPECT_EQ(processor->droppedDeliveries(), 0U);
    deliverOne();
    ASSERT_TRUE(processed());
    EXPECT_EQ(conversions(), 1U);
}

TEST_F(CaptureProcessorTest, AStopWinsOverAConversionInProgress) {
    conversionGate.close();
    for (int i = 0; i < 5; ++i) deliverOne();
    ASSERT_TRUE(waitFor([&] { return conversionGate.waiting() == 1; }));
    EXPECT_EQ(processor->pendingBufferCount(), 5);

    // The stop does not wait for the conversion, and the conversion's result is thrown away.
    auto stopped = std::async(std::launch::async, [&] { processor->markStopped(); });
    const bool returnedDuringConversion = stopped.wait_for(2s) == std::future_status::ready;
    conversionGate.open();
    stopped.get();
    EXPECT_TRUE(returnedDuringConversion);

    ASSERT_TRUE(processed());
    EXPECT_EQ(conversions(), 1U) << "the waiting deliveries are not even converted";
    deliverOne();
    EXPECT_EQ(processor->pendingBufferCount(), 0) << "a delivery after the stop is not queued";
    EXPECT_EQ(processor->droppedDeliveries(), 0U) << "nor counted as dropped";
    EXPECT_TRUE(monitor->pieces().empty());
    EXPECT_TRUE(drain().empty());
}

TEST_F(CaptureProcessorTest, AStopWaitsOutAYieldInProgressAndNothingFollowsIt) {
    monitor->gate.close();
    for (int i = 0; i < 5; ++i) deliverOne();
    // The first delivery is being re-played, just before it is yielded.
    ASSERT_TRUE(waitFor([&] { return monitor->gate.waiting() == 1; }));

    auto stopped = std::async(std::launch::async, [&] { processor->markStopped(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    monitor->gate.open();
    stopped.get();

    ASSERT_TRUE(processed());
    EXPECT_EQ(conversions(), 1U);
    EXPECT_EQ(monitor->pieces().size(), 1U);
    EXPECT_EQ(drain().size(), 1U) << "the yield the stop waited for, and nothing after it";
}

// Processing on delivery: the chunk is converted, re-played and yielded before `capture` returns,
// and a stop still waits out a yield in progress and lets nothing follow it.
TEST_F(CaptureProcessorTest, OnDeliveryEachChunkIsReadyWhenCaptureReturnsAndNothingFollowsTheStop) {
    makeProcessor(gatedConverter(), 0.2, CaptureProcessor::Processing::onDelivery);
    std::vector<float> buffer{0.5F, 0.5F, 0.25F, 0.25F};
    processor->capture(buffer, {24'000, 2});
    EXPECT_EQ(conversions(), 1U);
    EXPECT_EQ(monitor->pieces().size(), 1U);
    EXPECT_EQ(processor->pendingBufferCount(), 0);

    monitor->gate.close();
    auto delivering = std::async(std::launch::async, [&] { deliverOne(); });
    ASSERT_TRUE(waitFor([&] { return monitor->gate.waiting() == 1; }));
    auto stopped = std::async(std::launch::async, [&] { processor->markStopped(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout) << "the stop waits for the yield in progress";
    monitor->gate.open();
    delivering.get();
    stopped.get();

    deliverOne();
    EXPECT_EQ(conversions(), 2U) << "nothing is converted after the stop";
    EXPECT_EQ(processor->droppedDeliveries(), 0U);
    const auto chunks = drain();
    ASSERT_EQ(chunks.size(), 2U);
    EXPECT_EQ(playbackFrames(chunks[0].pcm16), monitor->pieces()[0]);
}

TEST_F(CaptureProcessorTest, DestroyingTheProcessorDropsWhatWaits) {
    conversionGate.close();
    for (int i = 0; i < 3; ++i) deliverOne();
    ASSERT_TRUE(waitFor([&] { return conversionGate.waiting() == 1; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(100ms);
        conversionGate.open();
    });
    processor.reset();
    opener.join();
    EXPECT_EQ(conversions(), 1U);
    EXPECT_TRUE(monitor->pieces().empty());
    EXPECT_TRUE(drain().empty());
}

TEST_F(CaptureProcessorTest, ConversionsGivingNothingYieldNothingAndTheCaptureGoesOn) {
    std::mutex lock;
    std::vector<std::optional<Bytes>> results{std::nullopt, Bytes{}, Bytes{0x00, 0x40}};
    std::size_t call = 0;
    makeProcessor(
        [&](std::span<const float>, FrameFormat) {
            std::lock_guard guard(lock);
            return results.at(call++);
        },
        0.2);
    for (int i = 0; i < 3; ++i) deliverOne();
    ASSERT_TRUE(processed());
    EXPECT_EQ(monitor->pieces(), (std::vector<std::vector<float>>{{0.5F}}));
    const auto chunks = drain();
    ASSERT_EQ(chunks.size(), 1U);
    EXPECT_EQ(chunks[0].pcm16, (Bytes{0x00, 0x40}));
}

TEST_F(CaptureProcessorTest, ASilentMonitorReplaysNothingWhileChunksFlow) {
    struct Case {
        double gain;
        std::size_t replayed;
    };
    for (const auto& c : std::vector<Case>{{0.0, 0}, {0.001, 0}, {0.0011, 1}, {1.0, 1}}) {
        monitor = std::make_shared<MonitorPlayback>();
        makeProcessor(gatedConverter(), c.gain);
        deliverOne();
        ASSERT_TRUE(processed());
        EXPECT_EQ(monitor->pieces().size(), c.replayed) << "gain " << c.gain;
        EXPECT_EQ(drain().size(), 1U) << "gain " << c.gain;
    }
}

}  // namespace
}  // namespace orvanelle
