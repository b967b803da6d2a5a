#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace orvanelle {

// Which transcript a cue belongs to: what was said, or its translation.
enum class CueTrack { source, translation };

// One caption: a piece of a transcript with its times on the session's clock (milliseconds since
// the session began listening). Source times follow the captured audio that was sent; translation
// times follow when the translated speech played.
struct Cue {
    CueTrack track = CueTrack::translation;
    // 1 for a track's first cue of the session, counting up.
    std::int64_t number = 1;
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    std::string text;

    friend bool operator==(const Cue&, const Cue&) = default;
};

}  // namespace orvanelle
