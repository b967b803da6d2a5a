#pragma once

#include "model/TranslationStatus.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>

namespace orvanelle {

// What the runtime tells the view model; the only channel between them.
class TranslationRuntimeEvent {
public:
    enum class Case { statusChanged, inputVolumeChanged, outputAudioReceived, inputTranscriptDelta, outputTranscriptDelta, fatalError };

    static TranslationRuntimeEvent statusChanged(TranslationStatus status) { return {Case::statusChanged, status}; }
    // A captured chunk on its way to the service: its level, and its size in 24 kHz PCM16 bytes.
    static TranslationRuntimeEvent inputVolumeChanged(double level, std::int64_t byteCount = 0) {
        return {Case::inputVolumeChanged, InputAudio{level, byteCount}};
    }
    static TranslationRuntimeEvent outputAudioReceived(std::int64_t byteCount) { return {Case::outputAudioReceived, byteCount}; }
    static TranslationRuntimeEvent inputTranscriptDelta(std::string text) { return {Case::inputTranscriptDelta, std::move(text)}; }
    static TranslationRuntimeEvent outputTranscriptDelta(std::string text) { return {Case::outputTranscriptDelta, std::move(text)}; }
    static TranslationRuntimeEvent fatalError(std::string message) { return {Case::fatalError, std::move(message)}; }

    [[nodiscard]] Case kind() const { return case_; }
    [[nodiscard]] TranslationStatus status() const { return std::get<TranslationStatus>(payload_); }
    [[nodiscard]] double level() const { return std::get<InputAudio>(payload_).level; }
    // The size of the received audio, or of the captured chunk.
    [[nodiscard]] std::int64_t byteCount() const;
    // The transcript piece or the error message.
    [[nodiscard]] const std::string& text() const { return std::get<std::string>(payload_); }

    friend bool operator==(const TranslationRuntimeEvent&, const TranslationRuntimeEvent&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const TranslationRuntimeEvent& event);

private:
    struct InputAudio {
        double level = 0.0;
        std::int64_t byteCount = 0;
        friend bool operator==(const InputAudio&, const InputAudio&) = default;
    };
    using Payload = std::variant<TranslationStatus, InputAudio, std::int64_t, std::string>;
    TranslationRuntimeEvent(Case kind, Payload payload) : case_(kind), payload_(std::move(payload)) {}

    Case case_;
    Payload payload_;
};

}  // namespace orvanelle
