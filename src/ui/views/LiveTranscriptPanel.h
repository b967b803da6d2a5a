/*
 * Describes the transcript area as plain values for a view to draw. LiveTranscriptPanel holds the
 * session's texts and produces a TranscriptWindow for each; that window then derives its own
 * colours and opacities from its text and primary flag.
 */
#pragma once

#include "platform/LocalizedText.h"
#include "ui/views/OrvanelleColor.h"

#include <string>

namespace orvanelle {

// One scrolling transcript box with its upper-case title.
struct TranscriptWindow {
    platform::LocalizedText title;
    // A copy of the panel's text, so a window does not follow later changes to the panel and has
    // to be built again.
    std::string transcript;
    platform::LocalizedText placeholder;
    double height = 0;
    // Selects the stronger styling: a denser fill, a blue outline and, once there is text, the
    // brighter text colour.
    bool isPrimary = false;

    // Identifies the invisible marker under the text that scrolling keeps in view.
    static constexpr const char* bottomID = "mac-transcript-bottom";
    static constexpr double scrollAnimationSeconds = 0.16;

    [[nodiscard]] bool showsPlaceholder() const { return transcript.empty(); }
    [[nodiscard]] Rgb textColor() const {
        // A placeholder is muted even in the primary box, so it does not pass for real speech.
        return (isPrimary && !showsPlaceholder()) ? OrvanelleColor::text : OrvanelleColor::muted;
    }
    [[nodiscard]] Rgb fill() const { return OrvanelleColor::ink; }
    [[nodiscard]] double fillOpacity() const { return isPrimary ? 0.52 : 0.36; }
    [[nodiscard]] Rgb outline() const { return isPrimary ? OrvanelleColor::signalBlueSoft : OrvanelleColor::ring; }
    [[nodiscard]] double outlineOpacity() const { return isPrimary ? 0.34 : 0.7; }
};

// The two live transcripts, translated above original.
struct LiveTranscriptPanel {
    bool isTranslating = false;
    std::string originalTranscript;
    std::string translatedTranscript;

    [[nodiscard]] platform::LocalizedText title() const { return {"transcript.title", "Transcript"}; }
    [[nodiscard]] platform::LocalizedText headerDetail() const;
    [[nodiscard]] Rgb headerDetailTint() const {
        return isTranslating ? OrvanelleColor::signalBlueSoft : OrvanelleColor::muted;
    }
    [[nodiscard]] TranscriptWindow translatedWindow() const;
    [[nodiscard]] TranscriptWindow originalWindow() const;
};

}  // namespace orvanelle
