#pragma once

#include "platform/LocalizedError.h"

#include <cstdint>
#include <string>

namespace orvanelle {

// Every failure of the audio subsystem; equal by case and payload.
class TranslationAudioIOError : public platform::LocalizedError {
public:
    enum class Case {
        audioEngineStartFailed,
        systemAudioCaptureStartFailed,
        outputDeviceUnavailable,
        notImplemented,
        microphonePermissionDenied,
        microphoneUnavailable,
        audioEngineStartUnavailable,
        unsupportedCaptureFormat,
        systemAudioCapturePermissionDenied,
    };

    static TranslationAudioIOError audioEngineStartFailed(std::string detail) {
        return {Case::audioEngineStartFailed, std::move(detail)};
    }
    static TranslationAudioIOError systemAudioCaptureStartFailed(std::string detail) {
        return {Case::systemAudioCaptureStartFailed, std::move(detail)};
    }
    static TranslationAudioIOError outputDeviceUnavailable(std::string deviceName) {
        return {Case::outputDeviceUnavailable, std::move(deviceName)};
    }
    static TranslationAudioIOError notImplemented() { return {Case::notImplemented, {}}; }
    static TranslationAudioIOError microphonePermissionDenied() { return {Case::microphonePermissionDenied, {}}; }
    static TranslationAudioIOError microphoneUnavailable() { return {Case::microphoneUnavailable, {}}; }
    static TranslationAudioIOError audioEngineStartUnavailable() { return {Case::audioEngineStartUnavailable, {}}; }
    static TranslationAudioIOError unsupportedCaptureFormat() { return {Case::unsupportedCaptureFormat, {}}; }
    static TranslationAudioIOError systemAudioCapturePermissionDenied() {
        return {Case::systemAudioCapturePermissionDenied, {}};
    }

    [[nodiscard]] Case kind() const { return case_; }
    // The text of the three cases that carry one; empty otherwise.
    [[nodiscard]] const std::string& payload() const { return payload_; }

    friend bool operator==(const TranslationAudioIOError& a, const TranslationAudioIOError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

    // The status permission failure of the sound layer (four characters "!hog").
    static constexpr std::int32_t permissionStatus = 0x21686F67;

    // 0 passes; the permission status raises `systemAudioCapturePermissionDenied`; any other status
    // raises `systemAudioCaptureStartFailed` with operation + " failed (" + description + ").".
    static void check(std::int32_t status, const std::string& operation);
    // The four bytes of `status`, most significant first, in single quotes when all are printable
    // ASCII (0x20 ... 0x7E); otherwise the status as a signed decimal number.
    static std::string statusDescription(std::int32_t status);

private:
    TranslationAudioIOError(Case kind, std::string payload);
    Case case_;
    std::string payload_;
};

}  // namespace orvanelle
