#pragma once

#include "model/Bytes.h"

#include <iosfwd>
#include <string>
#include <variant>

namespace orvanelle {

// One parsed message of the realtime service.
class RealtimeTranslationEvent {
public:
    enum class Case { outputAudio, inputTranscriptDelta, outputTranscriptDelta, error, sessionClosed, ignored };

    static RealtimeTranslationEvent outputAudio(Bytes data) { return {Case::outputAudio, std::move(data)}; }
    static RealtimeTranslationEvent inputTranscriptDelta(std::string text) { return {Case::inputTranscriptDelta, std::move(text)}; }
    static RealtimeTranslationEvent outputTranscriptDelta(std::string text) { return {Case::outputTranscriptDelta, std::move(text)}; }
    static RealtimeTranslationEvent error(std::string message) { return {Case::error, std::move(message)}; }
    static RealtimeTranslationEvent sessionClosed() { return {Case::sessionClosed, std::monostate{}}; }
    static RealtimeTranslationEvent ignored() { return {Case::ignored, std::monostate{}}; }

    [[nodiscard]] Case kind() const { return case_; }
    // The audio of `outputAudio`; empty for other cases.
    [[nodiscard]] const Bytes& data() const;
    // The text of the transcript cases and the message of `error`; empty for other cases.
    [[nodiscard]] const std::string& text() const;

    friend bool operator==(const RealtimeTranslationEvent&, const RealtimeTranslationEvent&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const RealtimeTranslationEvent& event);

private:
    using Payload = std::variant<std::monostate, Bytes, std::string>;
    // Each payload is built in place: moving a whole variant in trips g++ 12's
    // maybe-uninitialized warning in every caller.
    RealtimeTranslationEvent(Case kind, std::monostate) : case_(kind), payload_(std::in_place_type<std::monostate>) {}
    RealtimeTranslationEvent(Case kind, Bytes data) : case_(kind), payload_(std::in_place_type<Bytes>, std::move(data)) {}
    RealtimeTranslationEvent(Case kind, std::string text)
        : case_(kind), payload_(std::in_place_type<std::string>, std::move(text)) {}

    Case case_;
    Payload payload_;
};

}  // namespace orvanelle
