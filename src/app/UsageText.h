#pragma once

#include "app/Phrasebook.h"

#include <iosfwd>

namespace orvanelle {

// The commands and options of the terminal face, described in the user's language.
class UsageText {
public:
    UsageText() = delete;

    static void print(std::ostream& output, const Phrasebook& phrasebook);
};

}  // namespace orvanelle
