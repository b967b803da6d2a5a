/*
 * Chooses the start/stop control's visible and spoken texts from the running flag and the input
 * level.
 */
#include "ui/TranslationControl.h"

namespace orvanelle {

platform::LocalizedText TranslationControl::controlTitle() const {
    if (isTranslating) return {"translation.stopShort", "Stop"};
    return {"translation.start", "Start translation"};
}

platform::LocalizedText TranslationControl::accessibilityLabel() const {
    if (isTranslating) return {"translation.stop", "Stop translation"};
    return {"translation.start", "Start translation"};
}

platform::LocalizedText TranslationControl::accessibilitySignalValue() const {
    if (!isTranslating) return {"status.idle", "Idle"};
    // The level is clamped before the comparison, and the threshold is inclusive: 0.08 reads as
    // detected, 0.05 still as waiting.
    if (clampLevel(signalLevel) >= 0.08) return {"accessibility.detectedMacAudio", "Detected Mac audio"};
    return {"accessibility.waitingForMacAudio", "Waiting for Mac audio"};
}

}  // namespace orvanelle
