#include "app/ResourceDirectory.h"

namespace orvanelle {

std::filesystem::path resourceDirectory(const platform::EnvironmentLookup& environment) {
    if (auto configured = environment("ORVANELLE_RESOURCE_DIR")) return *configured;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = executable.parent_path().parent_path() / "share" / "orvanelle";
        if (std::filesystem::exists(installed / "localization", error)) return installed;
    }
    return ORVANELLE_INSTALLED_RESOURCES;
}

std::filesystem::path siblingProgram(const std::string& name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(name) : executable.parent_path() / name;
}

}  // namespace orvanelle
