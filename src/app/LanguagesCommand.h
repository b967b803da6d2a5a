#pragma once

#include "app/CommandContext.h"

namespace orvanelle {

// `orvanelle --languages`: the target languages, a code and a name in the user's language a line.
class LanguagesCommand {
public:
    explicit LanguagesCommand(const CommandContext& context) : context_(context) {}

    int run() const;

private:
    const CommandContext& context_;
};

}  // namespace orvanelle
