/*
 * Converts PCM16 bytes to float samples, trims a backlog from its old end, and passes captured
 * chunks to a playback while the gain allows it. The lock covers the gain and the pointer, not the
 * conversion or the enqueue, so setGain() does not wait for a chunk.
 */
#include "audio/PcmPlaybackChannel.h"

#include "model/PcmAudioChunk.h"

#include <algorithm>

namespace orvanelle {

namespace {
constexpr double silentGain = 0.001;
}

platform::audio::FrameFormat playbackFormat() { return {pcm16::sampleRate, 1}; }

std::vector<float> playbackFrames(const Bytes& pcm16) {
    const std::size_t frames = pcm16::sampleCount(pcm16);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // -32768 becomes -1.0 and 16384 becomes 0.5.
        samples[i] = std::clamp(static_cast<float>(pcm16::sample(pcm16, i)) / 32768.0F, -1.0F, 1.0F);
    }
    return samples;
}

std::size_t keepNewestFrames(Bytes& pcm16, std::size_t limitFrames) {
    const std::size_t frames = pcm16::sampleCount(pcm16);
    if (frames <= limitFrames) return 0;
    const std::size_t dropped = frames - limitFrames;
    // Two bytes per sample: 300,000 samples against a limit of 240,000 lose the first 60,000,
    // which is 120,000 bytes.
    pcm16.erase(pcm16.begin(), pcm16.begin() + static_cast<std::ptrdiff_t>(dropped * 2));
    return dropped;
}

void PcmPlaybackChannel::play(const Bytes& pcm16) {
    std::shared_ptr<platform::audio::Playback> playback;
    {
        std::lock_guard guard(lock_);
        if (gain_ <= silentGain) return;
        playback = playback_;
    }
    if (!playback) return;
    const auto frames = playbackFrames(pcm16);
    if (!frames.empty()) playback->enqueue(frames);
}

void PcmPlaybackChannel::setGain(double gain) {
    std::lock_guard guard(lock_);
    gain_ = gain;
}

double PcmPlaybackChannel::gain() const {
    std::lock_guard guard(lock_);
    return gain_;
}

}  // namespace orvanelle
