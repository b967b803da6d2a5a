#include "app/SettingsFileCaptionPreferences.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle {

namespace {

constexpr const char* modeKey = "caption_window.mode";
constexpr const char* textSizeKey = "caption_window.text_size";
constexpr const char* xKey = "caption_window.x";
constexpr const char* yKey = "caption_window.y";
constexpr const char* widthKey = "caption_window.width";
constexpr const char* heightKey = "caption_window.height";

std::optional<int> smallInteger(const platform::SettingsFile& file, const char* key) {
    const auto value = file.integer(key);
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*value);
}

}  // namespace

SettingsFileCaptionPreferences::SettingsFileCaptionPreferences(std::shared_ptr<platform::SettingsFile> settingsFile)
    : settingsFile_(std::move(settingsFile)) {}

ui::CaptionOverlayPreferences SettingsFileCaptionPreferences::load() {
    ui::CaptionOverlayPreferences preferences;
    const auto& file = *settingsFile_;
    if (const auto name = file.string(modeKey)) {
        preferences.mode = CaptionOverlay::modeNamed(*name).value_or(preferences.mode);
    }
    if (const auto size = smallInteger(file, textSizeKey)) preferences.textSize = CaptionOverlay::clampedTextSize(*size);
    const auto x = smallInteger(file, xKey);
    const auto y = smallInteger(file, yKey);
    const auto width = smallInteger(file, widthKey);
    const auto height = smallInteger(file, heightKey);
    if (x && y && width && height && *width > 0 && *height > 0) preferences.geometry = CaptionOverlayGeometry{*x, *y, *width, *height};
    return preferences;
}

void SettingsFileCaptionPreferences::save(const ui::CaptionOverlayPreferences& preferences) {
    std::vector<std::pair<std::string, platform::SettingsValue>> values{
        {modeKey, std::string(CaptionOverlay::storageName(preferences.mode))},
        {textSizeKey, static_cast<std::int64_t>(preferences.textSize)}};
    std::vector<std::string> removed;
    if (const auto& geometry = preferences.geometry) {
        values.emplace_back(xKey, static_cast<std::int64_t>(geometry->x));
        values.emplace_back(yKey, static_cast<std::int64_t>(geometry->y));
        values.emplace_back(widthKey, static_cast<std::int64_t>(geometry->width));
        values.emplace_back(heightKey, static_cast<std::int64_t>(geometry->height));
    } else {
        removed = {xKey, yKey, widthKey, heightKey};
    }
    settingsFile_->set(values, removed);
}

}  // namespace orvanelle
