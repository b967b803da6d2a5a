#pragma once

#include "model/Bytes.h"
#include "platform/audio/SoundServer.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanelle {

// Translated speech and the re-played original play as float mono at 24 kHz.
[[nodiscard]] platform::audio::FrameFormat playbackFormat();

// One float sample per PCM16 sample, divided by 32768; empty for fewer than 2 bytes.
[[nodiscard]] std::vector<float> playbackFrames(const Bytes& pcm16);

// The most translated speech allowed to wait for playback, 10 s at 24 kHz: past it the oldest is
// dropped, so speech catches up instead of lagging ever further behind.
inline constexpr std::size_t translatedBacklogFrames = 240'000;

// The most of the re-played original allowed to wait, 500 ms: it is made on our clock and played on
// the sink's, and the difference would otherwise pile up as delay.
inline constexpr std::size_t replayBacklogFrames = 12'000;

// Keeps only the newest `limitFrames` samples of PCM16 `pcm16`; how many samples were dropped.
std::size_t keepNewestFrames(Bytes& pcm16, std::size_t limitFrames);

// Re-plays captured audio on the original's playback while its gain is above 0.001. Its gain
// only switches the re-play on and off; the playback's own gain attenuates.
class PcmPlaybackChannel {
public:
    PcmPlaybackChannel(std::shared_ptr<platform::audio::Playback> playback, double gain)
        : playback_(std::move(playback)), gain_(gain) {}

    // Called with each captured chunk, on the capture processing thread.
    void play(const Bytes& pcm16);

    void setGain(double gain);
    [[nodiscard]] double gain() const;

private:
    mutable std::mutex lock_;
    std::shared_ptr<platform::audio::Playback> playback_;
    double gain_;
};

}  // namespace orvanelle
