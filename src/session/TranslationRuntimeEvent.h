#pragma once

#include "model/TranslationStatus.h"
#include "session/InputLevels.h"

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
    // Captured chunks on their way to the service: their levels in order, and their size in 24 kHz
    // PCM16 bytes.
    static TranslationRuntimeEvent inputVolumeChanged(InputLevels levels) { return {Case::inputVolumeChanged, levels}; }
    // One captured chunk.
    static TranslationRuntimeEvent inputVolumeChanged(double level, std::int64_t byteCount = 0) {
        return {Case::inputVolumeChanged, InputLevels(level, byteCount)};
    }
    static TranslationRuntimeEvent outputAudioReceived(std::int64_t byteCount) { return {Case::outputAudioReceived, byteCount}; }
    static TranslationRuntimeEvent inputTranscriptDelta(std::string text) { return {Case::inputTranscriptDelta, std::move(text)}; }
    static TranslationRuntimeEvent outputTranscriptDelta(std::string text) { return {Case::outputTranscriptDelta, std::move(text)}; }
    static TranslationRuntimeEvent fatalError(std::string message) { return {Case::fatalError, std::move(message)}; }

    [[nodiscard]] Case kind() const { return case_; }
    [[nodiscard]] TranslationStatus status() const { return std::get<TranslationStatus>(payload_); }
    // The last chunk's level.
    [[nodiscard]] double level() const { return std::get<InputLevels>(payload_).last(); }
    [[nodiscard]] const InputLevels& inputLevels() const { return std::get<InputLevels>(payload_); }
    // The size of the received audio, or of the captured chunks.
    [[nodiscard]] std::int64_t byteCount() const;
    // The transcript piece or the error message.
    [[nodiscard]] const std::string& text() const { return std::get<std::string>(payload_); }

    friend bool operator==(const TranslationRuntimeEvent&, const TranslationRuntimeEvent&) = default;
    friend std::ostream& operator<<(std::ostream& stream, const TranslationRuntimeEvent& event);

private:
    using Payload = std::variant<TranslationStatus, InputLevels, std::int64_t, std::string>;
    TranslationRuntimeEvent(Case kind, Payload payload) : case_(kind), payload_(std::move(payload)) {}

    Case case_;
    Payload payload_;
};

}  // namespace orvanelle
