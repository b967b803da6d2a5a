#include "audio/CaptureProcessor.h"

#include "audio/CapturePcmConverter.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace orvanelle {

CaptureProcessor::CaptureProcessor(
    platform::audio::AudioStreamBasicDescription format, platform::AsyncStream<PcmAudioChunk>::Producer producer,
    std::shared_ptr<PcmPlaybackChannel> originalMonitor, std::string queueLabel)
    : format_(format),
      producer_(std::move(producer)),
      originalMonitor_(std::move(originalMonitor)),
      queueLabel_(std::move(queueLabel)),
      processingThread_([this] { processLoop(); }) {}

CaptureProcessor::~CaptureProcessor() {
    {
        std::lock_guard guard(lock_);
        isStopped_ = true;
        exiting_ = true;
    }
    wake_.notify_one();
    processingThread_.join();
}

std::optional<CaptureProcessor::Delivery> CaptureProcessor::copyBuffers(
    platform::audio::AudioBufferList input) {
    Delivery delivery;
    for (const auto& buffer : input) {
        if (buffer.mData == nullptr || buffer.mDataByteSize == 0) continue;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer.mData);
        delivery.push_back(CapturedAudioBuffer{
            Bytes(bytes, bytes + buffer.mDataByteSize),
            static_cast<std::int32_t>(std::max<std::uint32_t>(1, std::min<std::uint32_t>(buffer.mNumberChannels, 1U << 30)))});
    }
    if (delivery.empty()) return std::nullopt;
    return delivery;
}

void CaptureProcessor::capture(platform::audio::AudioBufferList input) {
    auto delivery = copyBuffers(input);
    if (!delivery) return;
    {
        std::lock_guard guard(lock_);
        if (isStopped_ || pendingBufferCount_ >= maxPendingBuffers) return;
        ++pendingBufferCount_;
        waiting_[(firstWaiting_ + waitingCount_) % waiting_.size()] = std::move(*delivery);
        ++waitingCount_;
    }
    wake_.notify_one();
}

void CaptureProcessor::markStopped() {
    {
        std::lock_guard guard(lock_);
        isStopped_ = true;
    }
    // Waits out a yield in progress, so that nothing is yielded once this returns.
    std::lock_guard gate(yieldGate_);
}

std::int32_t CaptureProcessor::pendingBufferCount() const {
    std::lock_guard guard(lock_);
    return pendingBufferCount_;
}

void CaptureProcessor::processLoop() {
    pthread_setname_np(pthread_self(), "orv-capture");
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return exiting_ || waitingCount_ > 0; });
        if (exiting_) return;
        Delivery delivery = std::move(waiting_[firstWaiting_]);
        waiting_[firstWaiting_].clear();
        firstWaiting_ = (firstWaiting_ + 1) % waiting_.size();
        --waitingCount_;
        const bool stopped = isStopped_;
        lock.unlock();
        if (!stopped) process(delivery);
        delivery.clear();
        lock.lock();
        pendingBufferCount_ = std::max(0, pendingBufferCount_ - 1);
    }
}

void CaptureProcessor::process(const Delivery& delivery) {
    auto pcm = CapturePcmConverter::convert(delivery, format_);
    if (!pcm || pcm->empty()) return;
    // The gate, not the lock the delivery thread takes, spans the re-play and the yield: a stop
    // that lands during the conversion still wins, and the delivery thread never waits for them.
    std::lock_guard gate(yieldGate_);
    {
        std::lock_guard guard(lock_);
        if (isStopped_) return;
    }
    if (originalMonitor_) originalMonitor_->play(*pcm);
    producer_.yield(PcmAudioChunk(std::move(*pcm)));
}

}  // namespace orvanelle
