#pragma once

#include "platform/Localization.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace orvanelle {

// The terminal face of the application: it runs without a display and prints what the window
// would show.
class HeadlessApp {
public:
    HeadlessApp(const platform::Localization& localization, std::vector<std::string> preferredLanguages,
                std::ostream& output, std::ostream& errors);

    // Runs the command in `arguments` (without the program name) and returns the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    void printUsage() const;
    void printLanguages() const;

    const platform::Localization& localization_;
    std::vector<std::string> preferredLanguages_;
    std::ostream& output_;
    std::ostream& errors_;
};

}  // namespace orvanelle
