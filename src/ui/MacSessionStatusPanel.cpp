/*
 * Derives the main window's session status from the panel's fields: short values, tints, four
 * chips and a compact strip. The value and tint helpers read status together with hasCapturedAudio
 * and hasReceivedTranslation, and both chips() and strip() build on them, so the two layouts
 * agree. Nothing is stored between calls.
 */
#include "ui/MacSessionStatusPanel.h"

#include "settings/TranslationSettingsTitles.h"

namespace orvanelle {

// Connecting counts as active, so the transcript panel appears before any text has arrived.
bool MacSessionStatusPanel::isActive() const {
    return status == TranslationStatus::connecting || status == TranslationStatus::listening;
}

// Text left from a session keeps the panel open after it ends or fails; it hides once both
// transcripts are empty and no session is active.
bool MacSessionStatusPanel::shouldShowTranscriptPanel() const {
    return isActive() || !latestInputTranscript.empty() || !latestOutputTranscript.empty();
}

platform::LocalizedText MacSessionStatusPanel::credentialValue() const {
    // Busy comes before hasCredential, so a sign-in in progress shows even when a credential is
    // already stored.
    if (isCredentialBusy) return {"credential.signingIn", "Signing in"};
    if (hasCredential) return credentialModeTitle;
    return {"credential.needed", "Needed"};
}

platform::LocalizedText MacSessionStatusPanel::captureValue() const {
    if (status == TranslationStatus::connecting) return {"status.preparing", "Preparing"};
    // Waiting holds only until audio arrives. In the ready and error states the chosen source's
    // title is shown, whatever hasCapturedAudio says.
    if (status == TranslationStatus::listening && !hasCapturedAudio) return {"status.waiting", "Waiting"};
    return title(macCaptureSource);
}

platform::LocalizedText MacSessionStatusPanel::translationValue() const {
    switch (status) {
        case TranslationStatus::connecting: return {"status.connecting", "Connecting"};
        case TranslationStatus::listening:
            // The furthest stage reached wins. Captured audio without a translation gives "Audio
            // in"; once a translation arrives it becomes "Live".
            if (hasReceivedTranslation) return {"status.live", "Live"};
            if (hasCapturedAudio) return {"status.audioIn", "Audio in"};
            return {"status.waiting", "Waiting"};
        case TranslationStatus::error: return {"status.error", "Error"};
        case TranslationStatus::ready: return {"status.ready", "Ready"};
    }
    // Reached only if status holds none of the four values above; without it the function would
    // end with no result.
    return {};
}

Rgb MacSessionStatusPanel::sourceTint() const {
    switch (status) {
        case TranslationStatus::ready: return OrvanelleColor::signalBlueSoft;
        // While listening, muted means no audio yet, matching "Waiting" in captureValue().
        case TranslationStatus::listening: return hasCapturedAudio ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted;
        case TranslationStatus::connecting:
        case TranslationStatus::error: return OrvanelleColor::cream;
    }
    return OrvanelleColor::muted;
}

// Ready is muted here but signalBlueSoft in sourceTint(): the source is already chosen, while no
// session is running.
Rgb MacSessionStatusPanel::sessionTint() const {
    switch (status) {
        case TranslationStatus::listening:
            return hasReceivedTranslation ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted;
        case TranslationStatus::ready: return OrvanelleColor::muted;
        case TranslationStatus::connecting:
        case TranslationStatus::error: return OrvanelleColor::cream;
    }
    return OrvanelleColor::muted;
}

std::array<MacStatusChip, 4> MacSessionStatusPanel::chips() const {
    std::string sessionIcon = "waveform";
    if (hasReceivedTranslation) {
        sessionIcon = "checkmark.circle.fill";
    } else if (status == TranslationStatus::error) {
        sessionIcon = "exclamationmark.triangle.fill";
    }
    return {
        MacStatusChip{hasCredential ? "checkmark.seal.fill" : "key.fill", {"statusChip.openAI", "OpenAI"}, credentialValue(),
                      hasCredential ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted},
        MacStatusChip{"speaker.wave.2.fill", {"statusChip.source", "Source"}, captureValue(), sourceTint()},
        MacStatusChip{"slider.horizontal.3", {"statusChip.original", "Original"}, title(macOriginalAudioMode),
                      OrvanelleColor::signalBlueSoft},
        MacStatusChip{sessionIcon, {"statusChip.session", "Session"}, translationValue(), sessionTint()},
    };
}

MacCompactStatusStrip MacSessionStatusPanel::strip() const {
    // Values are matched by position: source, session, original audio, then the source and session
    // tints. Swapping two of the same type would still compile.
    return {captureValue(), translationValue(), title(macOriginalAudioMode), sourceTint(), sessionTint()};
}

}  // namespace orvanelle
