/*
 * Composes the messages for cue file and transcript history failures from a case, a subject and an
 * errno value.
 */
#include "captions/CueFileError.h"

#include "platform/PresentableText.h"

#include <system_error>

namespace orvanelle {

namespace {

platform::LocalizedText description(CueFileError::Case kind, const std::string& subject, int systemError) {
    using Case = CueFileError::Case;
    // Worked out for every case, though only the four file and folder cases show it; the two ID
    // cases pass 0 and leave it unused. The generic category is the one that reads errno values.
    const std::string reason = std::generic_category().message(systemError);
    switch (kind) {
        case Case::createFailed:
            return {"error.cueFileCreate", "Could not create %1$@: %2$@.", {subject, reason}};
        case Case::writeFailed:
            return {"error.cueFileWrite", "Could not write to %1$@: %2$@.", {subject, reason}};
        case Case::readFailed:
            return {"error.cueFileRead", "Could not read %1$@: %2$@.", {subject, reason}};
        case Case::folderFailed:
            return {"error.transcriptsFolder", "Could not use the transcripts folder %1$@: %2$@.", {subject, reason}};
        case Case::notTranscriptID:
            return {"error.notTranscriptID", "\"%@\" is not a transcript ID: IDs look like 2026-03-01T14-05-09Z.",
                    {subject}};
        case Case::unknownTranscript:
            return {"error.unknownTranscript", "No kept transcript has the ID %@.", {subject}};
    }
    return {};
}

}  // namespace

// The cleaned text also becomes the subject, so equality compares what is shown, not the raw
// input.
CueFileError CueFileError::notTranscriptID(std::string_view text) {
    return {Case::notTranscriptID, platform::presentableText(text, 80), 0};
}

// The message is built in the base class first, before subject is moved into its member.
CueFileError::CueFileError(Case kind, std::string subject, int systemError)
    : LocalizedError(description(kind, subject, systemError)),
      case_(kind),
      subject_(std::move(subject)),
      systemError_(systemError) {}

}  // namespace orvanelle
