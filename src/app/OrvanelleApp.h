#pragma once

#include "app/WindowOptions.h"
#include "platform/PreferredLanguages.h"

#include <filesystem>

namespace orvanelle {

// The window face of the application: one window over the view model, on the Qt event loop.
class OrvanelleApp {
public:
    OrvanelleApp() = delete;

    // Opens the window and runs until it is closed or the process gets SIGINT or SIGTERM; a running
    // session is stopped before returning. Returns the exit status. With `startTranslating`, the
    // session starts as from the Start button once the credential state is known, when a
    // credential is saved; with `showCaptions` the captions window opens beside the window.
    static int run(int& argc, char** argv, const platform::EnvironmentLookup& environment,
                   const std::filesystem::path& resourceDirectory, WindowOptions options = {});
};

}  // namespace orvanelle
