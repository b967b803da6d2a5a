#include "audio/PcmPlaybackChannel.h"

#include "model/PcmAudioChunk.h"

#include <algorithm>

namespace orvanelle {

using platform::audio::AudioFormat;
using platform::audio::AudioPCMBuffer;

namespace {
constexpr double silentGain = 0.001;
}

AudioFormat playbackFormat() { return AudioFormat{pcm16::sampleRate, 1}; }

std::optional<AudioPCMBuffer> makePlaybackBuffer(const Bytes& pcm16) {
    if (pcm16.size() < 2) return std::nullopt;
    const std::size_t frames = pcm16::sampleCount(pcm16);
    AudioPCMBuffer buffer{playbackFormat(), static_cast<std::uint32_t>(frames), {std::vector<float>(frames)}};
    auto& samples = buffer.channels.front();
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = std::clamp(static_cast<float>(pcm16::sample(pcm16, i)) / 32768.0F, -1.0F, 1.0F);
    }
    return buffer;
}

std::size_t keepNewestFrames(Bytes& pcm16, std::size_t limitFrames) {
    const std::size_t frames = pcm16::sampleCount(pcm16);
    if (frames <= limitFrames) return 0;
    const std::size_t dropped = frames - limitFrames;
    pcm16.erase(pcm16.begin(), pcm16.begin() + static_cast<std::ptrdiff_t>(dropped * 2));
    return dropped;
}

void schedule(platform::audio::AudioPlayerNode& player, AudioPCMBuffer buffer) {
    player.scheduleBuffer(std::move(buffer));
    if (!player.isPlaying()) player.play();
}

void PcmPlaybackChannel::play(const Bytes& pcm16) {
    std::shared_ptr<platform::audio::AudioPlayerNode> player;
    {
        std::lock_guard guard(lock_);
        if (gain_ <= silentGain) return;
        player = player_;
    }
    if (pcm16.empty() || !player) return;
    if (auto buffer = makePlaybackBuffer(pcm16)) schedule(*player, std::move(*buffer));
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
