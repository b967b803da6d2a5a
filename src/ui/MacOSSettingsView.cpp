/*
 * Turns the settings sheet's plain inputs into the texts, icons, tints and picker positions it
 * displays. Each method computes its result afresh from the fields of MacOSSettingsView and
 * changes nothing, so the methods can be called in any order. Three inputs drive the choices:
 * isTranslating brings up the lock messages, settings fills the pickers and routing rows, and the
 * credential flags pick the credential texts. Fixed texts pair a key with an English text, while
 * messages from elsewhere pass through verbatim().
 */
#include "ui/MacOSSettingsView.h"

#include "settings/TranslationLanguages.h"
#include "settings/TranslationSettingsTitles.h"

#include <algorithm>

namespace orvanelle {

namespace {

// Position of a value among a picker's options, or -1 if it is not there, for example when a saved
// device is no longer in the list. Of two equal options the first wins. With options A, B, C, the
// value C gives 2.
template <typename T>
int indexOf(const std::vector<T>& options, const T& value) {
    const auto found = std::find(options.begin(), options.end(), value);
    return found == options.end() ? -1 : static_cast<int>(found - options.begin());
}

// A system-provided text shown as it is.
platform::LocalizedText verbatim(std::string textValue) { return {"", std::move(textValue)}; }

}  // namespace

// The array order is the order of the panels, so moving an entry moves its card. Five tints are
// fixed; only the credential panel's depends on state, turning from cream to signalBlueSoft once
// hasCredential is true.
std::array<MacSettingsPanel, 6> MacOSSettingsView::panels() const {
    return {
        MacSettingsPanel{"globe", {"settings.language", "Language"},
                         {"settings.sourceLanguageAuto", "Source language is detected automatically."},
                         OrvanelleColor::signalBlueSoft},
        MacSettingsPanel{"waveform.and.magnifyingglass", {"settings.macSource", "Source"},
                         {"settings.macSource.subtitle", "Choose what Orvanelle listens to."}, OrvanelleColor::signalBlueSoft},
        MacSettingsPanel{"speaker.wave.2.fill", {"settings.originalAudio", "Original audio"},
                         {"settings.originalAudio.subtitle",
                          "Choose how much source audio you hear while translated speech plays."},
                         OrvanelleColor::signalBlueSoft},
        MacSettingsPanel{"headphones", {"settings.output", "Output"},
                         {"settings.output.subtitle.mac", "Choose where translated speech plays."}, OrvanelleColor::cream},
        MacSettingsPanel{"waveform", {"settings.audioRouting", "Audio routing"},
                         {"settings.audioRouting.subtitle", "Desktop audio in, current Mac output out."},
                         OrvanelleColor::cream},
        MacSettingsPanel{"key.fill", {"settings.credential", "Credential"},
                         {"settings.credential.subtitle", "Stored locally in Keychain."},
                         hasCredential ? OrvanelleColor::signalBlueSoft : OrvanelleColor::cream},
    };
}

// Present under the same condition that makes routingPickersEnabled() false, so a disabled picker
// comes with its reason. Change both together.
std::optional<MacInlineMessage> MacOSSettingsView::languageLockMessage() const {
    if (!isTranslating) return std::nullopt;
    return MacInlineMessage{
        "lock.fill", {"settings.stopToChangeTargetLanguage", "Stop translation to change the target language."},
        OrvanelleColor::cream};
}

std::optional<MacInlineMessage> MacOSSettingsView::sourceLockMessage() const {
    if (!isTranslating) return std::nullopt;
    return MacInlineMessage{"lock.fill", {"settings.stopToChangeSource", "Stop translation to change the source."},
                            OrvanelleColor::cream};
}

// Resolves the stored code through outputLanguage with the user's preferred languages, so the
// result may differ from settings.targetLanguageCode. Use this one for the picker. The std::string
// gives the caller its own copy.
std::string MacOSSettingsView::selectedLanguageCode() const {
    return std::string(TranslationLanguages::outputLanguage(settings.targetLanguageCode, preferredLanguages).code);
}

// Returns -1 when the saved source is not among the options offered now, so a caller has to handle
// "nothing selected".
int MacOSSettingsView::selectedCaptureSourceIndex() const { return indexOf(macCaptureSourceOptions, settings.macCaptureSource); }

int MacOSSettingsView::selectedOutputDeviceIndex() const {
    return indexOf(macOutputDeviceOptions, settings.macOutputDeviceSelection);
}

const std::array<MacOriginalAudioMode, 3>& MacOSSettingsView::originalAudioModes() {
    // Static storage lets the function return a reference that stays valid after the call. The
    // order fixes the picker's positions: leaveAlone 0, lower 1, mute 2.
    static constexpr std::array<MacOriginalAudioMode, 3> modes{MacOriginalAudioMode::leaveAlone, MacOriginalAudioMode::lower,
                                                               MacOriginalAudioMode::mute};
    return modes;
}

int MacOSSettingsView::selectedOriginalAudioModeIndex() const {
    const auto& modes = originalAudioModes();
    // Searches the same list the picker is filled from, so index and entry stay in step if the
    // modes are reordered. A setting of lower gives 1.
    return static_cast<int>(std::find(modes.begin(), modes.end(), settings.macOriginalAudioMode) - modes.begin());
}

std::optional<MacInlineMessage> MacOSSettingsView::muteExplanation() const {
    // Only leaveAlone goes without the note. It appears for lower as well as mute, since its text
    // covers both: the source is muted and lower adds the original back.
    if (settings.macOriginalAudioMode == MacOriginalAudioMode::leaveAlone) return std::nullopt;
    return MacInlineMessage{"speaker.slash.fill",
                            {"settings.originalAudio.muteDetail",
                             "Orvanelle asks macOS to mute the captured source while the tap is being read, then "
                             "locally re-adds original audio only when Lower is selected."},
                            OrvanelleColor::cream};
}

// The first two rows follow the current settings; the third is fixed text. The source row takes
// both title and detail from the chosen source, while the output row takes only its title from the
// chosen device and keeps one general hint.
std::array<MacSettingsRow, 3> MacOSSettingsView::routingRows() const {
    return {
        MacSettingsRow{"macbook.and.iphone", {"settings.listeningTo", "Listening to"}, title(settings.macCaptureSource),
                       detail(settings.macCaptureSource), OrvanelleColor::signalBlueSoft},
        MacSettingsRow{"headphones",
                       {"settings.translationPlaysTo", "Translation plays to"},
                       title(settings.macOutputDeviceSelection),
                       {"settings.currentMacOutput.detail",
                        "Choose headphones or speakers here, or leave System default selected."},
                       OrvanelleColor::cream},
        MacSettingsRow{"arrow.triangle.2.circlepath.circle.fill",
                       {"settings.feedbackGuard", "Feedback guard"},
                       {"settings.orvanellePlaybackExcluded", "Orvanelle playback is excluded"},
                       {"settings.feedbackGuard.detail",
                        "The app avoids recapturing its translated output during an active session."},
                       OrvanelleColor::signalBlueSoft},
    };
}

// Looks at hasCredential alone, so the icon and its tint stay put while a change is in progress
// and only the texts switch.
std::string MacOSSettingsView::credentialIconName() const {
    return hasCredential ? "checkmark.seal.fill" : "exclamationmark.circle.fill";
}

Rgb MacOSSettingsView::credentialIconTint() const {
    return hasCredential ? OrvanelleColor::signalBlueSoft : OrvanelleColor::cream;
}

platform::LocalizedText MacOSSettingsView::credentialTitle() const {
    // Busy is tested first: during an update hasCredential may be true or false, and the progress
    // text has to win in both cases. After that a stored credential shows its mode title.
    if (isCredentialBusy) return {"credential.updateInProgress", "Credential update in progress"};
    if (hasCredential) return credentialModeTitle;
    return {"credential.notSignedIn", "Not signed in"};
}

platform::LocalizedText MacOSSettingsView::credentialDetail() const {
    // Tests the same flags in the same order as credentialTitle(), so title and detail describe
    // the same state. Keep the two in step.
    if (isCredentialBusy) return {"credential.updateInProgress.detail", "The stored credential is being changed."};
    if (hasCredential) {
        return {"credential.available.detail", "Sessions use this credential. Clear it to use a different one."};
    }
    return {"credential.missing.detail", "Add an OpenAI API key in the main window to start translating."};
}

std::optional<MacInlineMessage> MacOSSettingsView::signInStatusMessage() const {
    // Tests whether a message is set, not whether it has text: an empty string still gives an
    // inline message.
    if (!chatGPTSignInStatusMessage) return std::nullopt;
    return MacInlineMessage{"arrow.triangle.2.circlepath", verbatim(*chatGPTSignInStatusMessage),
                            OrvanelleColor::signalBlueSoft};
}

std::optional<MacInlineMessage> MacOSSettingsView::credentialErrorInlineMessage() const {
    // Independent of the sign-in status, so both messages can be present at once.
    if (!credentialErrorMessage) return std::nullopt;
    return MacInlineMessage{"exclamationmark.triangle.fill", verbatim(*credentialErrorMessage), OrvanelleColor::cream};
}

}  // namespace orvanelle
