#pragma once

#include "platform/LocalizedText.h"
#include "ui/OrvanelleColor.h"

#include <array>
#include <string>

namespace orvanelle {

// One of the four cards of the session panel: icon, upper-case title, one-line value.
struct MacStatusChip {
    std::string iconName;
    platform::LocalizedText title;
    platform::LocalizedText value;
    Rgb tint;
    friend bool operator==(const MacStatusChip&, const MacStatusChip&) = default;
};

// One entry of the compact strip that replaces the chips during and after a session.
struct MacCompactStatusItem {
    std::string iconName;
    platform::LocalizedText value;
    Rgb tint;
    friend bool operator==(const MacCompactStatusItem&, const MacCompactStatusItem&) = default;
};

struct MacCompactStatusStrip {
    platform::LocalizedText sourceValue;
    platform::LocalizedText sessionValue;
    platform::LocalizedText mixValue;
    Rgb sourceTint;
    Rgb sessionTint;

    // Source, session, mix.
    [[nodiscard]] std::array<MacCompactStatusItem, 3> items() const {
        return {MacCompactStatusItem{"speaker.wave.2.fill", sourceValue, sourceTint},
                MacCompactStatusItem{"waveform", sessionValue, sessionTint},
                MacCompactStatusItem{"slider.horizontal.3", mixValue, OrvanelleColor::signalBlueSoft}};
    }
};

}  // namespace orvanelle
