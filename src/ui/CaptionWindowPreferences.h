#pragma once

#include "ui/views/CaptionOverlay.h"

#include <optional>

namespace orvanelle::ui {

// What the captions window keeps between runs.
struct CaptionOverlayPreferences {
    CaptionOverlayMode mode = CaptionOverlayMode::translation;
    int textSize = CaptionOverlay::defaultTextSize;
    // Nothing until the window was first moved, resized or closed.
    std::optional<CaptionOverlayGeometry> geometry;

    friend bool operator==(const CaptionOverlayPreferences&, const CaptionOverlayPreferences&) = default;
};

// Where the captions window's preferences are kept. Both calls run on the main thread.
class CaptionWindowPreferences {
public:
    virtual ~CaptionWindowPreferences() = default;
    [[nodiscard]] virtual CaptionOverlayPreferences load() = 0;
    virtual void save(const CaptionOverlayPreferences& preferences) = 0;
};

}  // namespace orvanelle::ui
