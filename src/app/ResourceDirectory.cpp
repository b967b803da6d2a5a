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

std::filesystem::path helperProgram(const std::string& name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return name;
    const auto beside = executable.parent_path() / name;
    const auto installed = executable.parent_path().parent_path() / "libexec" / "orvanelle" / name;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) return installed;
    return beside;
}

}  // namespace orvanelle
