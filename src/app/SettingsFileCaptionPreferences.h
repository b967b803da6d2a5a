#pragma once

#include "platform/SettingsFile.h"
#include "ui/CaptionWindowPreferences.h"

#include <memory>

namespace orvanelle {

// The captions window's preferences in the settings file, under "caption_window.*": the mode by
// name, the text size, and the place as four integers. A value that is missing or of the wrong
// kind reads as its default; a place is read only whole.
class SettingsFileCaptionPreferences final : public ui::CaptionWindowPreferences {
public:
    explicit SettingsFileCaptionPreferences(std::shared_ptr<platform::SettingsFile> settingsFile);

    [[nodiscard]] ui::CaptionOverlayPreferences load() override;
    // All the keys in one write; a failed write is logged by the file.
    void save(const ui::CaptionOverlayPreferences& preferences) override;

private:
    std::shared_ptr<platform::SettingsFile> settingsFile_;
};

}  // namespace orvanelle
