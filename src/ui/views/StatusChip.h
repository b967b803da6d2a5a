#pragma once

#include "platform/LocalizedText.h"
#include "ui/views/OrvanelleColor.h"

#include <array>
#include <string>

namespace orvanelle {

// One of the four cards of the session panel: icon, upper-case title, one-line value.
struct StatusChip {
    std::string iconName;
    platform::LocalizedText title;
    platform::LocalizedText value;
    Rgb tint;
    friend bool operator==(const StatusChip&, const StatusChip&) = default;
};

// One entry of the compact strip that replaces the chips during and after a session.
struct CompactStatusItem {
    std::string iconName;
    platform::LocalizedText value;
    Rgb tint;
    friend bool operator==(const CompactStatusItem&, const CompactStatusItem&) = default;
};

struct CompactStatusStrip {
    platform::LocalizedText sourceValue;
    platform::LocalizedText sessionValue;
    platform::LocalizedText mixValue;
    Rgb sourceTint;
    Rgb sessionTint;

    // Source, session, mix.
    [[nodiscard]] std::array<CompactStatusItem, 3> items() const {
        return {CompactStatusItem{"speaker.wave.2.fill", sourceValue, sourceTint},
                CompactStatusItem{"waveform", sessionValue, sessionTint},
                CompactStatusItem{"slider.horizontal.3", mixValue, OrvanelleColor::signalBlueSoft}};
    }
};

}  // namespace orvanelle
