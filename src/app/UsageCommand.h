#pragma once

#include "app/CommandContext.h"

#include <string>
#include <vector>

namespace orvanelle {

// `orvanelle usage [--json]`: this month's minutes of audio sent to the translation service and
// received from it, with the estimated cost of those sent when a price per minute is saved.
class UsageCommand {
public:
    explicit UsageCommand(const CommandContext& context) : context_(context) {}

    // Runs the command with `arguments` (the words after `usage`); the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    const CommandContext& context_;
};

}  // namespace orvanelle
