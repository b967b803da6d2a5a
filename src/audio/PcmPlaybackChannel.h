#pragma once

#include "platform/audio/AudioEngine.h"
#include "model/Bytes.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanelle {

// Translated speech and the re-played original play as float mono at 24 kHz.
[[nodiscard]] platform::audio::AudioFormat playbackFormat();

// One float sample per PCM16 sample, divided by 32768; nothing for fewer than 2 bytes.
[[nodiscard]] std::optional<platform::audio::AudioPCMBuffer> makePlaybackBuffer(const Bytes& pcm16);

// The most translated speech allowed to wait for playback, 10 s at 24 kHz: past it the oldest is
// dropped, so speech catches up instead of lagging ever further behind.
inline constexpr std::size_t translatedBacklogFrames = 240'000;

// The most of the re-played original allowed to wait, 500 ms: it is made on our clock and played on
// the sink's, and the difference would otherwise pile up as delay.
inline constexpr std::size_t replayBacklogFrames = 12'000;

// Keeps only the newest `limitFrames` samples of PCM16 `pcm16`; how many samples were dropped.
std::size_t keepNewestFrames(Bytes& pcm16, std::size_t limitFrames);

// Queues `buffer` on the node behind what is scheduled and starts the node if it is idle.
void schedule(platform::audio::AudioPlayerNode& player, platform::audio::AudioPCMBuffer buffer);

// Re-plays captured audio on the original player node while its gain is above 0.001. Its gain
// only switches the re-play on and off; the node's volume attenuates.
class PcmPlaybackChannel {
public:
    PcmPlaybackChannel(std::shared_ptr<platform::audio::AudioPlayerNode> player, double gain)
        : player_(std::move(player)), gain_(gain) {}

    // Called with each captured chunk, on the capture processing thread.
    void play(const Bytes& pcm16);

    void setGain(double gain);
    [[nodiscard]] double gain() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::audio::AudioPlayerNode> player_;
    double gain_;
};

}  // namespace orvanelle
