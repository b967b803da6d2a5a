/*
 * Summarises a session as four chips and a compact strip. The status is the main switch; the
 * captured-audio and received-translation flags refine it while listening. Both summaries use the
 * same value and tint helpers, so they agree on the capture and session state.
 */
#include "ui/views/SessionStatusPanel.h"

#include "settings/TranslationSettingsTitles.h"

namespace orvanelle {

bool SessionStatusPanel::isActive() const {
    return status == TranslationStatus::connecting || status == TranslationStatus::listening;
}

bool SessionStatusPanel::shouldShowTranscriptPanel() const {
    // Text left from a session keeps the panel visible after it stops; it hides only when inactive
    // with both transcripts empty.
    return isActive() || !latestInputTranscript.empty() || !latestOutputTranscript.empty();
}

platform::LocalizedText SessionStatusPanel::credentialValue() const {
    // Busy is tested first, so signing in shows even when a credential is already stored.
    if (isCredentialBusy) return {"credential.signingIn", "Signing in"};
    if (hasCredential) return credentialModeTitle;
    return {"credential.needed", "Needed"};
}

platform::LocalizedText SessionStatusPanel::captureValue() const {
    if (status == TranslationStatus::connecting) return {"status.preparing", "Preparing"};
    // Listening alone does not prove that sound arrives, so the source's name is held back until
    // audio has been captured.
    if (status == TranslationStatus::listening && !hasCapturedAudio) return {"status.waiting", "Waiting"};
    // Ready and error also end here, naming the chosen source whatever the captured flag says.
    return title(captureSource);
}

platform::LocalizedText SessionStatusPanel::translationValue() const {
    switch (status) {
        case TranslationStatus::connecting: return {"status.connecting", "Connecting"};
        case TranslationStatus::listening:
            // The furthest stage wins: a received translation reads "Live" even though audio was
            // captured too. Captured audio alone gives "Audio in", and neither gives "Waiting".
            if (hasReceivedTranslation) return {"status.live", "Live"};
            if (hasCapturedAudio) return {"status.audioIn", "Audio in"};
            return {"status.waiting", "Waiting"};
        case TranslationStatus::error: return {"status.error", "Error"};
        case TranslationStatus::ready: return {"status.ready", "Ready"};
    }
    // Empty text for a status outside the enum's cases; keeping the switch without a default lets
    // compilers warn when a new status is left out.
    return {};
}

Rgb SessionStatusPanel::sourceTint() const {
    switch (status) {
        case TranslationStatus::ready: return OrvanelleColor::signalBlueSoft;
        // Muted here goes with the "Waiting" text of captureValue(); the tint turns blue on the
        // same flag that brings in the source's name.
        case TranslationStatus::listening: return hasCapturedAudio ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted;
        case TranslationStatus::connecting:
        case TranslationStatus::error: return OrvanelleColor::cream;
    }
    return OrvanelleColor::muted;
}

Rgb SessionStatusPanel::sessionTint() const {
    switch (status) {
        case TranslationStatus::listening:
            // Follows the translation flag, not the audio one, so "Audio in" is still muted and
            // only "Live" is blue.
            return hasReceivedTranslation ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted;
        case TranslationStatus::ready: return OrvanelleColor::muted;
        case TranslationStatus::connecting:
        case TranslationStatus::error: return OrvanelleColor::cream;
    }
    return OrvanelleColor::muted;
}

std::array<StatusChip, 4> SessionStatusPanel::chips() const {
    std::string sessionIcon = "waveform";
    if (hasReceivedTranslation) {
        sessionIcon = "checkmark.circle.fill";
    } else if (status == TranslationStatus::error) {
        sessionIcon = "exclamationmark.triangle.fill";
    }
    // The order is fixed: credential, source, original audio, session. The first chip's icon and
    // tint depend only on a stored credential, while its text checks busy first, so a first
    // sign-in shows the key icon, muted, with "Signing in".
    return {
        StatusChip{hasCredential ? "checkmark.seal.fill" : "key.fill", {"statusChip.openAI", "OpenAI"}, credentialValue(),
                      hasCredential ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted},
        StatusChip{"speaker.wave.2.fill", {"statusChip.source", "Source"}, captureValue(), sourceTint()},
        StatusChip{"slider.horizontal.3", {"statusChip.original", "Original"}, title(originalAudioMode),
                      OrvanelleColor::signalBlueSoft},
        StatusChip{sessionIcon, {"statusChip.session", "Session"}, translationValue(), sessionTint()},
    };
}

CompactStatusStrip SessionStatusPanel::strip() const {
    // Positional values: the three texts come first, then the source and session tints. The
    // original audio text has no tint of its own here.
    return {captureValue(), translationValue(), title(originalAudioMode), sourceTint(), sessionTint()};
}

}  // namespace orvanelle
