#pragma once

#include "platform/LocalizedText.h"
#include "ui/views/OrvanelleColor.h"
#include "ui/views/VolumeGlow.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvanelle {

// Limits a level to 0 to 1; a level that is not a number counts as silence.
[[nodiscard]] inline double clampLevel(double level) {
    if (std::isnan(level)) return 0.0;
    return std::clamp(level, 0.0, 1.0);
}

// The large circular start/stop button.
struct TranslationControl {
    TranslationControl(bool isTranslatingValue, double signalLevelValue)
        : isTranslating(isTranslatingValue), signalLevel(signalLevelValue) {}

    bool isTranslating;
    double signalLevel;

    static constexpr double levelAnimationSeconds = 0.12;

    // The level the glow shows: the clamped signal while translating, otherwise 0.
    [[nodiscard]] double shownLevel() const { return isTranslating ? clampLevel(signalLevel) : 0.0; }
    [[nodiscard]] VolumeGlow glow() const { return VolumeGlow(shownLevel()); }
    [[nodiscard]] std::string iconName() const { return isTranslating ? "stop.fill" : "waveform"; }
    [[nodiscard]] double iconSize() const { return isTranslating ? 17 : 24; }
    [[nodiscard]] Rgb iconTint() const { return isTranslating ? OrvanelleColor::cream : OrvanelleColor::signalBlueSoft; }
    [[nodiscard]] double discOpacity() const { return isTranslating ? 0.48 : 1.0; }
    [[nodiscard]] double ringOpacity() const { return isTranslating ? 0.58 : 1.0; }
    [[nodiscard]] platform::LocalizedText controlTitle() const;
    [[nodiscard]] platform::LocalizedText accessibilityLabel() const;
    [[nodiscard]] platform::LocalizedText accessibilitySignalValue() const;
    [[nodiscard]] static platform::LocalizedText toolTip() {
        return {"tooltip.startStop", "Start or stop translation (Ctrl+Return or Space)"};
    }
};

}  // namespace orvanelle
