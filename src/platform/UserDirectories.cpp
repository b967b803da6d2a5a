/*
 * Resolves a user's base directories through the supplied environment lookup and creates directory
 * chains. The lookup goes from the named variable to HOME, then the account database, then the
 * root directory, and the first absolute path wins.
 */
#include "platform/UserDirectories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <optional>
#include <vector>

namespace orvanelle::platform {

namespace {

std::optional<std::filesystem::path> absolutePath(const EnvironmentLookup& environment, const std::string& name) {
    const auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::filesystem::path homeDirectory(const EnvironmentLookup& environment) {
    if (auto home = absolutePath(environment, "HOME")) return *home;
    passwd entry{};
    passwd* found = nullptr;
    // Holds the strings that `entry` points into, so the directory must be copied into a path
    // before this buffer goes away.
    std::vector<char> buffer(16384);
    // A missing account also returns 0, but leaves `found` null, so both are checked.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::filesystem::path(found->pw_dir);
    }
    return std::filesystem::path("/");
}

}  // namespace

std::filesystem::path xdgBaseDirectory(const EnvironmentLookup& environment, const std::string& variable,
                                       const std::filesystem::path& fallback) {
    if (auto base = absolutePath(environment, variable)) return *base;
    return homeDirectory(environment) / fallback;
}

int createPrivateDirectories(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    for (const auto& component : directory) {
        // For "/a/b" the steps are "/", "/a" and "/a/b"; parents come first because mkdir creates
        // one level only.
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

}  // namespace orvanelle::platform
