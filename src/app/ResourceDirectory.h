#pragma once

#include "platform/PreferredLanguages.h"

#include <filesystem>

namespace orvanelle {

// Where the tables and other resources are: ORVANELLE_RESOURCE_DIR when set, else ../share/orvanelle
// beside an installed binary, else the source tree the binary was built from.
[[nodiscard]] std::filesystem::path resourceDirectory(const platform::EnvironmentLookup& environment);

// The program `name` that comes with the running binary: beside it in a build, in
// ../libexec/orvanelle once installed. When neither exists, the path beside it.
[[nodiscard]] std::filesystem::path helperProgram(const std::string& name);

}  // namespace orvanelle
