/*
 * Passes captured frames through the converter, then to the optional monitor and the stream,
 * either on the calling thread or through a ring of reusable slots drained by one worker. lock_
 * guards the ring, counters and flags and is released during conversion; yieldGate_ covers the
 * output step. Stopping sets a flag that is checked both before and after conversion.
 */
#include "audio/CaptureProcessor.h"

#include <pthread.h>

#include <algorithm>

namespace orvanelle {

CaptureProcessor::CaptureProcessor(Converter convert, platform::AsyncStream<PcmAudioChunk>::Producer producer,
                                   std::shared_ptr<PcmPlaybackChannel> originalMonitor, std::string queueLabel,
                                   Processing processing)
    : convert_(std::move(convert)),
      producer_(std::move(producer)),
      originalMonitor_(std::move(originalMonitor)),
      queueLabel_(std::move(queueLabel)) {
    // Started in the body, once every member the loop reads has been initialised.
    if (processing == Processing::queued) processingThread_ = std::thread([this] { processLoop(); });
}

CaptureProcessor::~CaptureProcessor() {
    {
        std::lock_guard guard(lock_);
        isStopped_ = true;
        exiting_ = true;
    }
    wake_.notify_one();
    if (processingThread_.joinable()) processingThread_.join();
}

void CaptureProcessor::capture(std::span<const float> frames, platform::audio::FrameFormat format) {
    if (frames.empty() || format.channels == 0) return;
    // No worker thread means on-delivery mode, where the caller's thread does all the work.
    if (!processingThread_.joinable()) {
        process(frames, format);
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (isStopped_) return;
        // The count includes the delivery being processed, so at most 31 wait beside it. It is
        // never below waitingCount_, so the ring cannot overwrite an unread slot.
        if (pendingBufferCount_ >= maxPendingBuffers) {
            ++dropped_;
            return;
        }
        ++pendingBufferCount_;
        // The write position wraps: first 30 with 3 waiting gives 33 % 32 = slot 1.
        Delivery& slot = waiting_[(firstWaiting_ + waitingCount_) % waiting_.size()];
        slot.samples.assign(frames.begin(), frames.end());
        slot.format = format;
        ++waitingCount_;
    }
    wake_.notify_one();
}

// The flag is set before the gate is taken, so a process() call that gets the gate later sees it
// and yields nothing.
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

std::uint64_t CaptureProcessor::droppedDeliveries() const {
    std::lock_guard guard(lock_);
    return dropped_;
}

void CaptureProcessor::processLoop() {
    pthread_setname_np(pthread_self(), "orv-capture");
    Delivery delivery;
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait(lock, [this] { return exiting_ || waitingCount_ > 0; });
        if (exiting_) return;
        // Swapping hands the slot this thread's spare vector, so neither side allocates.
        std::swap(delivery, waiting_[firstWaiting_]);
        firstWaiting_ = (firstWaiting_ + 1) % waiting_.size();
        --waitingCount_;
        // After a stop, deliveries are still taken out and counted down, just not converted.
        const bool stopped = isStopped_;
        lock.unlock();
        if (!stopped) process(delivery.samples, delivery.format);
        lock.lock();
        // Lowered only after processing, so a slow conversion counts towards the limit.
        pendingBufferCount_ = std::max(0, pendingBufferCount_ - 1);
    }
}

void CaptureProcessor::process(std::span<const float> samples, platform::audio::FrameFormat format) {
    {
        std::lock_guard guard(lock_);
        if (isStopped_) return;
    }
    auto pcm = convert_(samples, format);
    if (!pcm || pcm->empty()) return;
    // The gate, not the lock the delivery thread takes, spans the re-play and the yield: a stop
    // that lands during the conversion still wins, and a queued delivery thread never waits for them.
    std::lock_guard gate(yieldGate_);
    {
        std::lock_guard guard(lock_);
        if (isStopped_) return;
    }
    if (originalMonitor_) originalMonitor_->play(*pcm);
    producer_.yield(PcmAudioChunk(std::move(*pcm)));
}

}  // namespace orvanelle
