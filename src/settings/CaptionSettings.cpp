/*
 * Loads caption settings from a settings file and saves them back, with one set of range checks
 * serving both directions. Reading starts from the defaults and judges each key separately, so a
 * damaged value costs only its own setting. Saving sorts the settings into keys to write and keys
 * to remove, then hands both lists to the file in a single call. The caption mode travels as a
 * fixed string, separate from the localized title shown for it.
 */
#include "settings/CaptionSettings.h"

#include <boost/json/object.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle {

namespace {

// These names are the stored format: after renaming one, `read` no longer finds values saved under
// the old name.
constexpr std::string_view kKeepTranscriptsKey = "keepTranscripts";
constexpr std::string_view kTextSizeKey = "captionTextSize";
constexpr std::string_view kModeKey = "captionMode";
constexpr std::string_view kWindowKey = "captionWindow";
constexpr std::string_view kPricePerMinuteKey = "pricePerMinute";
constexpr std::string_view kSessionLimitKey = "sessionLimitMinutes";

// X11 keeps window positions and sizes in 16 bits; anything beyond is a damaged file.
constexpr std::int64_t kLargestCoordinate = std::numeric_limits<std::int16_t>::max();

// `captionMode` searches this list, so a mode left out here could be saved but would read back as
// `translation`.
constexpr CaptionMode kModes[] = {CaptionMode::translation, CaptionMode::both, CaptionMode::source};

// A whole JSON number that fits an int; nothing for anything else.
std::optional<int> smallInteger(const boost::json::value& value) {
    // Numbers with a fraction or exponent are parsed as doubles, so 14.0 is refused just as the
    // string "14" is.
    if (!value.is_int64()) return std::nullopt;
    const std::int64_t number = value.get_int64();
    // The range is checked before narrowing; 3000000000 fits 64 bits but would become a different
    // number as a 32-bit int.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(number);
}

std::optional<int> smallInteger(const platform::SettingsFile& file, std::string_view key) {
    const auto stored = file.object(key);
    if (!stored) return std::nullopt;
    return smallInteger(*stored);
}

std::optional<CaptionWindowGeometry> readWindowGeometry(const platform::SettingsFile& file) {
    const auto stored = file.object(kWindowKey);
    if (!stored || !stored->is_object()) return std::nullopt;
    const boost::json::object& members = stored->get_object();
    const auto member = [&members](std::string_view name) -> std::optional<int> {
        const boost::json::value* value = members.if_contains(name);
        if (value == nullptr) return std::nullopt;
        return smallInteger(*value);
    };
    const auto x = member("x");
    const auto y = member("y");
    const auto width = member("width");
    const auto height = member("height");
    // The geometry is taken whole or not at all: a file with `x`, `y` and `width` but no `height`
    // yields no geometry, not a partly filled one.
    if (!x || !y || !width || !height) return std::nullopt;
    const CaptionWindowGeometry geometry{*x, *y, *width, *height};
    if (!CaptionSettingsStorage::isWindowGeometry(geometry)) return std::nullopt;
    return geometry;
}

}  // namespace

// The strings are written to the file, so changing one orphans the modes already saved under it.
std::string_view rawValue(CaptionMode mode) {
    switch (mode) {
        case CaptionMode::translation:
            return "translation";
        case CaptionMode::both:
            return "both";
        case CaptionMode::source:
            return "source";
    }
    return "translation";
}

// Inverts `rawValue` by comparing against its results, so the two can't drift apart. The match is
// exact: "Both" finds nothing.
std::optional<CaptionMode> captionMode(std::string_view raw) {
    for (const CaptionMode mode : kModes) {
        if (rawValue(mode) == raw) return mode;
    }
    return std::nullopt;
}

platform::LocalizedText title(CaptionMode mode) {
    switch (mode) {
        case CaptionMode::translation:
            return {"captions.mode.translation", "Translation only"};
        case CaptionMode::both:
            return {"captions.mode.both", "Original and translation"};
        case CaptionMode::source:
            return {"captions.mode.source", "Original only"};
    }
    return {"captions.mode.translation", "Translation only"};
}

bool CaptionSettingsStorage::isTextSize(int points) {
    return points >= CaptionSettings::minimumTextSize && points <= CaptionSettings::maximumTextSize;
}

// Positions may be negative but sizes have minimums. The limit is symmetric, so an `x` of -32767
// passes and -32768 does not.
bool CaptionSettingsStorage::isWindowGeometry(const CaptionWindowGeometry& geometry) {
    const auto coordinate = [](int value) { return value >= -kLargestCoordinate && value <= kLargestCoordinate; };
    return coordinate(geometry.x) && coordinate(geometry.y) && geometry.width >= CaptionSettings::minimumWindowWidth &&
           geometry.height >= CaptionSettings::minimumWindowHeight && geometry.width <= kLargestCoordinate &&
           geometry.height <= kLargestCoordinate;
}

// Zero is a valid price. The finite test is what stops positive infinity, which would pass the
// comparison alone.
bool CaptionSettingsStorage::isPricePerMinute(double price) { return std::isfinite(price) && price >= 0.0; }

// Zero is refused, so having no limit is expressed by an absent value, not by 0.
bool CaptionSettingsStorage::isSessionLimit(int minutes) {
    return minutes >= 1 && minutes <= CaptionSettings::maximumSessionLimitMinutes;
}

CaptionSettings CaptionSettingsStorage::read(const platform::SettingsFile& file) {
    CaptionSettings settings;
    settings.keepTranscripts = file.boolean(kKeepTranscriptsKey).value_or(false);
    if (const auto size = smallInteger(file, kTextSizeKey); size && isTextSize(*size)) settings.textSize = *size;
    // An unknown string selects `translation`, while an absent key leaves the struct's default in
    // place.
    if (const auto mode = file.string(kModeKey)) settings.mode = captionMode(*mode).value_or(CaptionMode::translation);
    settings.windowGeometry = readWindowGeometry(file);
    if (const auto price = file.real(kPricePerMinuteKey); price && isPricePerMinute(*price)) {
        settings.pricePerMinute = *price;
    }
    if (const auto limit = smallInteger(file, kSessionLimitKey); limit && isSessionLimit(*limit)) {
        settings.sessionLimitMinutes = *limit;
    }
    return settings;
}

bool CaptionSettingsStorage::save(platform::SettingsFile& file, const CaptionSettings& settings) {
    using Value = platform::SettingsValue;
    // These two go straight to the write list because neither has a range to check.
    std::vector<std::pair<std::string, Value>> values{
        {std::string(kKeepTranscriptsKey), Value(settings.keepTranscripts)},
        {std::string(kModeKey), Value(std::string(rawValue(settings.mode)))},
    };
    std::vector<std::string> removed;
    // What `read` would refuse is not written: the key goes, so it reads as the default.
    const auto keep = [&values, &removed](std::string_view key, bool valid, auto&& value) {
        // Removing the key, not merely skipping it, matters: otherwise an earlier valid value
        // would stay in the file and come back on the next read.
        if (valid) {
            values.emplace_back(std::string(key), Value(std::forward<decltype(value)>(value)));
        } else {
            removed.emplace_back(key);
        }
    };
    keep(kTextSizeKey, isTextSize(settings.textSize), std::int64_t{settings.textSize});
    const auto& geometry = settings.windowGeometry;
    boost::json::object window;
    if (geometry) {
        window["x"] = geometry->x;
        window["y"] = geometry->y;
        window["width"] = geometry->width;
        window["height"] = geometry->height;
    }
    // Testing `geometry` first guards the dereference. Without a geometry, `window` is still empty
    // and is dropped with the key's removal.
    keep(kWindowKey, geometry && isWindowGeometry(*geometry), std::move(window));
    const auto& price = settings.pricePerMinute;
    // Arguments are evaluated before `keep` looks at `valid`, so an absent price needs the 0.0
    // placeholder; it is never written, since an absent price is not valid.
    keep(kPricePerMinuteKey, price && isPricePerMinute(*price), price.value_or(0.0));
    const auto& limit = settings.sessionLimitMinutes;
    keep(kSessionLimitKey, limit && isSessionLimit(*limit), std::int64_t{limit.value_or(0)});
    return file.set(values, removed);
}

}  // namespace orvanelle
