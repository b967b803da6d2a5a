#include "app/AppPlatform.h"
#include "app/HeadlessApp.h"
#include "app/Phrasebook.h"
#include "app/ResourceDirectory.h"
#include "app/VersionText.h"
#include "app/WindowOptions.h"
#include "platform/PreferredLanguages.h"

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvanelle;
    // A reader that goes away (`orvanelle --headless --json | head -1`) must end the session through
    // its cleanup, not kill us with the audio still muted: writes fail instead and we notice.
    std::signal(SIGPIPE, SIG_IGN);
    // Answered before anything starts: no settings, tables, threads or display are needed. This
    // program loads no Qt: the window's is named as it was built against.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        VersionText::print(std::cout, ORVANELLE_QT_VERSION);
        return 0;
    }
    const auto environment = platform::processEnvironment();
    auto mainContext = std::make_unique<boost::asio::io_context>();
    // Without arguments the window opens, `--start` opens it translating and `--captions` with the
    // captions window: that is the window's own program beside this one, which takes over this
    // process. Every command and `--headless` stay here, without the window's libraries.
    if (WindowOptions::parse(std::vector<std::string_view>(argv + 1, argv + argc))) {
        const auto program = helperProgram("orvanelle-window");
        execv(program.c_str(), argv);
        const std::string reason = std::strerror(errno);
        AppPlatform platform(mainContext->get_executor(), environment, resourceDirectory(environment));
        const Phrasebook phrasebook(*platform.localization());
        std::cerr << phrasebook.say("error.windowProgramUnavailable",
                                    "The window cannot open: %@ (%@). Reinstall Orvanelle, or translate in the terminal with --headless.",
                                    {program.string(), reason})
                  << '\n';
        platform.drain();
        return 1;
    }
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
