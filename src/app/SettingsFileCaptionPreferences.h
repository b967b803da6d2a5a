#pragma once

#include "platform/SettingsFile.h"
#include "ui/CaptionWindowPreferences.h"

#include <memory>

namespace orvanelle {

// The captions window's preferences as the caption settings keep them in the settings file (the
// mode, the text size and the window's place), so `orvanelle settings --caption-mode` and the
// window change the same values.
class SettingsFileCaptionPreferences final : public ui::CaptionWindowPreferences {
public:
    explicit SettingsFileCaptionPreferences(std::shared_ptr<platform::SettingsFile> settingsFile);

    [[nodiscard]] ui::CaptionOverlayPreferences load() override;
    // The other caption settings stay as they are; a failed write is logged by the file.
    void save(const ui::CaptionOverlayPreferences& preferences) override;

private:
    std::shared_ptr<platform::SettingsFile> settingsFile_;
};

}  // namespace orvanelle
