#include "app/AppPlatform.h"
#include "app/HeadlessApp.h"
#include "app/OrvanelleApp.h"
#include "app/VersionText.h"
#include "platform/PreferredLanguages.h"

#include <boost/asio/io_context.hpp>

#include <QtGlobal>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>

namespace {

// Resources sit in the source tree during development and beside an installed binary at
// ../share/orvanelle; ORVANELLE_RESOURCE_DIR points elsewhere.
std::filesystem::path resourceDirectory(const orvanelle::platform::EnvironmentLookup& environment) {
    if (auto configured = environment("ORVANELLE_RESOURCE_DIR")) return *configured;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto installed = executable.parent_path().parent_path() / "share" / "orvanelle";
        if (std::filesystem::exists(installed / "localization", error)) return installed;
    }
    return ORVANELLE_INSTALLED_RESOURCES;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orvanelle;
    // A reader that goes away (`orvanelle --headless --json | head -1`) must end the session through
    // its cleanup, not kill us with the audio still muted: writes fail instead and we notice.
    std::signal(SIGPIPE, SIG_IGN);
    // Answered before anything starts: no settings, tables, threads or display are needed.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        VersionText::print(std::cout, qVersion());
        return 0;
    }
    const auto environment = platform::processEnvironment();
    // Without arguments the window opens, and `--start` opens it translating; every command and
    // `--headless` stay in the terminal.
    const bool startTranslating = argc == 2 && std::string_view(argv[1]) == "--start";
    if (argc <= 1 || startTranslating) {
        return OrvanelleApp::run(argc, argv, environment, resourceDirectory(environment), startTranslating);
    }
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
