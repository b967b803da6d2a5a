#include "app/AppPlatform.h"
#include "app/HeadlessApp.h"
#include "platform/PreferredLanguages.h"

#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <iostream>
#include <memory>

namespace {

// Resources sit in the source tree during development; ORVANELLE_RESOURCE_DIR points elsewhere.
std::filesystem::path resourceDirectory(const orvanelle::platform::EnvironmentLookup& environment) {
    if (auto configured = environment("ORVANELLE_RESOURCE_DIR")) return *configured;
    return ORVANELLE_INSTALLED_RESOURCES;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvanelle;
    const auto environment = platform::processEnvironment();
    auto mainContext = std::make_unique<boost::asio::io_context>();
    auto platform = std::make_unique<AppPlatform>(mainContext->get_executor(), environment, resourceDirectory(environment));
    int status = 0;
    {
        HeadlessApp app(*platform, *mainContext, std::cout, std::cerr);
        status = app.run(std::vector<std::string>(argv + 1, argv + argc));
    }
    // The core and the pool hand their last completions to the main executor: let them finish
    // first. Then what still waits on the main executor may hold objects bound to the core
    // io_context: drop it while the core still exists.
    platform->drain();
    mainContext.reset();
    platform.reset();
    return status;
}
