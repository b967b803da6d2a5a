#pragma once

#include "platform/LocalizedText.h"
#include "session/TranslationSettings.h"
#include "session/TranslationStatus.h"
#include "ui/MacStatusChip.h"

#include <array>
#include <string>

namespace orvanelle {

// The panel under the status messages: four status chips when idle with no transcript, otherwise
// the compact strip above the live transcripts.
struct MacSessionStatusPanel {
    bool hasCredential = false;
    platform::LocalizedText credentialModeTitle;
    bool isCredentialBusy = false;
    TranslationStatus status = TranslationStatus::ready;
    bool hasCapturedAudio = false;
    bool hasReceivedTranslation = false;
    std::string latestInputTranscript;
    std::string latestOutputTranscript;
    MacCaptureSource macCaptureSource = MacCaptureSource::systemAudio();
    MacOriginalAudioMode macOriginalAudioMode = MacOriginalAudioMode::leaveAlone;
    MacOutputDeviceSelection macOutputDeviceSelection = MacOutputDeviceSelection::systemDefault();

    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool shouldShowTranscriptPanel() const;

    [[nodiscard]] platform::LocalizedText credentialValue() const;
    [[nodiscard]] platform::LocalizedText captureValue() const;
    [[nodiscard]] platform::LocalizedText translationValue() const;

    // Credential, source, original, session.
    [[nodiscard]] std::array<MacStatusChip, 4> chips() const;
    [[nodiscard]] MacCompactStatusStrip strip() const;

private:
    [[nodiscard]] Rgb sourceTint() const;
    [[nodiscard]] Rgb sessionTint() const;
};

}  // namespace orvanelle
