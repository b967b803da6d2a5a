#pragma once

#include "platform/LocalizedError.h"
#include "platform/audio/SoundServerError.h"

#include <string>

namespace orvanelle {

struct TranslationSettings;

// Every failure of the audio subsystem, as users read it; equal by case and payloads.
class TranslationAudioIOError : public platform::LocalizedError {
public:
    enum class Case {
        audioFileFailed,
        systemAudioCaptureStartFailed,
        applicationCaptureStartFailed,
        microphoneCaptureStartFailed,
        playbackStartFailed,
        applicationNotPlaying,
        outputDeviceUnavailable,
        soundServerStopped,
        notImplemented,
        microphonePermissionDenied,
        microphoneUnavailable,
        systemAudioCapturePermissionDenied,
    };

    // Audio files of terminal runs that cannot be read or written.
    static TranslationAudioIOError audioFileFailed(std::string detail) {
        return {Case::audioFileFailed, std::move(detail)};
    }
    // The sound server's own words for why capturing everything played failed.
    static TranslationAudioIOError systemAudioCaptureStartFailed(std::string detail) {
        return {Case::systemAudioCaptureStartFailed, std::move(detail)};
    }
    static TranslationAudioIOError applicationCaptureStartFailed(std::string application, std::string detail) {
        return {Case::applicationCaptureStartFailed, std::move(application), std::move(detail)};
    }
    static TranslationAudioIOError microphoneCaptureStartFailed(std::string detail) {
        return {Case::microphoneCaptureStartFailed, std::move(detail)};
    }
    static TranslationAudioIOError playbackStartFailed(std::string detail) {
        return {Case::playbackStartFailed, std::move(detail)};
    }
    static TranslationAudioIOError applicationNotPlaying(std::string application) {
        return {Case::applicationNotPlaying, std::move(application)};
    }
    static TranslationAudioIOError outputDeviceUnavailable(std::string deviceName) {
        return {Case::outputDeviceUnavailable, std::move(deviceName)};
    }
    static TranslationAudioIOError soundServerStopped() { return {Case::soundServerStopped, {}}; }
    static TranslationAudioIOError notImplemented() { return {Case::notImplemented, {}}; }
    static TranslationAudioIOError microphonePermissionDenied() { return {Case::microphonePermissionDenied, {}}; }
    static TranslationAudioIOError microphoneUnavailable() { return {Case::microphoneUnavailable, {}}; }
    static TranslationAudioIOError systemAudioCapturePermissionDenied() {
        return {Case::systemAudioCapturePermissionDenied, {}};
    }

    // What a sound-server failure means to someone who started translation with `settings`: the
    // cases users can act on by name, any other failure as the step that failed with the server's
    // own words.
    static TranslationAudioIOError from(const platform::audio::SoundServerError& error,
                                        const TranslationSettings& settings);

    [[nodiscard]] Case kind() const { return case_; }
    // The detail, application or device name of the cases that carry one; empty otherwise.
    [[nodiscard]] const std::string& payload() const { return payload_; }
    // The sound server's words of `applicationCaptureStartFailed`; empty otherwise.
    [[nodiscard]] const std::string& detail() const { return detail_; }

    friend bool operator==(const TranslationAudioIOError& a, const TranslationAudioIOError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_ && a.detail_ == b.detail_;
    }

private:
    TranslationAudioIOError(Case kind, std::string payload, std::string detail = {});
    Case case_;
    std::string payload_;
    std::string detail_;
};

}  // namespace orvanelle
