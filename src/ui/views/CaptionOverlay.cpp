/*
 * Works out what the captions window shows and where it opens. The mode decides the source text's
 * size, and its stored name converts both ways through storageName() and modeNamed(). trackText()
 * joins the newest lines of one track, while placement() fits a remembered window to the desktop
 * or computes a default position. The functions keep no state between calls.
 */
#include "ui/views/CaptionOverlay.h"

#include <algorithm>

namespace orvanelle {

int CaptionOverlay::clampedTextSize(int size) { return std::clamp(size, minimumTextSize, maximumTextSize); }

CaptionOverlayMode CaptionOverlay::nextMode(CaptionOverlayMode mode) {
    switch (mode) {
        case CaptionOverlayMode::translation: return CaptionOverlayMode::both;
        case CaptionOverlayMode::both: return CaptionOverlayMode::source;
        case CaptionOverlayMode::source: return CaptionOverlayMode::translation;
    }
    return CaptionOverlayMode::translation;
}

std::string_view CaptionOverlay::storageName(CaptionOverlayMode mode) {
    switch (mode) {
        case CaptionOverlayMode::translation: return "translation";
        case CaptionOverlayMode::both: return "both";
        case CaptionOverlayMode::source: return "source";
    }
    return "translation";
}

// Searches by storageName(), so the two directions cannot drift apart. The match is exact, and an
// unknown or empty name gives nullopt.
std::optional<CaptionOverlayMode> CaptionOverlay::modeNamed(std::string_view name) {
    for (const auto mode : modes) {
        if (storageName(mode) == name) return mode;
    }
    return std::nullopt;
}

int CaptionOverlay::sourceTextSize() const {
    const int size = translationTextSize();
    if (mode != CaptionOverlayMode::both) return size;
    // Three fifths of the translation size, with + 2 rounding to nearest: 28 gives 86 / 5 = 17.
    // Small sizes stop at the minimum, so 20 gives 14 rather than 12.
    return std::max(minimumTextSize, (size * 3 + 2) / 5);
}

std::string CaptionOverlay::trackText(const std::vector<Cue>& cues, CueTrack track, const std::string& openText) {
    // Text still being spoken takes one of the two lines, leaving room for one closed cue.
    const std::size_t wanted = openText.empty() ? 2 : 1;
    std::vector<const std::string*> newest;
    // Walks back from the end and stops once enough cues of this track are found, so a long
    // session is not scanned in full when recent ones match.
    for (auto cue = cues.rbegin(); cue != cues.rend() && newest.size() < wanted; ++cue) {
        if (cue->track == track) newest.push_back(&cue->text);
    }
    std::string text;
    // The cues were collected newest first; reversing them puts the oldest on top.
    for (auto line = newest.rbegin(); line != newest.rend(); ++line) {
        if (!text.empty()) text += '\n';
        text += **line;
    }
    if (!openText.empty()) {
        if (!text.empty()) text += '\n';
        text += openText;
    }
    return text;
}

platform::LocalizedText CaptionOverlay::modeTitle(CaptionOverlayMode mode) {
    switch (mode) {
        case CaptionOverlayMode::translation: return {"captions.overlayMode.translation", "Translation"};
        case CaptionOverlayMode::both: return {"captions.overlayMode.both", "Both"};
        case CaptionOverlayMode::source: return {"captions.overlayMode.source", "Original"};
    }
    return {"captions.overlayMode.translation", "Translation"};
}

namespace {

// Moves `position` so that `length` from it lies within [start, start + span); a window wider than
// the span keeps its start edge on it.
int within(int position, int length, int start, int span) {
    // With start 0 and span 1920, a 760 wide window at 1800 moves to 1160. The outer max comes
    // last so that an oversized window keeps its start edge visible.
    return std::max(start, std::min(position, start + span - length));
}

}  // namespace

CaptionOverlayGeometry CaptionOverlay::placement(const std::optional<CaptionOverlayGeometry>& remembered,
                                                 const CaptionOverlayGeometry& screen,
                                                 const CaptionOverlayGeometry& desktop) {
    if (remembered) {
        CaptionOverlayGeometry placed = *remembered;
        placed.width = std::max(placed.width, minimumWidth);
        placed.height = std::max(placed.height, minimumHeight);
        // An empty desktop size gives nothing to fit into, so only the minimum size is applied and
        // the position stays.
        if (desktop.width > 0 && desktop.height > 0) {
            // Size is limited before position, because within() needs the final width. The minimum
            // wins even over a narrower desktop.
            placed.width = std::min(placed.width, std::max(desktop.width, minimumWidth));
            placed.height = std::min(placed.height, std::max(desktop.height, minimumHeight));
            placed.x = within(placed.x, placed.width, desktop.x, desktop.width);
            placed.y = within(placed.y, placed.height, desktop.y, desktop.height);
        }
        return placed;
    }
    CaptionOverlayGeometry placed{0, 0, defaultWidth, defaultHeight};
    // Leaves 24 on each side where the minimum allows: a screen 800 wide gives 752.
    if (screen.width > 0) placed.width = std::max(minimumWidth, std::min(defaultWidth, screen.width - 2 * 24));
    placed.x = screen.x + (screen.width - placed.width) / 2;
    // On a 1080 high screen this is 1080 - 180 - 72 = 828 below its top; a screen too short for
    // the margin puts the window at the top edge.
    placed.y = screen.y + std::max(0, screen.height - placed.height - defaultBottomMargin);
    return placed;
}

}  // namespace orvanelle
