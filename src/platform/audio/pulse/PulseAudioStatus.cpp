/*
 * Translates libpulse error codes into the audio layer's statuses and into readable failure text.
 */
#include "platform/audio/pulse/PulseAudioStatus.h"

#include <pulse/def.h>
#include <pulse/error.h>

namespace orvanelle::platform::audio::pulse {

// Expects the positive `PA_ERR_` codes; a bare negative result from a libpulse call would land in
// the default case.
OSStatus statusFromPulseError(int error) {
    switch (error) {
        case PA_OK: return noErr;
        case PA_ERR_ACCESS: return statusCode("deny");
        case PA_ERR_CONNECTIONREFUSED: return statusCode("conn");
        case PA_ERR_CONNECTIONTERMINATED: return kAudioHardwareNotRunningError;
        case PA_ERR_NOENTITY: return kAudioHardwareBadObjectError;
        case PA_ERR_INVALID: return kAudio_ParamError;
        case PA_ERR_NOTSUPPORTED: return statusCode("unop");
        case PA_ERR_TIMEOUT: return statusCode("time");
        case PA_ERR_KILLED: return statusCode("kill");
        case PA_ERR_EXIST: return statusCode("exst");
        case PA_ERR_BADSTATE: return kAudioHardwareIllegalOperationError;
        // Codes without a case, such as `PA_ERR_INTERNAL`, still come out as a failure, never as
        // `noErr`.
        default: return kAudioHardwareUnspecifiedError;
    }
}

std::string failureDescription(const std::string& operation, int error) {
    const char* text = pa_strerror(error);
    // Appending a null pointer to a string is undefined, hence the substitute text.
    return operation + " failed (" + (text != nullptr ? text : "unknown error") + ").";
}

}  // namespace orvanelle::platform::audio::pulse
