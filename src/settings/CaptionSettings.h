#pragma once

#include "platform/LocalizedText.h"
#include "platform/SettingsFile.h"

#include <optional>
#include <string_view>

namespace orvanelle {

// Which transcript the caption window shows.
enum class CaptionMode { translation, both, source };

// "translation", "both" or "source".
[[nodiscard]] std::string_view rawValue(CaptionMode mode);
// The mode whose raw value is `raw`, matched exactly; nothing for any other string.
[[nodiscard]] std::optional<CaptionMode> captionMode(std::string_view raw);
// "Translation only", "Original and translation", "Original only".
[[nodiscard]] platform::LocalizedText title(CaptionMode mode);

// Where the caption window was last left, in the desktop's pixels.
struct CaptionWindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const CaptionWindowGeometry&, const CaptionWindowGeometry&) = default;
};

// The captions' and the usage meter's settings.
struct CaptionSettings {
    static constexpr int defaultTextSize = 28;
    static constexpr int minimumTextSize = 14;
    static constexpr int maximumTextSize = 72;
    static constexpr int minimumWindowWidth = 200;
    static constexpr int minimumWindowHeight = 80;
    static constexpr int maximumSessionLimitMinutes = 24 * 60;

    bool keepTranscripts = false;
    // Points.
    int textSize = defaultTextSize;
    CaptionMode mode = CaptionMode::translation;
    std::optional<CaptionWindowGeometry> windowGeometry;
    // In the user's own currency, whatever it is; there is no built-in price.
    std::optional<double> pricePerMinute;
    std::optional<int> sessionLimitMinutes;

    friend bool operator==(const CaptionSettings&, const CaptionSettings&) = default;
};

// Keeps the caption settings in the settings file beside the translation settings, one key each:
// "keepTranscripts", "captionTextSize", "captionMode", "captionWindow" (an object of "x", "y",
// "width" and "height"), "pricePerMinute" and "sessionLimitMinutes". A value the checks below
// refuse reads as the default, or as none for the optional ones.
class CaptionSettingsStorage {
public:
    CaptionSettingsStorage() = delete;

    [[nodiscard]] static CaptionSettings read(const platform::SettingsFile& file);
    // All six keys in one write; an optional that holds nothing, or a value the checks refuse,
    // has its key removed. Whether the file was written.
    static bool save(platform::SettingsFile& file, const CaptionSettings& settings);

    // 14 to 72 points.
    [[nodiscard]] static bool isTextSize(int points);
    // At least 200 by 80, with the position and size within what X11 can hold (16 bits).
    [[nodiscard]] static bool isWindowGeometry(const CaptionWindowGeometry& geometry);
    // Zero or more, and finite.
    [[nodiscard]] static bool isPricePerMinute(double price);
    // 1 to 1440 minutes (a day).
    [[nodiscard]] static bool isSessionLimit(int minutes);
};

}  // namespace orvanelle
