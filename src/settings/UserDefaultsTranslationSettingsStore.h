#pragma once

#include "platform/DefaultsDatabase.h"
#include "session/TranslationSettingsStoring.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanelle {

// Keeps the settings in the user defaults under "translation_settings.*", one key per field.
// Holds no copy: every read goes to the database, and anything missing or invalid there reads as
// its default.
class UserDefaultsTranslationSettingsStore final : public TranslationSettingsStoring {
public:
    // `preferredLanguages` (most preferred first) choose the language when none is stored.
    UserDefaultsTranslationSettingsStore(std::shared_ptr<platform::DefaultsDatabase> userDefaults,
                                         std::vector<std::string> preferredLanguages);

    [[nodiscard]] TranslationSettings read() const override;
    // Writes all nine keys in one write. A failed write is logged by the database.
    void save(const TranslationSettings& settings) override;

    [[nodiscard]] const std::shared_ptr<platform::DefaultsDatabase>& userDefaults() const { return userDefaults_; }

private:
    [[nodiscard]] static int readMacAudioBlendPercent(const platform::DefaultsDatabase& userDefaults);
    [[nodiscard]] static MacOriginalAudioMode readMacOriginalAudioMode(const platform::DefaultsDatabase& userDefaults);
    [[nodiscard]] std::string supportedCode(const std::optional<std::string>& code) const;

    std::shared_ptr<platform::DefaultsDatabase> userDefaults_;
    std::vector<std::string> preferredLanguages_;
};

}  // namespace orvanelle
