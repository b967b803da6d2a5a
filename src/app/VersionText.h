#pragma once

#include <iosfwd>
#include <string>

namespace orvanelle {

// What `orvanelle --version` prints: the version from the build, then the libraries it runs on
// (Qt and libpulse as loaded, Boost as compiled in). The binary brings Qt's, as this library has none.
class VersionText {
public:
    VersionText() = delete;

    static void print(std::ostream& output, const std::string& qtVersion);
};

}  // namespace orvanelle
