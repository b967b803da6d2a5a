#pragma once

#include "app/CommandContext.h"
#include "app/HeadlessOptions.h"
#include "model/TranslationAudioIO.h"

#include <memory>
#include <string>
#include <vector>

namespace orvanelle {

// `orvanelle [--headless] ...`: translates one session without a window and prints what the
// window would show, until Ctrl-C, an error, or the end of a recording.
class SessionCommand {
public:
    explicit SessionCommand(const CommandContext& context) : context_(context) {}

    // Runs the session the options describe; the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    // A recording as the sound layer, or nothing for live audio. `drained` is set on the main
    // context once the recording has been translated.
    std::shared_ptr<TranslationAudioIO> recordingAudio(const HeadlessOptions& options,
                                                       const std::shared_ptr<bool>& drained) const;

    const CommandContext& context_;
};

}  // namespace orvanelle
