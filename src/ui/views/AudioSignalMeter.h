#pragma once

#include "platform/LocalizedText.h"
#include "model/TranslationStatus.h"
#include "ui/views/OrvanelleColor.h"

namespace orvanelle {

// The bar meter of the captured signal under the start/stop control.
struct AudioSignalMeter {
    AudioSignalMeter(double levelValue, TranslationStatus statusValue) : level(levelValue), status(statusValue) {}

    double level;
    TranslationStatus status;

    static constexpr double audibleLevel = 0.08;
    static constexpr double levelAnimationSeconds = 0.09;

    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool hasSignal() const;
    // The level limited to 0 to 1.
    [[nodiscard]] double clampedLevel() const;
    // What the bars and the level bar show: the clamped level while active, 0 when idle.
    [[nodiscard]] double animatedValue() const { return isActive() ? clampedLevel() : 0.0; }

    [[nodiscard]] bool showsHeader() const { return !isActive(); }
    [[nodiscard]] double barAreaHeight() const { return isActive() ? 24 : 44; }
    [[nodiscard]] double levelBarHeight() const { return isActive() ? 5 : 10; }
    [[nodiscard]] int barCount() const { return isActive() ? 21 : 25; }
    [[nodiscard]] int centerIndex() const { return isActive() ? 10 : 12; }
    // 1 at the centre bar, falling to 0 at both ends.
    [[nodiscard]] double shape(int index) const;
    [[nodiscard]] double barHeightFraction(int index) const;
    [[nodiscard]] double barOpacity(int index) const;
    // A cream-to-blue gradient with a signal, plain `ring` without.
    [[nodiscard]] bool barFillIsGradient() const { return hasSignal(); }
    // The share of the track the level bar fills.
    [[nodiscard]] double levelFillFraction() const { return animatedValue(); }

    [[nodiscard]] platform::LocalizedText headerTitle() const { return {"signal.input", "Input signal"}; }
    [[nodiscard]] platform::LocalizedText signalText() const;
    [[nodiscard]] Rgb signalTint() const { return hasSignal() ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted; }
    [[nodiscard]] platform::LocalizedText accessibilityLabel() const {
        return {"accessibility.audioInputSignal", "Audio input signal"};
    }
    // The level in words for screen readers, in four steps so that it changes far less often than
    // the bars.
    [[nodiscard]] platform::LocalizedText accessibilityValue() const;
};

}  // namespace orvanelle
