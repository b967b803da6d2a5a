/*
 * Turns the session status and input level into bar heights, opacities and texts. The status gates
 * the level: hasSignal() needs listening, and the bar formulas fall back to a resting look without
 * it. With a signal, the bars scale with animatedValue().
 */
#include "ui/views/AudioSignalMeter.h"

#include "ui/views/TranslationControl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvanelle {

bool AudioSignalMeter::isActive() const {
    return status == TranslationStatus::connecting || status == TranslationStatus::listening;
}

bool AudioSignalMeter::hasSignal() const {
    if (status != TranslationStatus::listening || std::isnan(level)) return false;
    return std::max(level, 0.0) >= audibleLevel;
}

double AudioSignalMeter::clampedLevel() const { return clampLevel(level); }

double AudioSignalMeter::shape(int index) const {
    // The centre follows the bar count, 10 of 21 or 12 of 25. With 21 bars, index 5 gives 1 - 5/10
    // = 0.5.
    const int center = centerIndex();
    return 1.0 - static_cast<double>(std::abs(index - center)) / static_cast<double>(center);
}

double AudioSignalMeter::barHeightFraction(int index) const {
    const double s = shape(index);
    // At rest the bars form a low, still arch from 0.08 at the ends to 0.18 at the centre.
    if (!hasSignal()) return 0.08 + 0.1 * s;
    const double accent = (index % 7 == 0 || index % 11 == 0) ? 0.16 : 0.0;
    const double v = animatedValue();
    // Index 7 at level 0.5 has shape 0.7 and an accent: 0.18 + 0.35 + 0.16 + 0.5 * 0.476 = 0.928.
    // The clamp stops louder bars at 0.96.
    return std::clamp(0.18 + 0.5 * s + accent + v * (0.28 + 0.28 * s), 0.14, 0.96);
}

double AudioSignalMeter::barOpacity(int index) const {
    if (!hasSignal()) return 0.18;
    // The fixed 10 matches centerIndex() because a signal implies listening, which uses 21 bars.
    const double nearCenter = 1.0 - static_cast<double>(std::abs(index - 10)) / 10.0;
    return std::clamp(0.44 + 0.38 * nearCenter + 0.24 * animatedValue(), 0.38, 1.0);
}

platform::LocalizedText AudioSignalMeter::signalText() const {
    switch (status) {
        case TranslationStatus::connecting: return {"status.connecting", "Connecting"};
        case TranslationStatus::listening:
            if (hasSignal()) return {"signal.live", "Live signal"};
            return {"signal.noneYet", "No signal yet"};
        case TranslationStatus::error: return {"status.error", "Error"};
        case TranslationStatus::ready: return {"status.idle", "Idle"};
    }
    return {};
}

platform::LocalizedText AudioSignalMeter::accessibilityValue() const {
    if (status != TranslationStatus::listening) return signalText();
    // Each bound belongs to the louder step: exactly 0.3 is medium and 0.6 is loud.
    const double value = clampedLevel();
    if (value < audibleLevel) return {"accessibility.level.silent", "Silent"};
    if (value < 0.3) return {"accessibility.level.quiet", "Quiet"};
    if (value < 0.6) return {"accessibility.level.medium", "Medium"};
    return {"accessibility.level.loud", "Loud"};
}

}  // namespace orvanelle
