/*
 * Builds the two transcript boxes from the panel's texts, with placeholders and heights that
 * depend on whether translation is running.
 */
#include "ui/views/LiveTranscriptPanel.h"

namespace orvanelle {

platform::LocalizedText LiveTranscriptPanel::headerDetail() const {
    if (isTranslating) return {"transcript.autoScrolling", "Auto-scrolling"};
    return {"transcript.sessionText", "Session text"};
}

TranscriptWindow LiveTranscriptPanel::translatedWindow() const {
    // The values are positional and must follow TranscriptWindow's field order. The placeholder is
    // filled in even when there is text; showsPlaceholder() decides whether it applies.
    return {{"transcript.translated", "Translated"},
            translatedTranscript,
            isTranslating ? platform::LocalizedText{"transcript.waitingTranslated", "Waiting for translated speech."}
                          : platform::LocalizedText{"transcript.translatedAppearsHere", "Translated speech appears here."},
            isTranslating ? 188.0 : 154.0,
            true};
}

TranscriptWindow LiveTranscriptPanel::originalWindow() const {
    // Not primary, so this box stays shorter than the translated one in both states, 76 against
    // 188 while translating.
    return {{"transcript.original", "Original"},
            originalTranscript,
            isTranslating ? platform::LocalizedText{"transcript.waitingSource", "Waiting for source speech."}
                          : platform::LocalizedText{"transcript.originalAppearsHere", "Original speech appears here."},
            isTranslating ? 76.0 : 64.0,
            false};
}

}  // namespace orvanelle
