#include "platform/audio/pulse/PulseAudioError.h"

#include <pulse/def.h>
#include <pulse/error.h>

namespace orvanelle::platform::audio::pulse {

namespace {

SoundServerError::Kind kindOf(SoundServerError::Operation operation, int code) {
    using Kind = SoundServerError::Kind;
    using Operation = SoundServerError::Operation;
    switch (code) {
        case PA_ERR_ACCESS: return Kind::accessDenied;
        case PA_ERR_CONNECTIONTERMINATED: return Kind::serverStopped;
        // A stream on a device that is not there: refused at the start, or ended by the server.
        case PA_ERR_NOENTITY:
        case PA_ERR_KILLED:
            if (operation == Operation::play) return Kind::sinkUnavailable;
            if (operation == Operation::captureMicrophone) return Kind::noMicrophone;
            return Kind::failed;
        default: return Kind::failed;
    }
}

}  // namespace

SoundServerError pulseAudioError(SoundServerError::Operation operation, int code) {
    const char* text = pa_strerror(code);
    return {kindOf(operation, code), operation, code, text != nullptr ? text : "Unknown error"};
}

}  // namespace orvanelle::platform::audio::pulse
