// orvanelle-window [--start]: the window, in a program of its own so that the terminal commands and
// headless sessions never load Qt Quick. `orvanelle` without arguments (or with `--start`) becomes
// this program.
#include "app/OrvanelleApp.h"
#include "app/ResourceDirectory.h"

#include <csignal>
#include <string_view>

int main(int argc, char** argv) {
    using namespace orvanelle;
    std::signal(SIGPIPE, SIG_IGN);
    const auto environment = platform::processEnvironment();
    const bool startTranslating = argc == 2 && std::string_view(argv[1]) == "--start";
    return OrvanelleApp::run(argc, argv, environment, resourceDirectory(environment), startTranslating);
}
