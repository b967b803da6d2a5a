/*
 * Times transcript text and passes it to one CueCutter per track. Source text is placed by the
 * bytes of audio sent so far, translated text by the session clock and the playback queue that
 * outputAudioReceived keeps up to date. Audio therefore has to be reported before the text that
 * belongs to it.
 */
#include "captions/SessionCaptions.h"

#include <algorithm>

namespace orvanelle {

using std::chrono::milliseconds;

namespace {

// Multiplies before dividing to keep the milliseconds: 1200 bytes are 25 ms. The remainder is
// dropped.
milliseconds durationOf(std::int64_t byteCount) {
    return milliseconds{byteCount * 1000 / SessionCaptions::bytesPerSecond};
}

// Puts the second list after the first without sorting, so source cues come before translation
// cues whatever their times.
std::vector<Cue> joined(std::vector<Cue> first, std::vector<Cue> second) {
    first.insert(first.end(), std::make_move_iterator(second.begin()), std::make_move_iterator(second.end()));
    return first;
}

}  // namespace

SessionCaptions::SessionCaptions(Clock::time_point listeningSince, CueCutter::Limits limits)
    : listeningSince_(listeningSince), source_(CueTrack::source, limits), translation_(CueTrack::translation, limits) {}

void SessionCaptions::inputAudioSent(std::int64_t byteCount) { sentBytes_ += std::max<std::int64_t>(byteCount, 0); }

void SessionCaptions::outputAudioReceived(std::int64_t byteCount, Clock::time_point now) {
    byteCount = std::max<std::int64_t>(byteCount, 0);
    receivedBytes_ += byteCount;
    // Speech that arrives while earlier speech is playing waits its turn. With playbackEnd_ at
    // 5000 ms, 48,000 bytes arriving at 4200 start at 5000 and end at 6000; arriving at 7000, they
    // start at once.
    const auto start = std::max(sessionTime(now), playbackEnd_);
    lastSpeechStart_ = start;
    playbackEnd_ = start + durationOf(byteCount);
}

std::vector<Cue> SessionCaptions::sourceDelta(std::string_view text, Clock::time_point) {
    return source_.append(text, durationOf(sentBytes_));
}

std::vector<Cue> SessionCaptions::translationDelta(std::string_view text, Clock::time_point now) {
    return translation_.append(text, std::max(sessionTime(now), lastSpeechStart_));
}

std::vector<Cue> SessionCaptions::tick(Clock::time_point now) {
    // The source pause is measured in audio sent, so that clock stands still while nothing is
    // sent.
    return joined(source_.closeIfPaused(durationOf(sentBytes_)), translation_.closeIfPaused(sessionTime(now)));
}

std::vector<Cue> SessionCaptions::finish(Clock::time_point now) {
    // Speech may still be queued at the end, so the translation closes no earlier than its
    // playback does.
    return joined(source_.finish(durationOf(sentBytes_)), translation_.finish(std::max(sessionTime(now), playbackEnd_)));
}

const std::string& SessionCaptions::openText(CueTrack track) const {
    return track == CueTrack::source ? source_.openText() : translation_.openText();
}

double SessionCaptions::sentSeconds() const { return static_cast<double>(sentBytes_) / bytesPerSecond; }

double SessionCaptions::receivedSeconds() const { return static_cast<double>(receivedBytes_) / bytesPerSecond; }

milliseconds SessionCaptions::sessionTime(Clock::time_point now) const {
    return std::max(std::chrono::duration_cast<milliseconds>(now - listeningSince_), milliseconds{0});
}

}  // namespace orvanelle
