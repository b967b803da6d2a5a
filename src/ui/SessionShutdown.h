#pragma once

#include "viewmodel/TranslationViewModel.h"

#include <chrono>

namespace orvanelle::ui {

// Quitting must not leave a session capturing (or the user's playback muted): stops a running
// session and runs the Qt event loop until the runtime has cleaned up and the view model's tasks
// are done, for at most `limit`. Returns whether everything finished in time.
bool stopSessionBeforeQuit(TranslationViewModel& viewModel, std::chrono::milliseconds limit);

}  // namespace orvanelle::ui
