#pragma once

#include "audio/PcmPlaybackChannel.h"
#include "model/PcmAudioChunk.h"
#include "platform/AsyncStream.h"
#include "platform/audio/SoundServer.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle {

// Turns captured frames into capture chunks: conversion, the original monitor and the stream yield.
// Queued, it takes them off the capture's delivery thread onto a processing thread of its own; the
// delivery thread only copies and hands off: at most 32 deliveries wait, more are dropped there and
// counted. Where the sound server's deliveries may carry the work themselves, it does it right on
// the delivery thread: no copy, no thread to wake for every chunk.
class CaptureProcessor {
public:
    static constexpr std::int32_t maxPendingBuffers = 32;
    using Converter = std::function<std::optional<Bytes>(std::span<const float>, platform::audio::FrameFormat)>;
    enum class Processing { queued, onDelivery };

    CaptureProcessor(Converter convert, platform::AsyncStream<PcmAudioChunk>::Producer producer,
                     std::shared_ptr<PcmPlaybackChannel> originalMonitor, std::string queueLabel,
                     Processing processing = Processing::queued);
    // Drops what still waits and joins the processing thread.
    ~CaptureProcessor();
    CaptureProcessor(const CaptureProcessor&) = delete;
    CaptureProcessor& operator=(const CaptureProcessor&) = delete;

    // On the delivery thread: copies the frames and queues them, or drops them when 32 wait; or,
    // processing on delivery, turns them into a chunk at once.
    void capture(std::span<const float> frames, platform::audio::FrameFormat format);
    // From now on deliveries, waiting or new, produce nothing.
    void markStopped();

    [[nodiscard]] const std::shared_ptr<PcmPlaybackChannel>& originalMonitor() const { return originalMonitor_; }
    [[nodiscard]] const std::string& queueLabel() const { return queueLabel_; }
    [[nodiscard]] std::int32_t pendingBufferCount() const;
    // Deliveries dropped because 32 were waiting.
    [[nodiscard]] std::uint64_t droppedDeliveries() const;

private:
    struct Delivery {
        std::vector<float> samples;
        platform::audio::FrameFormat format;
    };

    void processLoop();
    void process(std::span<const float> samples, platform::audio::FrameFormat format);

    const Converter convert_;
    const platform::AsyncStream<PcmAudioChunk>::Producer producer_;
    const std::shared_ptr<PcmPlaybackChannel> originalMonitor_;
    const std::string queueLabel_;

    mutable std::mutex lock_;
    std::mutex yieldGate_;
    std::condition_variable wake_;
    bool isStopped_ = false;
    bool exiting_ = false;
    std::int32_t pendingBufferCount_ = 0;
    std::uint64_t dropped_ = 0;
    // Deliveries not yet taken by the processing thread; their vectors keep their capacity, so a
    // steady capture allocates nothing per delivery.
    std::array<Delivery, maxPendingBuffers> waiting_;
    std::size_t firstWaiting_ = 0;
    std::size_t waitingCount_ = 0;
    std::thread processingThread_;
};

}  // namespace orvanelle
