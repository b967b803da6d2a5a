#pragma once

#include "platform/AppConfiguration.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/PreferredLanguages.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle {

// What the object graph runs on and reads at start: the main executor, the core io_context on a
// thread of its own (strands of the runtime and the realtime client, sockets, timers), a small pool
// for blocking calls (the secret store), and the configuration, languages, table and log.
class AppPlatform {
public:
    AppPlatform(boost::asio::any_io_executor mainExecutor, const platform::EnvironmentLookup& environment,
                const std::filesystem::path& resourceDirectory);
    // Lets the core and the pool finish what they are doing (the core for at most a few seconds,
    // then it is stopped) and joins their threads. Call it before the main executor goes away:
    // their completions hop back onto it.
    void drain();
    ~AppPlatform();
    AppPlatform(const AppPlatform&) = delete;
    AppPlatform& operator=(const AppPlatform&) = delete;

    [[nodiscard]] const boost::asio::any_io_executor& mainExecutor() const { return mainExecutor_; }
    [[nodiscard]] boost::asio::any_io_executor coreExecutor() { return core_.get_executor(); }
    [[nodiscard]] boost::asio::any_io_executor backgroundExecutor() { return background_.get_executor(); }

    [[nodiscard]] const platform::AppConfiguration& configuration() const { return configuration_; }
    [[nodiscard]] const std::vector<std::string>& preferredLanguages() const { return preferredLanguages_; }
    [[nodiscard]] const std::shared_ptr<const platform::Localization>& localization() const { return localization_; }
    [[nodiscard]] const std::shared_ptr<platform::LogSink>& logSink() const { return logSink_; }
    [[nodiscard]] const std::filesystem::path& settingsDirectory() const { return settingsDirectory_; }
    // Where the transcripts of past sessions are kept (TranscriptHistory::defaultDirectory).
    [[nodiscard]] const std::filesystem::path& transcriptsDirectory() const { return transcriptsDirectory_; }
    // The pages shipped with the application: `pages` beside the tables when installed, else the
    // ones this build generated.
    [[nodiscard]] const std::filesystem::path& pagesDirectory() const { return pagesDirectory_; }
    // Whether a graphical session is reachable (DISPLAY or WAYLAND_DISPLAY), where a browser can open.
    [[nodiscard]] bool hasDesktop() const { return hasDesktop_; }
    // Whether the configuration's OAuth client identifier comes from ORVANELLE_OAUTH_CLIENT_ID,
    // which wins over the one in the settings file.
    [[nodiscard]] bool oauthClientIDFromEnvironment() const { return oauthClientIDFromEnvironment_; }

private:
    boost::asio::any_io_executor mainExecutor_;
    platform::AppConfiguration configuration_;
    std::vector<std::string> preferredLanguages_;
    std::shared_ptr<const platform::Localization> localization_;
    std::shared_ptr<platform::LogSink> logSink_;
    std::filesystem::path settingsDirectory_;
    std::filesystem::path transcriptsDirectory_;
    std::filesystem::path pagesDirectory_;
    bool hasDesktop_ = false;
    bool oauthClientIDFromEnvironment_ = false;
    boost::asio::io_context core_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> coreWork_;
    std::atomic<bool> coreIdle_{false};
    std::thread coreThread_;
    bool drained_ = false;
    boost::asio::thread_pool background_{2};
};

}  // namespace orvanelle
