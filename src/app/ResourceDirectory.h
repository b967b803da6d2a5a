#pragma once

#include "platform/PreferredLanguages.h"

#include <filesystem>

namespace orvanelle {

// Where the tables and other resources are: ORVANELLE_RESOURCE_DIR when set, else ../share/orvanelle
// beside an installed binary, else the source tree the binary was built from.
[[nodiscard]] std::filesystem::path resourceDirectory(const platform::EnvironmentLookup& environment);

// The program `name` in the folder of the running binary (the window and the sink guard sit there).
[[nodiscard]] std::filesystem::path siblingProgram(const std::string& name);

}  // namespace orvanelle
