/*
 * Gathers the configuration, texts and directories the application uses, and runs the core_ event
 * loop on its own thread. That thread starts during construction and ends in drain(), which the
 * destructor calls too.
 */
#include "app/AppPlatform.h"

#include "captions/TranscriptHistory.h"
#include "platform/SettingsFile.h"
#include "settings/OAuthClientSetting.h"

#include <pthread.h>
#include <chrono>

namespace orvanelle {

AppPlatform::AppPlatform(boost::asio::any_io_executor mainExecutor, const platform::EnvironmentLookup& environment,
                         const std::filesystem::path& resourceDirectory)
    : mainExecutor_(std::move(mainExecutor)),
      configuration_(platform::AppConfiguration::fromEnvironment(environment)),
      preferredLanguages_(platform::preferredLanguages(environment)),
      localization_(std::make_shared<platform::Localization>(resourceDirectory / "localization", preferredLanguages_,
                                                             platform::currentLocaleIdentifier(environment))),
      logSink_(platform::LogSink::standardError()),
      settingsDirectory_(platform::SettingsFile::defaultDirectory(environment)),
      transcriptsDirectory_(TranscriptHistory::defaultDirectory(environment)),
      hasDesktop_(environment("DISPLAY").value_or("") != "" || environment("WAYLAND_DISPLAY").value_or("") != ""),
      coreWork_(core_.get_executor()),
      coreThread_([this] {
          pthread_setname_np(pthread_self(), "orv-core");
          core_.run();
          // Set only after run() returns, so drain() can wait for it with a deadline, which join()
          // does not offer.
          coreIdle_ = true;
      }) {
    std::error_code error;
    // Given an error code, the check yields false instead of throwing, and the built pages are
    // used.
    pagesDirectory_ = std::filesystem::is_directory(resourceDirectory / "pages", error) ? resourceDirectory / "pages"
                                                                                         : ORVANELLE_BUILT_PAGES;
    // Noted before the saved setting can fill the same field; a value from the environment wins
    // over the saved one.
    oauthClientIDFromEnvironment_ = configuration_.oauthClientID.has_value();
    if (!oauthClientIDFromEnvironment_) {
        const platform::SettingsFile settings(settingsDirectory_, "settings",
                                              platform::Logger(logSink_, configuration_.loggerSubsystem(), "settings"));
        configuration_.oauthClientID = OAuthClientSetting::read(settings);
    }
}

void AppPlatform::drain() {
    if (drained_) return;
    drained_ = true;
    // The guard keeps run() going while idle; without it, run() returns once the outstanding work
    // is done.
    coreWork_.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!coreIdle_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After 3 seconds, stop() leaves waiting handlers unrun, but join() still waits for one
    // already running.
    if (!coreIdle_) core_.stop();
    coreThread_.join();
    background_.join();
}

AppPlatform::~AppPlatform() { drain(); }

}  // namespace orvanelle
