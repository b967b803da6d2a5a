/*
 * Describes the settings sheet as plain data, apart from any drawing code. A caller fills the
 * public fields of the view, and its const methods derive the cards, rows, messages, picker
 * positions and button states from them. Since the results are computed on each call, changing a
 * field is enough to change the next answer. The small structs carry those results, and optional
 * ones are absent when they do not apply.
 */
#pragma once

#include "platform/LocalizedText.h"
#include "model/TranslationSettings.h"
#include "ui/views/OrvanelleColor.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// A card of the settings sheet: icon, title and subtitle over its content.
struct SettingsPanel {
    // A symbol name such as "globe"; SymbolIcons holds a drawing under the same name.
    std::string iconName;
    platform::LocalizedText title;
    platform::LocalizedText subtitle;
    Rgb tint;
    friend bool operator==(const SettingsPanel&, const SettingsPanel&) = default;
};

// One line of the audio routing card: `value` is the current choice or state, `detail` the
// explanation that goes with it.
struct SettingsRow {
    std::string iconName;
    platform::LocalizedText title;
    platform::LocalizedText value;
    platform::LocalizedText detail;
    Rgb tint;
};

// A short notice with an icon. Methods return it as an optional, so absence is nullopt and not an
// empty text.
struct InlineMessage {
    std::string iconName;
    platform::LocalizedText text;
    Rgb tint;
};

// The capsule in the sheet's header: "Ready" or "Translating".
struct StatusPill {
    bool isTranslating = false;
    [[nodiscard]] Rgb dotColor() const { return isTranslating ? OrvanelleColor::signalBlueSoft : OrvanelleColor::ring; }
    [[nodiscard]] platform::LocalizedText label() const {
        if (isTranslating) return {"status.translating", "Translating"};
        return {"status.ready", "Ready"};
    }
};

// The settings sheet's decisions: what each panel shows and which controls a running session locks.
struct SettingsView {
    // Drives the pill, the stop button, the picker locks and both lock messages, which keeps them
    // consistent with each other.
    bool isTranslating = false;
    TranslationSettings settings;
    // The selected index refers to this list as it is at the time of the call; after replacing the
    // options, ask for the index again.
    std::vector<CaptureSource> captureSourceOptions;
    std::vector<OutputDeviceSelection> outputDeviceOptions;
    bool hasCredential = false;
    // Takes priority over hasCredential in the credential texts and disables the clear button, but
    // leaves the icon and its tint alone.
    bool isCredentialBusy = false;
    // Used only when hasCredential is true and no update is running.
    platform::LocalizedText credentialModeTitle;
    std::optional<std::string> chatGPTSignInStatusMessage;
    std::optional<std::string> credentialErrorMessage;
    // Read only by selectedLanguageCode(), as input to the language lookup.
    std::vector<std::string> preferredLanguages;

    // The ideal width has to stay between the two limits: 640, 700, 760.
    static constexpr double minimumWidth = 640;
    static constexpr double idealWidth = 700;
    static constexpr double maximumWidth = 760;
    static constexpr double minimumHeight = 650;
    static constexpr double languagePickerWidth = 220;
    static constexpr double sourcePickerWidth = 240;
    static constexpr double outputPickerWidth = 240;

    [[nodiscard]] StatusPill statusPill() const { return {isTranslating}; }
    [[nodiscard]] bool showsStopButton() const { return isTranslating; }

    // Language, source, original audio, output, routing, credential.
    [[nodiscard]] std::array<SettingsPanel, 6> panels() const;

    // Language, source and output cannot change during a session; the original audio can.
    [[nodiscard]] bool routingPickersEnabled() const { return !isTranslating; }
    [[nodiscard]] bool originalAudioPickerEnabled() const { return true; }
    [[nodiscard]] std::optional<InlineMessage> languageLockMessage() const;
    [[nodiscard]] std::optional<InlineMessage> sourceLockMessage() const;

    // The code of the language the picker shows as chosen.
    [[nodiscard]] std::string selectedLanguageCode() const;
    [[nodiscard]] int selectedCaptureSourceIndex() const;
    // An index into originalAudioModes(), so a picker must list the modes in that order.
    [[nodiscard]] int selectedOriginalAudioModeIndex() const;
    [[nodiscard]] int selectedOutputDeviceIndex() const;
    [[nodiscard]] static const std::array<OriginalAudioMode, 3>& originalAudioModes();

    [[nodiscard]] std::optional<InlineMessage> muteExplanation() const;
    [[nodiscard]] std::array<SettingsRow, 3> routingRows() const;

    [[nodiscard]] std::string credentialIconName() const;
    [[nodiscard]] Rgb credentialIconTint() const;
    [[nodiscard]] platform::LocalizedText credentialTitle() const;
    [[nodiscard]] platform::LocalizedText credentialDetail() const;
    // Visibility and enabling are separate: with a credential present and an update running, the
    // button stays visible but cannot be pressed.
    [[nodiscard]] bool showsClearButton() const { return hasCredential; }
    [[nodiscard]] bool clearButtonEnabled() const { return !isCredentialBusy; }
    [[nodiscard]] std::optional<InlineMessage> signInStatusMessage() const;
    [[nodiscard]] std::optional<InlineMessage> credentialErrorInlineMessage() const;
};

}  // namespace orvanelle
