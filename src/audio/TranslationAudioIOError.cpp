#include "audio/TranslationAudioIOError.h"

namespace orvanelle {

namespace {

platform::LocalizedText description(TranslationAudioIOError::Case kind, const std::string& payload) {
    using Case = TranslationAudioIOError::Case;
    switch (kind) {
        case Case::audioEngineStartFailed:
        case Case::systemAudioCaptureStartFailed:
            return {"error.audioStartFailed", "Could not start audio capture: %@", {payload}};
        case Case::outputDeviceUnavailable:
            return {"error.outputDeviceUnavailable",
                    "The selected output device is unavailable: %@. Choose another output and start translation again.",
                    {payload}};
        case Case::notImplemented:
            return {"error.audioNotAvailable", "Audio capture and playback are not available in this build."};
        case Case::microphonePermissionDenied:
            return {"error.microphonePermissionDenied",
                    "The sound server refused access to the microphone. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it microphone access, then start translation again."};
        case Case::microphoneUnavailable:
            return {"error.microphoneUnavailable", "No microphone is available for translation."};
        case Case::audioEngineStartUnavailable:
            return {"error.audioEngineStartUnavailable",
                    "Orvanelle could not start live audio. Check microphone access and try again."};
        case Case::unsupportedCaptureFormat:
            return {"error.unsupportedCaptureFormat", "The current audio capture format is not supported for translation."};
        case Case::systemAudioCapturePermissionDenied:
            return {"error.systemAudioCapturePermissionDenied",
                    "The sound server refused access to the audio. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it audio access, then start translation again."};
    }
    return {};
}

}  // namespace

TranslationAudioIOError::TranslationAudioIOError(Case kind, std::string payload)
    : LocalizedError(description(kind, payload)), case_(kind), payload_(std::move(payload)) {}

void TranslationAudioIOError::check(std::int32_t status, const std::string& operation) {
    if (status == 0) return;
    if (status == permissionStatus) throw systemAudioCapturePermissionDenied();
    throw systemAudioCaptureStartFailed(operation + " failed (" + statusDescription(status) + ").");
}

std::string TranslationAudioIOError::statusDescription(std::int32_t status) {
    const auto bits = static_cast<std::uint32_t>(status);
    std::string characters;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((bits >> shift) & 0xFF);
        if (byte < 0x20 || byte > 0x7E) return std::to_string(status);
        characters.push_back(static_cast<char>(byte));
    }
    return "'" + characters + "'";
}

}  // namespace orvanelle
