#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace orvanelle::platform::audio::pulse {

// Interleaved float frames between the sound server's thread (writer) and one reader thread. Its
// size is fixed up front; the lock is held only for the copy.
class PulseAudioFrameRing {
public:
    PulseAudioFrameRing(std::size_t capacityFrames, std::uint32_t channels)
        : channels_(channels), capacity_(capacityFrames), samples_(capacityFrames * channels) {}

    // Appends every frame, dropping the oldest ones when there is no room; answers how many were dropped.
    std::size_t writeDroppingOldest(const float* frames, std::size_t count) {
        std::lock_guard guard(lock_);
        std::size_t dropped = 0;
        if (count > capacity_) {
            dropped += count - capacity_;
            frames += (count - capacity_) * channels_;
            count = capacity_;
        }
        const std::size_t room = capacity_ - size_;
        if (count > room) {
            const std::size_t discard = count - room;
            first_ = (first_ + discard) % capacity_;
            size_ -= discard;
            dropped += discard;
        }
        copyIn(frames, count);
        return dropped;
    }

    // Appends every frame, or none when they do not all fit.
    bool writeAll(const float* frames, std::size_t count) {
        std::lock_guard guard(lock_);
        if (count > capacity_ - size_) return false;
        copyIn(frames, count);
        return true;
    }

    // Moves at most `maxFrames` of the oldest frames out; answers how many.
    std::size_t read(float* out, std::size_t maxFrames) {
        std::lock_guard guard(lock_);
        const std::size_t count = std::min(maxFrames, size_);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = ((first_ + i) % capacity_) * channels_;
            std::copy_n(samples_.data() + at, channels_, out + i * channels_);
        }
        first_ = (first_ + count) % capacity_;
        size_ -= count;
        return count;
    }

    // Keeps only the newest `frames` frames.
    void keepNewest(std::size_t frames) {
        std::lock_guard guard(lock_);
        if (size_ <= frames) return;
        first_ = (first_ + size_ - frames) % capacity_;
        size_ = frames;
    }

    [[nodiscard]] std::size_t available() const {
        std::lock_guard guard(lock_);
        return size_;
    }
    [[nodiscard]] std::uint32_t channels() const { return channels_; }

private:
    void copyIn(const float* frames, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = ((first_ + size_ + i) % capacity_) * channels_;
            std::copy_n(frames + i * channels_, channels_, samples_.data() + at);
        }
        size_ += count;
    }

    const std::uint32_t channels_;
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::vector<float> samples_;
    std::size_t first_ = 0;
    std::size_t size_ = 0;
};

}  // namespace orvanelle::platform::audio::pulse
