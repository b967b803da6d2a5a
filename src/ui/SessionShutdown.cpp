/*
 * Asks a running session to stop, then waits in short event-loop slices until it is done or time
 * is up.
 */
#include "ui/SessionShutdown.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace orvanelle::ui {

bool stopSessionBeforeQuit(TranslationViewModel& viewModel, std::chrono::milliseconds limit) {
    if (viewModel.isTranslating()) viewModel.stopTranslationSession();
    QElapsedTimer elapsed;
    elapsed.start();
    auto finished = [&] { return !viewModel.isTranslating() && viewModel.pendingTaskCount() == 0; };
    // The limit is checked between slices: 25 ms ends after about 30. A zero limit skips waiting.
    while (!finished() && elapsed.elapsed() < limit.count()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return finished();
}

}  // namespace orvanelle::ui
