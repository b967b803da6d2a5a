/*
 * Builds the audio errors users read, and translates sound-server failures into them. A server
 * error enters through from(), which weighs its kind first, then the failed operation, then the
 * capture source in the settings, and picks a factory. The factory's constructor has description()
 * turn the case and its strings into a message key, an English text and the arguments for its
 * placeholders.
 */
#include "audio/TranslationAudioIOError.h"

#include "model/TranslationSettings.h"
#include "platform/PresentableText.h"

namespace orvanelle {

namespace {

// The order of the arguments matters where a text has two placeholders: %1$@ takes the payload and
// %2$@ the detail. Cases without a placeholder ignore both strings.
platform::LocalizedText description(TranslationAudioIOError::Case kind, const std::string& payload,
                                    const std::string& detail) {
    using Case = TranslationAudioIOError::Case;
    switch (kind) {
        case Case::audioFileFailed:
            return {"error.audioStartFailed", "Could not start audio capture: %@", {payload}};
        case Case::systemAudioCaptureStartFailed:
            return {"error.systemAudioCaptureFailed", "Could not start capturing this computer's audio: %@.", {payload}};
        case Case::applicationCaptureStartFailed:
            return {"error.applicationCaptureFailed", "Could not start capturing the audio of %1$@: %2$@.",
                    {payload, detail}};
        case Case::microphoneCaptureStartFailed:
            return {"error.microphoneCaptureFailed", "Could not start recording the microphone: %@.", {payload}};
        case Case::playbackStartFailed:
            return {"error.playbackFailed", "Could not play the translated speech: %@.", {payload}};
        case Case::applicationNotPlaying:
            return {"error.applicationNotPlaying",
                    "%@ is not playing audio now. Start playback in it, then start translation again.",
                    {payload}};
        case Case::outputDeviceUnavailable:
            return {"error.outputDeviceUnavailable",
                    "The selected output device is unavailable: %@. Choose another output and start translation again.",
                    {payload}};
        case Case::soundServerStopped:
            return {"error.soundServerStopped", "The sound server stopped. Start translation again when audio is back."};
        case Case::notImplemented:
            return {"error.audioNotAvailable", "Audio capture and playback are not available in this build."};
        case Case::microphonePermissionDenied:
            return {"error.microphonePermissionDenied",
                    "The sound server refused access to the microphone. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it microphone access, then start translation again."};
        case Case::microphoneUnavailable:
            return {"error.microphoneUnavailable", "No microphone is available for translation."};
        case Case::systemAudioCapturePermissionDenied:
            return {"error.systemAudioCapturePermissionDenied",
                    "The sound server refused access to the audio. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it audio access, then start translation again."};
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can point out a case added without a text.
    return {};
}

// Falls back to the application's ID when the source has no display name, so the message still
// says which application failed.
const std::string& applicationName(const CaptureSource& source) {
    return source.displayName().empty() ? source.appID() : source.displayName();
}

}  // namespace

// The base class is initialized before the members, so description() reads payload and detail
// while they are still intact; the moves into the members come afterwards.
TranslationAudioIOError::TranslationAudioIOError(Case kind, std::string payload, std::string detail)
    : LocalizedError(description(kind, payload, detail)),
      case_(kind),
      payload_(std::move(payload)),
      detail_(std::move(detail)) {}

TranslationAudioIOError TranslationAudioIOError::from(const platform::audio::SoundServerError& error,
                                                      const TranslationSettings& settings) {
    using Kind = platform::audio::SoundServerError::Kind;
    using Operation = platform::audio::SoundServerError::Operation;
    const CaptureSource& source = settings.captureSource;
    // The server's words may carry names from outside (a sink's, a client's).
    const std::string text = platform::presentableText(error.text());
    const bool microphone = source.kind() == CaptureSource::Case::microphone;
    switch (error.kind()) {
        // A refusal is told apart only by source: capturing one application gives the same message
        // as capturing everything, since both are refused access to audio rather than to a
        // microphone.
        case Kind::accessDenied:
            return microphone ? microphonePermissionDenied() : systemAudioCapturePermissionDenied();
        case Kind::sinkUnavailable: {
            const auto& output = settings.outputDeviceSelection;
            // The default sink missing is no choice of the user's to undo: it is a playback failure.
            if (output.kind() != OutputDeviceSelection::Case::device) return playbackStartFailed(text);
            // The device's name is preferred and its uid stands in when the name is empty. The
            // server's own text is dropped here, as the message has room for the device only.
            return outputDeviceUnavailable(output.name().empty() ? output.uid() : output.name());
        }
        case Kind::noMicrophone: return microphoneUnavailable();
        case Kind::serverStopped: return soundServerStopped();
        // Only this kind goes on to the checks below; the others have returned by then.
        case Kind::failed: break;
    }
    // Tested before the source, because playback can fail whatever is being captured: a failed
    // play in a microphone session reads as a playback failure, not a recording one.
    if (error.operation() == Operation::play) return playbackStartFailed(text);
    switch (source.kind()) {
        case CaptureSource::Case::microphone: return microphoneCaptureStartFailed(text);
        case CaptureSource::Case::selectedApp: return applicationCaptureStartFailed(applicationName(source), text);
        case CaptureSource::Case::systemAudio: break;
    }
    // Shared end for system audio and for any source kind the switch does not name.
    return systemAudioCaptureStartFailed(text);
}

}  // namespace orvanelle
