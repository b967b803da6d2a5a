#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::platform {

// Reads one environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment, for the composition root.
[[nodiscard]] EnvironmentLookup processEnvironment();

// The user's preferred languages, most preferred first, as locale identifiers ("pt_BR", "de"):
// the colon-separated entries of LANGUAGE, then LC_ALL, LC_MESSAGES and LANG, each without its
// codeset and modifier ("de_DE.UTF-8@euro" gives "de_DE"). "C", "POSIX" and empty entries are
// skipped; repeats are kept once, at their first place.
[[nodiscard]] std::vector<std::string> preferredLanguages(const EnvironmentLookup& environment);

// The locale that formats numbers: LC_ALL, then LC_NUMERIC, then LANG, without codeset and
// modifier; "en_US_POSIX" when none is set or it is "C" / "POSIX".
[[nodiscard]] std::string currentLocaleIdentifier(const EnvironmentLookup& environment);

}  // namespace orvanelle::platform
