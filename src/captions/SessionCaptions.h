#pragma once

#include "captions/Cue.h"
#include "captions/CueCutter.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// A session's two transcripts cut into cues on one clock, which starts when the session begins
// listening. A source delta is timed by the captured audio sent so far (the second of audio the
// service had heard when it wrote it); a translation delta by when the translated speech received
// with it starts to play: now, or after the speech already queued for playback. Also counts the
// seconds of audio sent and received.
class SessionCaptions {
public:
    using Clock = std::chrono::steady_clock;

    // 24 kHz mono PCM16, both ways.
    static constexpr std::int64_t bytesPerSecond = 48'000;

    explicit SessionCaptions(Clock::time_point listeningSince, CueCutter::Limits limits = {});

    void inputAudioSent(std::int64_t byteCount);
    void outputAudioReceived(std::int64_t byteCount, Clock::time_point now);

    [[nodiscard]] std::vector<Cue> sourceDelta(std::string_view text, Clock::time_point now);
    [[nodiscard]] std::vector<Cue> translationDelta(std::string_view text, Clock::time_point now);
    // Cues that closed by a pause by `now`.
    [[nodiscard]] std::vector<Cue> tick(Clock::time_point now);
    // Closes both transcripts: the session ended.
    [[nodiscard]] std::vector<Cue> finish(Clock::time_point now);

    [[nodiscard]] const std::string& openText(CueTrack track) const;
    [[nodiscard]] double sentSeconds() const;
    [[nodiscard]] double receivedSeconds() const;
    // Milliseconds on the session's clock.
    [[nodiscard]] std::chrono::milliseconds sessionTime(Clock::time_point now) const;

private:
    Clock::time_point listeningSince_;
    CueCutter source_;
    CueCutter translation_;
    std::int64_t sentBytes_ = 0;
    std::int64_t receivedBytes_ = 0;
    std::chrono::milliseconds playbackEnd_{0};
    std::chrono::milliseconds lastSpeechStart_{0};
};

}  // namespace orvanelle
