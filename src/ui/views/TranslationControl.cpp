/*
 * Chooses the start/stop button's visible and accessibility texts from the session flag and the
 * signal level.
 */
#include "ui/views/TranslationControl.h"

namespace orvanelle {

platform::LocalizedText TranslationControl::controlTitle() const {
    if (isTranslating) return {"translation.stopShort", "Stop"};
    return {"translation.start", "Start translation"};
}

platform::LocalizedText TranslationControl::accessibilityLabel() const {
    if (isTranslating) return {"translation.stop", "Stop translation"};
    return {"translation.start", "Start translation"};
}

// The session flag is tested first, so a leftover level still reads as idle. The threshold is
// inclusive, and a NaN level clamps to 0 and reads as waiting.
platform::LocalizedText TranslationControl::accessibilitySignalValue() const {
    if (!isTranslating) return {"status.idle", "Idle"};
    if (clampLevel(signalLevel) >= 0.08) return {"accessibility.detectedAudio", "Audio detected"};
    return {"accessibility.waitingForAudio", "Waiting for audio"};
}

}  // namespace orvanelle
