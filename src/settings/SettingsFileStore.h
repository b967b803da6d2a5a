#pragma once

#include "platform/SettingsFile.h"
#include "model/SettingsStore.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanelle {

// Keeps the settings in the settings file under "translation_settings.*", one key per field.
// Holds no copy: every read goes to the file, and anything missing or invalid there reads as
// its default.
class SettingsFileStore final : public SettingsStore {
public:
    // `preferredLanguages` (most preferred first) choose the language when none is stored.
    SettingsFileStore(std::shared_ptr<platform::SettingsFile> settingsFile,
                                         std::vector<std::string> preferredLanguages);

    [[nodiscard]] TranslationSettings read() const override;
    // Writes all nine keys in one write. A failed write is logged by the file.
    void save(const TranslationSettings& settings) override;

    [[nodiscard]] const std::shared_ptr<platform::SettingsFile>& settingsFile() const { return settingsFile_; }

private:
    [[nodiscard]] static int readAudioBlendPercent(const platform::SettingsFile& settingsFile);
    [[nodiscard]] static OriginalAudioMode readOriginalAudioMode(const platform::SettingsFile& settingsFile);
    [[nodiscard]] std::string supportedCode(const std::optional<std::string>& code) const;

    std::shared_ptr<platform::SettingsFile> settingsFile_;
    std::vector<std::string> preferredLanguages_;
};

}  // namespace orvanelle
