#pragma once

#include "captions/Cue.h"
#include "platform/LocalizedText.h"
#include "ui/views/OrvanelleColor.h"

#include <array>
#include <string>
#include <vector>

namespace orvanelle {

// Which transcript a save or a copy takes.
enum class TranscriptChoice { translation, source, both };

// The formats a transcript is saved in.
enum class TranscriptFileFormat { srt, vtt, text };

// The choices of "Save transcript…" and "Copy all", and what they say afterwards.
struct TranscriptExport {
    static constexpr std::array<TranscriptChoice, 3> choices{TranscriptChoice::translation, TranscriptChoice::source,
                                                             TranscriptChoice::both};
    static constexpr std::array<TranscriptFileFormat, 3> formats{TranscriptFileFormat::srt, TranscriptFileFormat::vtt,
                                                                 TranscriptFileFormat::text};
    static constexpr const char* saveIconName = "square.and.arrow.down";
    static constexpr const char* copyIconName = "doc.on.clipboard";

    // The cues of `choice` in `cues` (closing order); both transcripts come interleaved by start time,
    // in closing order where they start together.
    [[nodiscard]] static std::vector<Cue> cuesOf(const std::vector<Cue>& cues, TranscriptChoice choice);

    [[nodiscard]] static platform::LocalizedText choiceTitle(TranscriptChoice choice);
    [[nodiscard]] static platform::LocalizedText formatTitle(TranscriptFileFormat format);
    // Without the dot: "srt", "vtt", "txt".
    [[nodiscard]] static std::string extension(TranscriptFileFormat format);
    // What the format picker and the file chooser's filter say: "SubRip subtitles (.srt)" and
    // "SubRip subtitles (*.srt)" around the localised title.
    [[nodiscard]] static std::string pickerEntry(const std::string& title, TranscriptFileFormat format);
    [[nodiscard]] static std::string nameFilter(const std::string& title, TranscriptFileFormat format);
    // The name the file chooser suggests: the localised base name with the format's extension.
    [[nodiscard]] static std::string suggestedFileName(const std::string& baseName, TranscriptFileFormat format);

    [[nodiscard]] static platform::LocalizedText saveLabel() { return {"transcript.save", "Save transcript…"}; }
    [[nodiscard]] static platform::LocalizedText saveToolTip() {
        return {"tooltip.saveTranscript", "Save or copy the session's transcript (Ctrl+S)"};
    }
    [[nodiscard]] static platform::LocalizedText title() { return {"transcript.save.title", "Save transcript"}; }
    [[nodiscard]] static platform::LocalizedText choiceLabel() { return {"transcript.save.choice", "Transcript"}; }
    [[nodiscard]] static platform::LocalizedText formatLabel() { return {"transcript.save.format", "Format"}; }
    [[nodiscard]] static platform::LocalizedText chooseFileLabel() { return {"transcript.save.chooseFile", "Save…"}; }
    // The file chooser's own button.
    [[nodiscard]] static platform::LocalizedText acceptLabel() { return {"transcript.save.accept", "Save"}; }
    [[nodiscard]] static platform::LocalizedText copyLabel() { return {"transcript.copyAll", "Copy all"}; }
    [[nodiscard]] static platform::LocalizedText closeLabel() { return {"transcript.save.close", "Close"}; }
    [[nodiscard]] static platform::LocalizedText fileBaseName() { return {"transcript.save.fileName", "transcript"}; }
    [[nodiscard]] static platform::LocalizedText savedMessage(const std::string& path) {
        return {"transcript.saved", "Saved to %@.", {path}};
    }
    [[nodiscard]] static platform::LocalizedText failedMessage(const std::string& path, const std::string& reason) {
        return {"transcript.saveFailed", "Could not save the transcript to %@: %@", {path, reason}};
    }
    [[nodiscard]] static platform::LocalizedText notLocalReason() {
        return {"transcript.saveFailed.notLocal", "only files on this computer can be written."};
    }
    [[nodiscard]] static platform::LocalizedText copiedMessage() { return {"transcript.copied", "Copied to the clipboard."}; }

    static constexpr const char* succeededIconName = "checkmark.circle.fill";
    static constexpr const char* failedIconName = "exclamationmark.triangle.fill";
    [[nodiscard]] static Rgb resultTint(bool failed) { return failed ? OrvanelleColor::cream : OrvanelleColor::signalBlueSoft; }
};

}  // namespace orvanelle
