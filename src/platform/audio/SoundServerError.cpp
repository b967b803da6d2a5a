/*
 * Carries a sound server failure as an exception, putting the operation in words in front of the
 * server's own text for what().
 */
#include "platform/audio/SoundServerError.h"

namespace orvanelle::platform::audio {

// what() reads like "Connect to the sound server: Connection refused". The base is built before
// the members, so it copies `text` before text_ takes it over by move.
SoundServerError::SoundServerError(Kind kind, Operation operation, int code, std::string text)
    : std::runtime_error(std::string(describe(operation)) + ": " + text),
      kind_(kind),
      operation_(operation),
      code_(code),
      text_(std::move(text)) {}

const char* describe(SoundServerError::Operation operation) {
    using Operation = SoundServerError::Operation;
    switch (operation) {
        case Operation::connect: return "Connect to the sound server";
        case Operation::readClients: return "Read the sound server's clients";
        case Operation::readSinks: return "Read the sound server's sinks";
        case Operation::captureEverything: return "Start capturing everything played";
        case Operation::captureApplications: return "Start capturing applications";
        case Operation::captureMicrophone: return "Start recording the microphone";
        case Operation::play: return "Start playback";
    }
    // Reached only by a value outside the enumeration.
    return "Use the sound server";
}

}  // namespace orvanelle::platform::audio
