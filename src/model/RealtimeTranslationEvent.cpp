/*
 * Reads an event's payload and prints events to a stream. Both accessors go by the type the
 * variant holds, not by the case, and fall back to a shared empty value, so they can be called on
 * an event of any case.
 */
#include "model/RealtimeTranslationEvent.h"

#include <ostream>

namespace orvanelle {

const Bytes& RealtimeTranslationEvent::data() const {
    // Static because a reference to it is returned and must outlive the call.
    static const Bytes none;
    const auto* bytes = std::get_if<Bytes>(&payload_);
    return bytes ? *bytes : none;
}

const std::string& RealtimeTranslationEvent::text() const {
    static const std::string none;
    const auto* string = std::get_if<std::string>(&payload_);
    return string ? *string : none;
}

std::ostream& operator<<(std::ostream& stream, const RealtimeTranslationEvent& event) {
    switch (event.kind()) {
        // Audio is printed as its size only, while transcripts and error messages are printed in
        // full.
        case RealtimeTranslationEvent::Case::outputAudio: return stream << "outputAudio(" << event.data().size() << " bytes)";
        case RealtimeTranslationEvent::Case::inputTranscriptDelta: return stream << "inputTranscriptDelta(" << event.text() << ")";
        case RealtimeTranslationEvent::Case::outputTranscriptDelta: return stream << "outputTranscriptDelta(" << event.text() << ")";
        case RealtimeTranslationEvent::Case::error: return stream << "error(" << event.text() << ")";
        case RealtimeTranslationEvent::Case::sessionClosed: return stream << "sessionClosed";
        case RealtimeTranslationEvent::Case::ignored: return stream << "ignored";
    }
    return stream;
}

}  // namespace orvanelle
