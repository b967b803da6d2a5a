/*
 * Reads an event's size from whichever payload carries one, and prints an event as its case name
 * with the payload in parentheses.
 */
#include "session/TranslationRuntimeEvent.h"

#include <ostream>

namespace orvanelle {

std::int64_t TranslationRuntimeEvent::byteCount() const {
    if (const auto* input = std::get_if<InputLevels>(&payload_)) return input->byteCount();
    // Only the plain count is left to read here; a status or text payload makes `std::get` throw
    // `std::bad_variant_access`.
    return std::get<std::int64_t>(payload_);
}

std::ostream& operator<<(std::ostream& stream, const TranslationRuntimeEvent& event) {
    using Case = TranslationRuntimeEvent::Case;
    switch (event.kind()) {
        case Case::statusChanged: return stream << "statusChanged(" << event.status() << ")";
        case Case::inputVolumeChanged: {
            stream << "inputVolumeChanged(";
            // Each level brings its own separator because the byte count follows: levels 0.5 and
            // 0.25 with 4800 bytes print as `inputVolumeChanged(0.5, 0.25, 4800)`.
            for (const double level : event.inputLevels().levels()) stream << level << ", ";
            return stream << event.byteCount() << ")";
        }
        case Case::outputAudioReceived: return stream << "outputAudioReceived(" << event.byteCount() << ")";
        case Case::inputTranscriptDelta: return stream << "inputTranscriptDelta(\"" << event.text() << "\")";
        case Case::outputTranscriptDelta: return stream << "outputTranscriptDelta(\"" << event.text() << "\")";
        case Case::fatalError: return stream << "fatalError(\"" << event.text() << "\")";
    }
    return stream;
}

}  // namespace orvanelle
