#include "app/HeadlessApp.h"
#include "platform/Localization.h"
#include "platform/PreferredLanguages.h"

#include <filesystem>
#include <iostream>

namespace {

// Resources sit beside the binary once installed, and in the source tree during development.
std::filesystem::path resourceDirectory(const orvanelle::platform::EnvironmentLookup& environment) {
    if (auto configured = environment("ORVANELLE_RESOURCE_DIR")) return *configured;
    return ORVANELLE_INSTALLED_RESOURCES;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvanelle;
    const auto environment = platform::processEnvironment();
    const auto preferred = platform::preferredLanguages(environment);
    const platform::Localization localization(resourceDirectory(environment) / "localization", preferred,
                                              platform::currentLocaleIdentifier(environment));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    HeadlessApp app(localization, preferred, std::cout, std::cerr);
    return app.run(arguments);
}
