#pragma once

#include "platform/LocalizedText.h"
#include "model/TranslationSettings.h"
#include "model/TranslationStatus.h"
#include "ui/views/StatusChip.h"

#include <array>
#include <string>

namespace orvanelle {

// The panel under the status messages: four status chips when idle with no transcript, otherwise
// the compact strip above the live transcripts.
struct SessionStatusPanel {
    bool hasCredential = false;
    platform::LocalizedText credentialModeTitle;
    bool isCredentialBusy = false;
    TranslationStatus status = TranslationStatus::ready;
    bool hasCapturedAudio = false;
    bool hasReceivedTranslation = false;
    std::string latestInputTranscript;
    std::string latestOutputTranscript;
    CaptureSource captureSource = CaptureSource::systemAudio();
    OriginalAudioMode originalAudioMode = OriginalAudioMode::leaveAlone;
    OutputDeviceSelection outputDeviceSelection = OutputDeviceSelection::systemDefault();

    [[nodiscard]] bool isActive() const;
    [[nodiscard]] bool shouldShowTranscriptPanel() const;

    [[nodiscard]] platform::LocalizedText credentialValue() const;
    [[nodiscard]] platform::LocalizedText captureValue() const;
    [[nodiscard]] platform::LocalizedText translationValue() const;

    // Credential, source, original, session.
    [[nodiscard]] std::array<StatusChip, 4> chips() const;
    [[nodiscard]] CompactStatusStrip strip() const;

private:
    [[nodiscard]] Rgb sourceTint() const;
    [[nodiscard]] Rgb sessionTint() const;
};

}  // namespace orvanelle
