#pragma once

#include "audio/CapturedAudioBuffer.h"
#include "audio/PcmPlaybackChannel.h"
#include "platform/AsyncStream.h"
#include "platform/audio/AudioTypes.h"
#include "model/PcmAudioChunk.h"

#include <boost/container/small_vector.hpp>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvanelle {

// Takes tap deliveries off the layer's delivery thread and turns them into capture chunks on a
// processing thread of its own. The delivery thread only copies and hands off: at most 32
// deliveries wait, more are dropped there. Conversion, the original monitor and the stream yield
// happen on the processing thread.
class CaptureProcessor {
public:
    static constexpr std::int32_t maxPendingBuffers = 32;
    // One delivery's buffers; two fit without a separate allocation (stereo, one per channel).
    using Delivery = boost::container::small_vector<CapturedAudioBuffer, 2>;

    CaptureProcessor(platform::audio::AudioStreamBasicDescription format,
                                     platform::AsyncStream<PcmAudioChunk>::Producer producer,
                                     std::shared_ptr<PcmPlaybackChannel> originalMonitor,
                                     std::string queueLabel);
    // Drops what still waits and joins the processing thread.
    ~CaptureProcessor();
    CaptureProcessor(const CaptureProcessor&) = delete;
    CaptureProcessor& operator=(const CaptureProcessor&) = delete;

    // On the delivery thread: copies the buffers and queues them, or drops them when 32 wait.
    void capture(platform::audio::AudioBufferList input);
    // From now on deliveries, waiting or new, produce nothing.
    void markStopped();

    [[nodiscard]] const std::shared_ptr<PcmPlaybackChannel>& originalMonitor() const { return originalMonitor_; }
    [[nodiscard]] const std::string& queueLabel() const { return queueLabel_; }
    [[nodiscard]] std::int32_t pendingBufferCount() const;

    // Every buffer with data, each with at least one channel; nothing when none has data.
    [[nodiscard]] static std::optional<Delivery> copyBuffers(platform::audio::AudioBufferList input);

private:
    void processLoop();
    void process(const Delivery& delivery);

    const platform::audio::AudioStreamBasicDescription format_;
    const platform::AsyncStream<PcmAudioChunk>::Producer producer_;
    const std::shared_ptr<PcmPlaybackChannel> originalMonitor_;
    const std::string queueLabel_;

    mutable std::mutex lock_;
    std::mutex yieldGate_;
    std::condition_variable wake_;
    bool isStopped_ = false;
    bool exiting_ = false;
    std::int32_t pendingBufferCount_ = 0;
    // Deliveries not yet taken by the processing thread; never more than `maxPendingBuffers`.
    std::array<Delivery, maxPendingBuffers> waiting_;
    std::size_t firstWaiting_ = 0;
    std::size_t waitingCount_ = 0;
    std::thread processingThread_;
};

}  // namespace orvanelle
