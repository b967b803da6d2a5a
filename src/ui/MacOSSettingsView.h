/*
 * Describes the macOS settings sheet as plain data plus decisions, with no widget code. The caller
 * fills the fields of MacOSSettingsView, then asks its const methods for panels, rows, messages,
 * picker positions and enabled states. The small structs carry the answers as icon name, localized
 * texts and tint. Since nothing is cached, a changed field shows in the next call.
 */
#pragma once

#include "platform/LocalizedText.h"
#include "session/TranslationSettings.h"
#include "ui/OrvanelleColor.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// A card of the settings sheet: icon, title and subtitle over its content.
struct MacSettingsPanel {
    std::string iconName;
    platform::LocalizedText title;
    platform::LocalizedText subtitle;
    Rgb tint;
    friend bool operator==(const MacSettingsPanel&, const MacSettingsPanel&) = default;
};

// One line of the routing panel: what it is about, its current value and an explanation.
struct MacSettingsRow {
    std::string iconName;
    platform::LocalizedText title;
    platform::LocalizedText value;
    platform::LocalizedText detail;
    Rgb tint;
};

// A short note with an icon. The methods that return it wrap it in an optional, and an empty
// optional means no note.
struct MacInlineMessage {
    std::string iconName;
    platform::LocalizedText text;
    Rgb tint;
};

// The capsule in the sheet's header: "Ready" or "Translating".
struct MacStatusPill {
    bool isTranslating = false;
    // Colour and label both follow the one flag, so they cannot contradict each other.
    [[nodiscard]] Rgb dotColor() const { return isTranslating ? OrvanelleColor::signalBlueSoft : OrvanelleColor::ring; }
    [[nodiscard]] platform::LocalizedText label() const {
        if (isTranslating) return {"status.translating", "Translating"};
        return {"status.ready", "Ready"};
    }
};

// The settings sheet's decisions: what each panel shows and which controls a running session locks.
struct MacOSSettingsView {
    // Set by the caller; this struct does not track the session itself. It decides the pill, the
    // stop button, the lock messages and the routing pickers.
    bool isTranslating = false;
    TranslationSettings settings;
    // The options offered now. A saved choice may be missing from them, and its selected index is
    // then -1.
    std::vector<MacCaptureSource> macCaptureSourceOptions;
    std::vector<MacOutputDeviceSelection> macOutputDeviceOptions;
    bool hasCredential = false;
    bool isCredentialBusy = false;
    // Shown as the credential's title only when hasCredential is true and no update is running.
    platform::LocalizedText credentialModeTitle;
    std::optional<std::string> chatGPTSignInStatusMessage;
    std::optional<std::string> credentialErrorMessage;
    std::vector<std::string> preferredLanguages;

    static constexpr double minimumWidth = 640;
    static constexpr double idealWidth = 700;
    static constexpr double maximumWidth = 760;
    static constexpr double minimumHeight = 650;
    static constexpr double languagePickerWidth = 220;
    static constexpr double sourcePickerWidth = 240;
    static constexpr double outputPickerWidth = 240;

    [[nodiscard]] MacStatusPill statusPill() const { return {isTranslating}; }
    [[nodiscard]] bool showsStopButton() const { return isTranslating; }

    // Language, source, original audio, output, routing, credential.
    [[nodiscard]] std::array<MacSettingsPanel, 6> panels() const;

    // Language, source and output cannot change during a session; the original audio can.
    [[nodiscard]] bool routingPickersEnabled() const { return !isTranslating; }
    // Stays true during a session, unlike the routing pickers, so the mode can be changed while
    // translating.
    [[nodiscard]] bool originalAudioPickerEnabled() const { return true; }
    [[nodiscard]] std::optional<MacInlineMessage> languageLockMessage() const;
    [[nodiscard]] std::optional<MacInlineMessage> sourceLockMessage() const;

    // The code of the language the picker shows as chosen.
    [[nodiscard]] std::string selectedLanguageCode() const;
    // Zero-based position in macCaptureSourceOptions, or -1.
    [[nodiscard]] int selectedCaptureSourceIndex() const;
    [[nodiscard]] int selectedOriginalAudioModeIndex() const;
    [[nodiscard]] int selectedOutputDeviceIndex() const;
    [[nodiscard]] static const std::array<MacOriginalAudioMode, 3>& originalAudioModes();

    [[nodiscard]] std::optional<MacInlineMessage> muteExplanation() const;
    [[nodiscard]] std::array<MacSettingsRow, 3> routingRows() const;

    [[nodiscard]] std::string credentialIconName() const;
    [[nodiscard]] Rgb credentialIconTint() const;
    [[nodiscard]] platform::LocalizedText credentialTitle() const;
    [[nodiscard]] platform::LocalizedText credentialDetail() const;
    // Visibility and enabling are separate: with a stored credential that is being changed, the
    // button stays visible but cannot be used.
    [[nodiscard]] bool showsClearButton() const { return hasCredential; }
    [[nodiscard]] bool clearButtonEnabled() const { return !isCredentialBusy; }
    [[nodiscard]] std::optional<MacInlineMessage> signInStatusMessage() const;
    [[nodiscard]] std::optional<MacInlineMessage> credentialErrorInlineMessage() const;
};

}  // namespace orvanelle
