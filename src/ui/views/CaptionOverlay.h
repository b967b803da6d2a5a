#pragma once

#include "captions/Cue.h"
#include "platform/LocalizedText.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanelle {

// What the captions window shows: the translation, both transcripts, or the original alone.
enum class CaptionOverlayMode { translation, both, source };

// A window's place and size on the desktop, in device-independent pixels.
struct CaptionOverlayGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const CaptionOverlayGeometry&, const CaptionOverlayGeometry&) = default;
};

// The captions window's decisions: which lines of which transcript, at what size, its controls'
// texts, and where the window opens.
struct CaptionOverlay {
    CaptionOverlayMode mode = CaptionOverlayMode::translation;
    int textSize = 28;

    static constexpr int minimumTextSize = 14;
    static constexpr int maximumTextSize = 72;
    static constexpr int defaultTextSize = 28;
    static constexpr int textSizeStep = 4;
    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 96;
    static constexpr int defaultWidth = 760;
    static constexpr int defaultHeight = 180;
    // Clear of a panel or dock along the bottom of the screen.
    static constexpr int defaultBottomMargin = 72;
    static constexpr double panelOpacity = 0.74;
    static constexpr double panelRadius = 16;
    // A move or resize is saved once the window has kept still this long.
    static constexpr int geometrySaveDelayMs = 400;
    // The step of the arrow keys on the move area and the resize grip.
    static constexpr int keyboardStep = 16;

    static constexpr std::array<CaptionOverlayMode, 3> modes{CaptionOverlayMode::translation, CaptionOverlayMode::both,
                                                             CaptionOverlayMode::source};

    [[nodiscard]] static int clampedTextSize(int size);
    // The mode the switch goes to next: translation, both, original, and round again.
    [[nodiscard]] static CaptionOverlayMode nextMode(CaptionOverlayMode mode);
    // The stored names: "translation", "both", "source".
    [[nodiscard]] static std::string_view storageName(CaptionOverlayMode mode);
    [[nodiscard]] static std::optional<CaptionOverlayMode> modeNamed(std::string_view name);

    [[nodiscard]] bool showsTranslation() const { return mode != CaptionOverlayMode::source; }
    [[nodiscard]] bool showsSource() const { return mode != CaptionOverlayMode::translation; }
    [[nodiscard]] int translationTextSize() const { return clampedTextSize(textSize); }
    // Beside the translation the original is the smaller line above it; alone it takes the full size.
    [[nodiscard]] int sourceTextSize() const;
    // The placeholder is a muted hint, smaller than captions.
    [[nodiscard]] int placeholderTextSize() const { return std::max(minimumTextSize, translationTextSize() / 2); }
    [[nodiscard]] bool canShrink() const { return textSize > minimumTextSize; }
    [[nodiscard]] bool canGrow() const { return textSize < maximumTextSize; }

    // A transcript's newest captions, one a line: the last closed cue and the one still being
    // spoken, or the last two closed cues while nothing is being spoken.
    [[nodiscard]] static std::string trackText(const std::vector<Cue>& cues, CueTrack track, const std::string& openText);

    [[nodiscard]] static platform::LocalizedText title() { return {"captions.title", "Captions"}; }
    [[nodiscard]] static platform::LocalizedText modeTitle(CaptionOverlayMode mode);
    // The switch's name for a screen reader, with the title of what it shows now.
    [[nodiscard]] static platform::LocalizedText modeSwitchLabel(std::string shownModeTitle) {
        return {"captions.modeSwitch", "Caption mode: %@", {std::move(shownModeTitle)}};
    }
    [[nodiscard]] static platform::LocalizedText modeSwitchHint() {
        return {"captions.modeHint", "Switch between the translation, both transcripts and the original."};
    }
    [[nodiscard]] static platform::LocalizedText placeholder() {
        return {"captions.placeholder", "Captions appear here while translating."};
    }
    [[nodiscard]] static platform::LocalizedText smallerLabel() { return {"captions.smaller", "Smaller text"}; }
    [[nodiscard]] static platform::LocalizedText largerLabel() { return {"captions.larger", "Larger text"}; }
    [[nodiscard]] static platform::LocalizedText closeLabel() { return {"captions.close", "Close captions"}; }
    [[nodiscard]] static platform::LocalizedText closeToolTip() {
        return {"tooltip.closeCaptions", "Close captions (Escape)"};
    }
    [[nodiscard]] static platform::LocalizedText moveHint() {
        return {"captions.moveHint", "Drag, or use the arrow keys, to move the captions."};
    }
    [[nodiscard]] static platform::LocalizedText resizeLabel() { return {"captions.resize", "Resize captions"}; }
    [[nodiscard]] static platform::LocalizedText resizeHint() {
        return {"captions.resizeHint", "Drag, or use the arrow keys, to resize the captions."};
    }
    // The main window's control that shows and hides this window.
    [[nodiscard]] static platform::LocalizedText toggleToolTip() {
        return {"tooltip.captions", "Show or hide the captions window (Ctrl+Shift+O)"};
    }
    static constexpr const char* toggleIconName = "captions.bubble";
    static constexpr const char* smallerIconName = "minus";
    static constexpr const char* largerIconName = "plus";
    static constexpr const char* closeIconName = "xmark";
    static constexpr const char* resizeIconName = "grip.diagonal";

    // Where the window opens: where it was, no smaller than the minimum and moved wholly onto
    // `desktop` (screens change between runs); otherwise centred near the bottom of `screen`.
    [[nodiscard]] static CaptionOverlayGeometry placement(const std::optional<CaptionOverlayGeometry>& remembered,
                                                          const CaptionOverlayGeometry& screen,
                                                          const CaptionOverlayGeometry& desktop);
};

}  // namespace orvanelle
