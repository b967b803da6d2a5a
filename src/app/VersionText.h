#pragma once

#include <iosfwd>
#include <string>

namespace orvanelle {

// What `orvanelle --version` prints: the version from the build, then the libraries: libpulse as
// loaded, Boost as compiled in, and the window's Qt as given (the terminal binary loads no Qt).
class VersionText {
public:
    VersionText() = delete;

    static void print(std::ostream& output, const std::string& qtVersion);
};

}  // namespace orvanelle
