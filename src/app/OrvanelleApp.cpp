#include "app/OrvanelleApp.h"

#include "app/AppPlatform.h"
#include "app/CompositionRoot.h"
#include "app/TranscriptRecorder.h"
#include "captions/CueFileFormat.h"
#include "app/ViewModelObservation.h"
#include "settings/CaptionSettings.h"
#include "app/SettingsFileCaptionPreferences.h"
#include "platform/ShippedPages.h"
#include "ui/AppWindow.h"
#include "ui/QtMainExecutor.h"
#include "ui/SessionShutdown.h"
#include "ui/UnixSignalQuitter.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <iostream>

namespace orvanelle {

int OrvanelleApp::run(int& argc, char** argv, const platform::EnvironmentLookup& environment,
                      const std::filesystem::path& resourceDirectory, WindowOptions options) {
    const bool startTranslating = options.startTranslating;
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvanelle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.orvanelle.Orvanelle"));

    auto mainContext = std::make_unique<ui::QtMainContext>();
    auto platform = std::make_unique<AppPlatform>(boost::asio::any_io_executor(ui::QtMainExecutor(*mainContext)),
                                                  environment, resourceDirectory);
    const platform::Logger logger(platform->logSink(), platform->configuration().loggerSubsystem(), "window");
    int status = 0;
    try {
        // The window shows the credential's state first thing.
        CompositionRoot::connectSecretStoreAhead(*platform);
        auto graph = CompositionRoot::makeTranslationViewModel(*platform);
        // The pages in the language the window speaks.
        const platform::ShippedPages pages(platform->pagesDirectory());
        const auto& language = platform->localization()->languageCode();
        ui::AppWindow window(graph.viewModel,
                             {
                                 .localization = platform->localization(),
                                 .preferredLanguages = platform->preferredLanguages(),
                                 .privacyURL = pages.address(platform::ShippedPages::privacy, language),
                                 .supportedLanguagesURL = pages.address(platform::ShippedPages::languages, language),
                                 .openLink = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); },
                                 .captionPreferences = std::make_shared<SettingsFileCaptionPreferences>(graph.settingsFile),
                                 .formatTranscript = [](const std::vector<Cue>& cues, TranscriptFileFormat format) {
                                     switch (format) {
                                         case TranscriptFileFormat::srt: return formatCues(cues, CueFileFormat::srt);
                                         case TranscriptFileFormat::vtt: return formatCues(cues, CueFileFormat::vtt);
                                         case TranscriptFileFormat::text: break;
                                     }
                                     return formatCues(cues, CueFileFormat::txt);
                                 },
                             });
        if (options.showCaptions) {
            window.model().showCaptions(true);
            logger.info("Captions window shown");
        }
        ui::UnixSignalQuitter quitter([] { QCoreApplication::quit(); });
        logger.info("Window shown");
        auto& model = *graph.viewModel;
        // With Keep transcripts on, each session's cues go to the history as they close.
        TranscriptRecorder recorder(model, [&logger](const std::string& message) {
            logger.error("The session's transcript is not kept: " + message);
        });
        recorder.keepHistory(std::make_shared<TranscriptHistory>(platform->transcriptsDirectory()),
                             [file = graph.settingsFile] { return CaptionSettingsStorage::read(*file).keepTranscripts; });
        const ViewModelObservation recording(model, [&recorder](TranslationViewModel::Property property) { recorder.update(property); });
        // The first credential notification is the answer of the read the view model started when
        // it was made; only then is it known whether Start would get anywhere.
        bool awaitingCredentialState = true;
        const auto startObserver = model.addObserver([&](TranslationViewModel::Property property) {
            if (!awaitingCredentialState || property != TranslationViewModel::Property::hasCredential) return;
            awaitingCredentialState = false;
            if (!model.hasCredential()) {
                logger.info(startTranslating ? "No credential available: showing the setup instead of starting"
                                             : "No credential available: showing the setup");
            } else if (!startTranslating) {
                logger.info("Credential found: the keys start on the start control");
            } else if (!model.isTranslating()) {
                logger.info("Starting translation at launch");
                model.toggleTranslation();
            }
        });
        status = QGuiApplication::exec();
        model.removeObserver(startObserver);
        if (graph.viewModel->isTranslating()) logger.info("Stopping the running session before quitting");
        // The socket's close is bounded at 2 s; the audio is given back right after it.
        if (!ui::stopSessionBeforeQuit(*graph.viewModel, std::chrono::seconds(3))) {
            logger.error("The session did not stop in time");
        }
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
