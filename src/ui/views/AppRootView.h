#pragma once

#include "platform/Localization.h"
#include "platform/LocalizedText.h"
#include "model/TranslationStatus.h"
#include "ui/views/OrvanelleColor.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// The main window's own decisions: layout by session state, the header, the footer and the
// credential setup panel's texts.
struct AppRootView {
    TranslationStatus status = TranslationStatus::ready;
    bool hasCredential = false;
    std::string targetLanguageCode;
    std::vector<std::string> preferredLanguages;

    static constexpr double openingWidth = 360;
    static constexpr double openingHeight = 640;
    static constexpr double minimumWidth = 340;
    static constexpr double maximumWidth = 390;
    static constexpr double minimumHeight = 604;
    static constexpr double maximumHeight = 694;
    static constexpr double horizontalInset = 20;
    static constexpr double settingsButtonSize = 36;
    static constexpr double statusMessagesMaximumWidth = 420;

    [[nodiscard]] bool isTranslating() const;
    [[nodiscard]] bool showsTranslationSurface() const { return hasCredential; }
    [[nodiscard]] double stackSpacing() const { return isTranslating() ? 8 : 18; }
    [[nodiscard]] double verticalInset() const { return isTranslating() ? 16 : 22; }

    [[nodiscard]] static std::string applicationName() { return "Orvanelle"; }
    // "Translate to %@" with the localised name of the language the stored code resolves to.
    [[nodiscard]] platform::LocalizedText targetLanguageHeaderSubtitleText(const platform::Localization& localization) const;
    [[nodiscard]] static platform::LocalizedText openSettingsLabel() {
        return {"accessibility.openSettings", "Open settings"};
    }
    [[nodiscard]] static platform::LocalizedText openSettingsToolTip() {
        return {"tooltip.openSettings", "Open settings (Ctrl+,)"};
    }
    [[nodiscard]] Rgb footerTint() const;
    // What a screen reader says when the session's status changes: the error when there is one,
    // otherwise the status title. Only a change is read out, so it never depends on the level.
    [[nodiscard]] static std::string statusAnnouncement(const std::string& statusTitle,
                                                        const std::optional<std::string>& error) {
        return error ? *error : statusTitle;
    }
    // What Ctrl+Shift+C copies: the translation, or the original while nothing is translated yet.
    [[nodiscard]] static std::string transcriptToCopy(const std::string& translated, const std::string& original) {
        return translated.empty() ? original : translated;
    }

    // The credential setup panel.
    [[nodiscard]] static platform::LocalizedText setupTitle() { return {"credential.setup.title", "Start translating"}; }
    [[nodiscard]] static platform::LocalizedText setupFooter() {
        return {"credential.keyringHeadphones", "Keyring. Headphones help."};
    }
    [[nodiscard]] static platform::LocalizedText privacyLink() { return {"privacy.link", "Privacy"}; }
};

}  // namespace orvanelle
