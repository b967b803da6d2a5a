#include "app/AppPlatform.h"

#include "platform/DefaultsDatabase.h"

namespace orvanelle {

AppPlatform::AppPlatform(boost::asio::any_io_executor mainExecutor, const platform::EnvironmentLookup& environment,
                         const std::filesystem::path& resourceDirectory)
    : mainExecutor_(std::move(mainExecutor)),
      configuration_(platform::AppConfiguration::fromEnvironment(environment)),
      preferredLanguages_(platform::preferredLanguages(environment)),
      localization_(std::make_shared<platform::Localization>(resourceDirectory / "localization", preferredLanguages_,
                                                             platform::currentLocaleIdentifier(environment))),
      logSink_(platform::LogSink::standardError()),
      settingsDirectory_(platform::DefaultsDatabase::defaultDirectory(environment)),
      coreWork_(core_.get_executor()),
      coreThread_([this] { core_.run(); }) {}

AppPlatform::~AppPlatform() {
    coreWork_.reset();
    core_.stop();
    coreThread_.join();
    background_.stop();
    background_.join();
}

}  // namespace orvanelle
