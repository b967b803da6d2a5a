#include "captions/CueCutter.h"

namespace orvanelle {

CueCutter::CueCutter(CueTrack track, Limits limits) : track_(track), limits_(limits) {}

std::vector<Cue> CueCutter::append(std::string_view delta, std::chrono::milliseconds) {
    open_ += delta;
    return {};
}

std::optional<Cue> CueCutter::closeIfPaused(std::chrono::milliseconds) { return std::nullopt; }

std::optional<Cue> CueCutter::finish(std::chrono::milliseconds) { return std::nullopt; }

}  // namespace orvanelle
