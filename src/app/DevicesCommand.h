#pragma once

#include "app/CommandContext.h"

namespace orvanelle {

// `orvanelle devices`: the capture sources and output devices, as the settings sheet offers them.
// Asks the sound server and reads the settings file; no keyring, no network.
class DevicesCommand {
public:
    explicit DevicesCommand(const CommandContext& context) : context_(context) {}

    int run() const;

private:
    const CommandContext& context_;
};

}  // namespace orvanelle
