#pragma once

#include "platform/PreferredLanguages.h"

#include <filesystem>
#include <string>

namespace orvanelle::platform {

// The user's base directory that the XDG variable `variable` names when it holds an absolute path
// (relative values are invalid by the XDG rules and are ignored), else `<home>/<fallback>`: the
// home directory from HOME, or from the account when HOME is unset or relative.
[[nodiscard]] std::filesystem::path xdgBaseDirectory(const EnvironmentLookup& environment, const std::string& variable,
                                                     const std::filesystem::path& fallback);

// Creates each missing directory of `directory` private to the user (0700); existing ones are left
// as they are. 0, or the errno of the step that failed.
[[nodiscard]] int createPrivateDirectories(const std::filesystem::path& directory);

}  // namespace orvanelle::platform
