/*
 * Turns the current fields of a settings view into the texts, icons, tints and picker indices the
 * sheet shows. The members only read those fields and keep no result, so they can be called in any
 * order and must be asked again after a field changes. A running session and the credential flags
 * choose between the variants. Messages come back as optionals, where nullopt means there is
 * nothing to show.
 */
#include "ui/views/SettingsView.h"

#include "model/TranslationLanguages.h"
#include "settings/TranslationSettingsTitles.h"

#include <algorithm>

namespace orvanelle {

namespace {

// Position of the first option equal to `value`, or -1 when the list is empty or does not hold it.
// With options {A, B, C} and value B the distance from begin() is 1.
template <typename T>
int indexOf(const std::vector<T>& options, const T& value) {
    const auto found = std::find(options.begin(), options.end(), value);
    // The end test has to come first: without it a missing value would give the list's size, which
    // looks like an index but lies one past the last option.
    return found == options.end() ? -1 : static_cast<int>(found - options.begin());
}

// A system-provided text shown as it is.
platform::LocalizedText verbatim(std::string textValue) { return {"", std::move(textValue)}; }

}  // namespace

// Only the last card depends on state: its tint follows hasCredential, as credentialIconTint()
// does. A seventh card needs the array size changed here and in the header, since extra
// initialisers do not compile.
std::array<SettingsPanel, 6> SettingsView::panels() const {
    return {
        SettingsPanel{"globe", {"settings.language", "Language"},
                         {"settings.sourceLanguageAuto", "Source language is detected automatically."},
                         OrvanelleColor::signalBlueSoft},
        SettingsPanel{"waveform.and.magnifyingglass", {"settings.source", "Source"},
                         {"settings.source.subtitle", "Choose what Orvanelle listens to."}, OrvanelleColor::signalBlueSoft},
        SettingsPanel{"speaker.wave.2.fill", {"settings.originalAudio", "Original audio"},
                         {"settings.originalAudio.subtitle",
                          "Choose how much source audio you hear while translated speech plays."},
                         OrvanelleColor::signalBlueSoft},
        SettingsPanel{"headphones", {"settings.output", "Output"},
                         {"settings.output.subtitle", "Choose where translated speech plays."}, OrvanelleColor::cream},
        SettingsPanel{"waveform", {"settings.audioRouting", "Audio routing"},
                         {"settings.audioRouting.subtitle", "Desktop audio in, chosen output out."},
                         OrvanelleColor::cream},
        SettingsPanel{"key.fill", {"settings.credential", "Credential"},
                         {"settings.credential.subtitle", "Stored in your keyring (Secret Service)."},
                         hasCredential ? OrvanelleColor::signalBlueSoft : OrvanelleColor::cream},
    };
}

// Present exactly when routingPickersEnabled() is false, because both read isTranslating. A locked
// picker therefore has its reason at hand.
std::optional<InlineMessage> SettingsView::languageLockMessage() const {
    if (!isTranslating) return std::nullopt;
    return InlineMessage{
        "lock.fill", {"settings.stopToChangeTargetLanguage", "Stop translation to change the target language."},
        OrvanelleColor::cream};
}

// Follows the same flag as languageLockMessage(), so the two messages appear and vanish together.
std::optional<InlineMessage> SettingsView::sourceLockMessage() const {
    if (!isTranslating) return std::nullopt;
    return InlineMessage{"lock.fill", {"settings.stopToChangeSource", "Stop translation to change the source."},
                            OrvanelleColor::cream};
}

// Goes through the language lookup instead of returning the stored code, so the result is the code
// of the entry that lookup picks from the setting and the preferred languages. The result is a
// string of its own and does not depend on the entry's lifetime.
std::string SettingsView::selectedLanguageCode() const {
    return std::string(TranslationLanguages::outputLanguage(settings.targetLanguageCode, preferredLanguages).code);
}

// Gives -1 when the stored source is not among the current options, so a caller has to handle
// "nothing selected" before using it as an index.
int SettingsView::selectedCaptureSourceIndex() const { return indexOf(captureSourceOptions, settings.captureSource); }

int SettingsView::selectedOutputDeviceIndex() const {
    return indexOf(outputDeviceOptions, settings.outputDeviceSelection);
}

// The order here defines the indices: leaveAlone is 0, lower is 1, mute is 2. Reordering the list
// changes what a picker index means.
const std::array<OriginalAudioMode, 3>& SettingsView::originalAudioModes() {
    // Static storage keeps the returned reference valid after the call.
    static constexpr std::array<OriginalAudioMode, 3> modes{OriginalAudioMode::leaveAlone, OriginalAudioMode::lower,
                                                               OriginalAudioMode::mute};
    return modes;
}

// There is no -1 here, unlike the other two indices. A mode added to the enum must also join
// originalAudioModes(), or the search ends at end() and this returns 3, one past the last entry.
int SettingsView::selectedOriginalAudioModeIndex() const {
    const auto& modes = originalAudioModes();
    return static_cast<int>(std::find(modes.begin(), modes.end(), settings.originalAudioMode) - modes.begin());
}

// Shown for lower as well as for mute, since the text explains both; only leaveAlone gives
// nothing. It does not look at isTranslating, so the explanation is there before a session starts.
std::optional<InlineMessage> SettingsView::muteExplanation() const {
    if (settings.originalAudioMode == OriginalAudioMode::leaveAlone) return std::nullopt;
    return InlineMessage{"speaker.slash.fill",
                            {"settings.originalAudio.muteDetail",
                             "While translating, the captured sound goes to a private sink, so you hear only the translation; Lower original plays it quietly underneath. Stopping puts it all back."},
                            OrvanelleColor::cream};
}

// The first two rows take their values from the settings through the free functions title() and
// detail(). The third is fixed text and reads no state.
std::array<SettingsRow, 3> SettingsView::routingRows() const {
    return {
        SettingsRow{"computer.and.speaker", {"settings.listeningTo", "Listening to"}, title(settings.captureSource),
                       detail(settings.captureSource), OrvanelleColor::signalBlueSoft},
        SettingsRow{"headphones",
                       {"settings.translationPlaysTo", "Translation plays to"},
                       title(settings.outputDeviceSelection),
                       {"settings.currentOutput.detail",
                        "Choose headphones or speakers here, or leave System default selected."},
                       OrvanelleColor::cream},
        SettingsRow{"arrow.triangle.2.circlepath.circle.fill",
                       {"settings.feedbackGuard", "Feedback guard"},
                       {"settings.orvanellePlaybackExcluded", "Orvanelle playback is excluded"},
                       {"settings.feedbackGuard.detail",
                        "The app avoids recapturing its translated output during an active session."},
                       OrvanelleColor::signalBlueSoft},
    };
}

// Looks at hasCredential alone, so during an update the icon keeps showing the state held before,
// while the title and detail switch to the progress texts.
std::string SettingsView::credentialIconName() const {
    return hasCredential ? "checkmark.seal.fill" : "exclamationmark.circle.fill";
}

Rgb SettingsView::credentialIconTint() const {
    return hasCredential ? OrvanelleColor::signalBlueSoft : OrvanelleColor::cream;
}

// The busy test comes first and wins over both other states: with a credential present and an
// update running, the title is the progress text, not credentialModeTitle.
platform::LocalizedText SettingsView::credentialTitle() const {
    if (isCredentialBusy) return {"credential.updateInProgress", "Credential update in progress"};
    if (hasCredential) return credentialModeTitle;
    return {"credential.notSignedIn", "Not signed in"};
}

// Tests the flags in the same order as credentialTitle(). Keep the two in step, or the title and
// the detail could describe different states.
platform::LocalizedText SettingsView::credentialDetail() const {
    if (isCredentialBusy) return {"credential.updateInProgress.detail", "The stored credential is being changed."};
    if (hasCredential) {
        return {"credential.available.detail", "Sessions use this credential. Clear it to use a different one."};
    }
    return {"credential.missing.detail", "Add an OpenAI API key in the main window to start translating."};
}

// Only the presence of the optional counts: one that holds an empty string still yields a message,
// so reset it to nullopt to hide the line.
std::optional<InlineMessage> SettingsView::signInStatusMessage() const {
    if (!chatGPTSignInStatusMessage) return std::nullopt;
    return InlineMessage{"arrow.triangle.2.circlepath", verbatim(*chatGPTSignInStatusMessage),
                            OrvanelleColor::signalBlueSoft};
}

// Independent of the sign-in message, so both can be present at once.
std::optional<InlineMessage> SettingsView::credentialErrorInlineMessage() const {
    if (!credentialErrorMessage) return std::nullopt;
    return InlineMessage{"exclamationmark.triangle.fill", verbatim(*credentialErrorMessage), OrvanelleColor::cream};
}

}  // namespace orvanelle
