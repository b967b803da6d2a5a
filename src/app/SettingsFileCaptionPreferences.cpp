/*
 * Converts between the caption settings in the settings file and the preferences the captions
 * window uses. Loading maps a new read of the file object; saving reads again, replaces the
 * window's fields and writes the whole set back. No preferences are cached between calls.
 */
#include "app/SettingsFileCaptionPreferences.h"

#include "settings/CaptionSettings.h"

#include <utility>

namespace orvanelle {

namespace {

// The window and the settings name the same three modes.
CaptionOverlayMode overlayMode(CaptionMode mode) {
    switch (mode) {
        case CaptionMode::translation: return CaptionOverlayMode::translation;
        case CaptionMode::both: return CaptionOverlayMode::both;
        case CaptionMode::source: return CaptionOverlayMode::source;
    }
    // Reached only by a value outside the enumerators.
    return CaptionOverlayMode::translation;
}

CaptionMode settingsMode(CaptionOverlayMode mode) {
    switch (mode) {
        case CaptionOverlayMode::translation: return CaptionMode::translation;
        case CaptionOverlayMode::both: return CaptionMode::both;
        case CaptionOverlayMode::source: return CaptionMode::source;
    }
    return CaptionMode::translation;
}

}  // namespace

// Both methods dereference the pointer unchecked, so it must not be null.
SettingsFileCaptionPreferences::SettingsFileCaptionPreferences(std::shared_ptr<platform::SettingsFile> settingsFile)
    : settingsFile_(std::move(settingsFile)) {}

ui::CaptionOverlayPreferences SettingsFileCaptionPreferences::load() {
    const auto settings = CaptionSettingsStorage::read(*settingsFile_);
    ui::CaptionOverlayPreferences preferences;
    preferences.mode = overlayMode(settings.mode);
    // Bounds the stored size before the window sees it; saving stores the size as given.
    preferences.textSize = CaptionOverlay::clampedTextSize(settings.textSize);
    if (const auto& window = settings.windowGeometry) {
        preferences.geometry = CaptionOverlayGeometry{window->x, window->y, window->width, window->height};
    }
    return preferences;
}

void SettingsFileCaptionPreferences::save(const ui::CaptionOverlayPreferences& preferences) {
    // Starting from defaults instead would overwrite fields the window does not carry, such as the
    // session limit.
    auto settings = CaptionSettingsStorage::read(*settingsFile_);
    settings.mode = settingsMode(preferences.mode);
    settings.textSize = preferences.textSize;
    // Without this, preferences lacking a geometry would leave the old place stored.
    settings.windowGeometry.reset();
    if (const auto& geometry = preferences.geometry) {
        settings.windowGeometry = CaptionWindowGeometry{geometry->x, geometry->y, geometry->width, geometry->height};
    }
    CaptionSettingsStorage::save(*settingsFile_, settings);
}

}  // namespace orvanelle
