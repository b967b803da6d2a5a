#pragma once

#include "app/Phrasebook.h"

#include <filesystem>
#include <iosfwd>

namespace orvanelle {

// The commands and options of the terminal face, described in the user's language, and where the
// shipped pages are.
class UsageText {
public:
    UsageText() = delete;

    static void print(std::ostream& output, const Phrasebook& phrasebook, const std::filesystem::path& pagesDirectory);
};

}  // namespace orvanelle
