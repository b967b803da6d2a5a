/*
 * Formats durations as clock text and decides whether the usage lines appear.
 */
#include "ui/views/UsagePanel.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace orvanelle {

// Fractions are cut off, not rounded: 3725.9 becomes 3725 and prints "1:02:05", while 59.9 prints
// "0:59".
std::string UsagePanel::clockText(double seconds) {
    // Converting NaN or infinity to an integer is undefined, so these and negative values become 0
    // before the cast.
    const auto whole = std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds) : std::int64_t{0};
    const auto hours = whole / 3600;
    const auto minutes = whole / 60 % 60;
    const auto rest = whole % 60;
    char text[48];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(hours), static_cast<long long>(minutes),
                      static_cast<long long>(rest));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    }
    return text;
}

// Outside a session, 0.9 seconds each way still hides both lines.
bool UsagePanel::showsSession() const { return isTranslating || sentSeconds >= 1 || receivedSeconds >= 1; }

std::vector<platform::LocalizedText> UsagePanel::lines() const {
    std::vector<platform::LocalizedText> shown;
    if (showsSession()) {
        shown.push_back(sessionLine());
        shown.push_back(monthLine());
    }
    return shown;
}

}  // namespace orvanelle
