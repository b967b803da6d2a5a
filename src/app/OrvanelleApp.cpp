#include "app/OrvanelleApp.h"

#include "app/AppPlatform.h"
#include "app/AppleAppDependencies.h"
#include "ui/AppWindow.h"
#include "ui/QtMainExecutor.h"
#include "ui/UnixSignalQuitter.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <iostream>

namespace orvanelle {

namespace {

// Quitting must not leave a session capturing (or the user's audio muted): stop it and wait,
// for a bounded time, until the runtime has cleaned up.
void stopRunningSession(TranslationViewModel& viewModel, const platform::Logger& logger) {
    if (viewModel.isTranslating()) {
        logger.info("Stopping the running session before quitting");
        viewModel.stopTranslationSession();
    }
    QElapsedTimer elapsed;
    elapsed.start();
    while ((viewModel.isTranslating() || viewModel.pendingTaskCount() > 0) && elapsed.elapsed() < 5000) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

}  // namespace

int OrvanelleApp::run(int& argc, char** argv, const platform::EnvironmentLookup& environment,
                      const std::filesystem::path& resourceDirectory) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvanelle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.orvanelle.Orvanelle"));

    auto mainContext = std::make_unique<ui::QtMainContext>();
    auto platform = std::make_unique<AppPlatform>(boost::asio::any_io_executor(ui::QtMainExecutor(*mainContext)),
                                                  environment, resourceDirectory);
    const platform::Logger logger(platform->logSink(), platform->configuration().loggerSubsystem(), "window");
    int status = 0;
    try {
        auto graph = AppleAppDependencies::makeTranslationViewModel(*platform);
        const auto& configuration = platform->configuration();
        ui::AppWindow window(graph.viewModel,
                             {platform->localization(), platform->preferredLanguages(), configuration.privacyURL(),
                              configuration.supportedLanguagesURL(), [](const std::string& url) {
                                  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
                              }});
        ui::UnixSignalQuitter quitter([] { QCoreApplication::quit(); });
        logger.info("Window shown");
        status = QGuiApplication::exec();
        stopRunningSession(*graph.viewModel, logger);
        logger.info("Window closed");
    } catch (const std::exception& error) {
        std::cerr << "orvanelle: " << error.what() << "\n";
        status = 1;
    }
    // As in headless runs: the core and the pool hand their last completions to the main executor,
    // so they finish first; what still waits there is dropped with the context.
    platform->drain();
    mainContext.reset();
    platform.reset();
    return status;
}

}  // namespace orvanelle
