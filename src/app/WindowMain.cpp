// orvanelle-window [--start] [--captions]: the window, in a program of its own so that the terminal
// commands and headless sessions never load Qt Quick. `orvanelle` without arguments, or with only
// these options, becomes this program.
#include "app/OrvanelleApp.h"
#include "app/ResourceDirectory.h"
#include "app/WindowOptions.h"

#include <csignal>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace orvanelle;
    std::signal(SIGPIPE, SIG_IGN);
    const auto environment = platform::processEnvironment();
    // Anything else was refused by `orvanelle` before it came here; started by hand, it is ignored.
    const auto options = WindowOptions::parse(std::vector<std::string_view>(argv + 1, argv + argc)).value_or(WindowOptions{});
    return OrvanelleApp::run(argc, argv, environment, resourceDirectory(environment), options);
}
