#pragma once

#include "captions/Cue.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {

// Cuts one transcript, as its deltas stream in, into cues: a cue ends at sentence-final
// punctuation, after a pause without a delta, or when it would grow past what two subtitle lines
// hold (cut at a word boundary, or between user-perceived characters in scripts without spaces).
// No text is lost: the cues' texts, joined, are the transcript with the whitespace at the cuts
// trimmed.
class CueCutter {
public:
    struct Limits {
        std::chrono::milliseconds pause{1500};
        std::size_t maxCharacters = 84;
        // A cue is shown at least this long, unless the next one starts sooner.
        std::chrono::milliseconds minimumDuration{1000};
    };

    explicit CueCutter(CueTrack track) : CueCutter(track, Limits{}) {}
    CueCutter(CueTrack track, Limits limits);

    // Adds a delta heard at `at` on the session's clock; gives the cues it closed, oldest first.
    [[nodiscard]] std::vector<Cue> append(std::string_view delta, std::chrono::milliseconds at);
    // Closes the open cue when no delta came for the pause by `now`.
    [[nodiscard]] std::optional<Cue> closeIfPaused(std::chrono::milliseconds now);
    // Closes the open cue whatever it holds (the session ended at `now`).
    [[nodiscard]] std::optional<Cue> finish(std::chrono::milliseconds now);

    // The text of the cue still open, as the overlay shows it.
    [[nodiscard]] const std::string& openText() const { return open_; }
    [[nodiscard]] CueTrack track() const { return track_; }

private:
    CueTrack track_;
    Limits limits_;
    std::string open_;
};

}  // namespace orvanelle
