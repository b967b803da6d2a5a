#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

namespace orvanelle::platform::audio::pulse {

// Interleaved frames waiting to be played, at most `limitFrames` of them: past the limit the oldest
// are dropped and counted, never waited for. Not locked: its owner guards it.
class PulseAudioPlaybackQueue {
public:
    PulseAudioPlaybackQueue(std::uint32_t channels, std::size_t limitFrames)
        : channels_(channels == 0 ? 1 : channels), limitSamples_(limitFrames * channels_) {}

    // Appends the whole frames of `samples` (a partial frame at the end is left out).
    void push(std::span<const float> samples) {
        const std::size_t count = samples.size() / channels_ * channels_;
        // Only the newest part of a piece longer than the whole queue could ever be played.
        const std::size_t skipped = count > limitSamples_ ? count - limitSamples_ : 0;
        dropped_ += skipped;
        queued_.insert(queued_.end(), samples.begin() + static_cast<std::ptrdiff_t>(skipped),
                       samples.begin() + static_cast<std::ptrdiff_t>(count));
        if (queued_.size() > limitSamples_) {
            const std::size_t excess = queued_.size() - limitSamples_;
            queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(excess));
            dropped_ += excess;
        }
    }

    // Moves at most `capacity` samples' worth of whole frames into `out`, times `gain`; answers how many samples.
    std::size_t take(float* out, std::size_t capacity, float gain) {
        const std::size_t count = std::min(capacity / channels_ * channels_, queued_.size());
        std::transform(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count), out,
                       [gain](float sample) { return sample * gain; });
        return count;
    }
    // Forgets the first `samples` samples, once they were written.
    void consume(std::size_t samples) {
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(std::min(samples, queued_.size())));
    }

    void clear() { queued_.clear(); }
    [[nodiscard]] bool empty() const { return queued_.empty(); }
    [[nodiscard]] std::size_t queuedFrames() const { return queued_.size() / channels_; }
    [[nodiscard]] std::size_t droppedFrames() const { return dropped_ / channels_; }

private:
    const std::uint32_t channels_;
    const std::size_t limitSamples_;
    std::deque<float> queued_;
    std::size_t dropped_ = 0;
};

}  // namespace orvanelle::platform::audio::pulse
