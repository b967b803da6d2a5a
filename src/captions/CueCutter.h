#pragma once

#include "captions/Cue.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// Cuts one transcript, as its deltas stream in, into cues: a cue ends at sentence-final
// punctuation, after a pause without a delta, or when it would grow past what two subtitle lines
// hold (cut at a word boundary, or between user-perceived characters in scripts without spaces).
// No text is lost: the cues' texts, joined, are the transcript with the whitespace at the cuts
// trimmed. Times are the callers' (milliseconds on the session's clock); a cue starts no earlier
// than the previous one ended.
class CueCutter {
public:
    struct Limits {
        std::chrono::milliseconds pause{1500};
        std::size_t maxCharacters = 84;
        // A cue is shown at least this long; the next one starts after it.
        std::chrono::milliseconds minimumDuration{1000};
    };

    explicit CueCutter(CueTrack track) : CueCutter(track, Limits{}) {}
    CueCutter(CueTrack track, Limits limits);

    // Adds a delta heard at `at`; gives the cues it closed, oldest first.
    [[nodiscard]] std::vector<Cue> append(std::string_view delta, std::chrono::milliseconds at);
    // Closes the open cue when no delta came for the pause by `now`.
    [[nodiscard]] std::vector<Cue> closeIfPaused(std::chrono::milliseconds now);
    // Closes the open cue whatever it holds (the session ended at `now`); no end lies past `now`
    // unless the cue started there.
    [[nodiscard]] std::vector<Cue> finish(std::chrono::milliseconds now);

    // The text of the cue still open, as a live caption shows it.
    [[nodiscard]] const std::string& openText() const { return open_; }
    [[nodiscard]] CueTrack track() const { return track_; }

private:
    enum class Pending { none, spacedSentenceEnd, unspacedSentenceEnd };

    // Closes the open text as one cue or, when it is too long, several.
    void close(std::chrono::milliseconds end, std::vector<Cue>& closed);
    // Moves whole cues off the front of an overlong open text, keeping the rest open from `at`.
    void cutOverlong(std::chrono::milliseconds at, std::vector<Cue>& closed);
    // Where a text of more than the limit is cut: after the last space within the limit, or at
    // the limit's character boundary when there is no space in its second half.
    [[nodiscard]] std::size_t cutPoint(const std::string& text) const;
    void emit(std::string text, std::chrono::milliseconds start, std::chrono::milliseconds end, std::vector<Cue>& closed);

    CueTrack track_;
    Limits limits_;
    std::string open_;
    std::chrono::milliseconds openStart_{0};
    std::chrono::milliseconds lastDeltaAt_{0};
    std::chrono::milliseconds pendingAt_{0};
    std::chrono::milliseconds previousEnd_{0};
    Pending pending_ = Pending::none;
    std::int64_t nextNumber_ = 1;
};

}  // namespace orvanelle
