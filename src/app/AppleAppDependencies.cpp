/*
 * Wires the objects of one run together and returns them as an AppGraph of shared pointers.
 * Construction goes from the bottom up, because each object takes the ones beneath it as
 * arguments: credentials and settings first, then sound, the client-secret provider and the
 * realtime client, then the runtime that joins them, and the view model last. One plain credential
 * store and one refreshing store built on it serve the whole graph. The platform's executors
 * decide where work runs: blocking calls on the pool, network and runtime on the core, the view
 * model on the main executor.
 */
#include "app/AppleAppDependencies.h"

#include "audio/MacAudioRoutingCatalog.h"
#include "audio/MacOSTranslationAudioIO.h"
#include "credentials/ChatGPTOAuthClient.h"
#include "credentials/ChatGPTRefreshingOpenAICredentialStore.h"
#include "credentials/ChatGPTSignIn.h"
#include "credentials/CredentialRefresh.h"
#include "credentials/KeychainOpenAICredentialStore.h"
#include "credentials/SystemKeychainItemClient.h"
#include "platform/DefaultsDatabase.h"
#include "platform/TextCollation.h"
#include "platform/audio/pulse/PulseAudioLayer.h"
#include "platform/XdgBrowserOpener.h"
#include "platform/network/BeastNetworkSession.h"
#include "platform/network/TlsConfiguration.h"
#include "realtime/RealtimeTranslationClient.h"
#include "realtime/RealtimeTranslationClientSecretProvider.h"
#include "settings/UserDefaultsTranslationSettingsStore.h"

#include <boost/asio/strand.hpp>

namespace orvanelle {

namespace {

// Each call makes a new store over a new item client. The graph calls this once and passes that
// one object to everything that needs the plain store.
std::shared_ptr<KeychainOpenAICredentialStore> keychainStore(AppPlatform& platform) {
    const auto& app = platform.configuration();
    // The item client gets the pool because calls to the secret store can block, which would stall
    // the main or the core thread.
    auto keychain = std::make_shared<SystemKeychainItemClient>(
        platform.backgroundExecutor(), platform::Logger(platform.logSink(), app.loggerSubsystem(), "keychain"),
        SystemKeychainItemClient::schemaNameFor(app.bundleIdentifier));
    return std::make_shared<KeychainOpenAICredentialStore>(KeychainOpenAICredentialStore::serviceFor(app.bundleIdentifier),
                                                           std::string(KeychainOpenAICredentialStore::defaultAccount),
                                                           keychain);
}

}  // namespace

std::shared_ptr<OpenAICredentialStoring> AppleAppDependencies::makeKeychainStore(AppPlatform& platform) {
    return keychainStore(platform);
}

// Builds a new DefaultsDatabase on each call, so two stores made here share the settings directory
// but no object in memory.
std::shared_ptr<UserDefaultsTranslationSettingsStore> AppleAppDependencies::makeSettingsStore(AppPlatform& platform) {
    return std::make_shared<UserDefaultsTranslationSettingsStore>(
        std::make_shared<platform::DefaultsDatabase>(
            platform.settingsDirectory(), "settings",
            platform::Logger(platform.logSink(), platform.configuration().loggerSubsystem(), "settings")),
        platform.preferredLanguages());
}

AppGraph AppleAppDependencies::makeTranslationViewModel(AppPlatform& platform, const SettingsStoreDecorator& decorateSettings,
                                                       std::shared_ptr<TranslationAudioIO> audioIO,
                                                       std::shared_ptr<platform::BrowserOpening> browser) {
    const auto& app = platform.configuration();
    const auto subsystem = app.loggerSubsystem();
    // Captures locals by reference, so the lambda must not outlive this call. The loggers it
    // returns differ only in their category.
    auto logger = [&](const char* category) { return platform::Logger(platform.logSink(), subsystem, category); };
    // Both network sessions below share this one immutable configuration, so token, client-secret
    // and realtime connections use the same CA file setting.
    auto tls = std::make_shared<const network::TlsConfiguration>(app.caFile);
    // The shared session of the HTTP requests (token refresh, client secrets).
    auto sharedSession = std::make_shared<network::BeastNetworkSession>(platform.coreExecutor(), tls, nullptr);

    AppGraph graph;
    auto keychain = keychainStore(platform);
    graph.keychainStore = keychain;
    auto oauthClient =
        std::make_shared<ChatGPTOAuthClient>(sharedSession, ChatGPTOAuthClient::Configuration::production(app), logger("oauth"));
    // From here on there are two views of the same credential: this one can renew a token through
    // oauthClient, while the plain store reads and writes what is saved. The runtime gets this
    // one; the view model and the sign-in get the plain one.
    auto refreshingStore = std::make_shared<ChatGPTRefreshingOpenAICredentialStore>(keychain, oauthClient, logger("oauth"));

    std::shared_ptr<TranslationSettingsStoring> settings = makeSettingsStore(platform);
    // An empty std::function tests false, so the default argument leaves the stored settings as
    // they are. The decorated store replaces the original in both the graph and the view model, so
    // the two see the same values.
    if (decorateSettings) settings = decorateSettings(settings);
    graph.settingsStore = settings;

    // The sound server (PulseAudio, or PipeWire through pipewire-pulse) under the audio service
    // and the routing lists; a run from and to files replaces only the service.
    const auto& languages = platform.preferredLanguages();
    // Calling front() on an empty vector is undefined, hence the fallback: {"de_DE", "en_US"}
    // sorts by de_DE, an empty list by en_US.
    auto collation = std::make_shared<const platform::TextCollation>(languages.empty() ? "en_US" : languages.front());
    auto layer = platform::audio::pulse::makePulseAudioLayer({"Orvanelle", app.bundleIdentifier, app.identifierPrefix});
    graph.routingCatalog = std::make_shared<MacAudioRoutingCatalog>(layer.hardware, collation);
    std::shared_ptr<TranslationAudioIO> audio = audioIO;
    if (!audio) {
        // Start and stop may wait for the sound server: they run on the pool, never on the main thread.
        audio = std::make_shared<MacOSTranslationAudioIO>(layer, platform.backgroundExecutor(), *platform.localization(),
                                                          collation, MacOSTranslationAudioIO::Options{app.identifierPrefix, {}});
    }

    auto provider = std::make_shared<RealtimeTranslationClientSecretProvider>(
        sharedSession, RealtimeTranslationClientSecretProvider::Configuration::production(app),
        RealtimeTranslationClientSecretProvider::Environment{app, platform.preferredLanguages(), platform.logSink()});

    // The same observer must go to the session and to the client below, which is how the two are
    // tied together. The HTTP session above was given nullptr instead.
    auto observer = std::make_shared<RealtimeWebSocketOpenObserver>(app.apiHost, platform.localization());
    auto realtimeSession = std::make_shared<network::BeastNetworkSession>(platform.coreExecutor(), tls, observer);
    // The client and the runtime each get a strand of their own on the core executor: handlers
    // within one strand never overlap, but the two strands are not ordered against each other.
    auto client = RealtimeTranslationClient::make(
        boost::asio::make_strand(platform.coreExecutor()), realtimeSession, observer,
        RealtimeTranslationClient::Configuration::production(app),
        RealtimeTranslationClient::Environment{app, platform.preferredLanguages(), platform.localization(), platform.logSink()});

    graph.runtime = TranslationRuntime::make(boost::asio::make_strand(platform.coreExecutor()),
                                             {refreshingStore, audio, provider, client, makeCredentialRefresh(refreshingStore)},
                                             platform.localization(), platform.logSink(), subsystem);

    // Replaced only when the caller gave none, so an opener passed in reaches the sign-in
    // unchanged.
    if (!browser) browser = std::make_shared<platform::XdgBrowserOpener>(logger("browser"));
    // The sign-in saves into the secret store itself, like every other credential change.
    auto signIn = std::make_shared<ChatGPTSignIn>(
        ChatGPTSignIn::Collaborators{oauthClient, keychain, browser, platform.coreExecutor(), platform.localization()},
        ChatGPTSignIn::Configuration::production(app), logger("oauth"));

    // The members are filled by position, so their order here must match the declaration of the
    // dependencies. The view model shares the runtime and the routing catalog with the returned
    // graph.
    graph.viewModel = TranslationViewModel::make(
        platform.mainExecutor(), {settings, keychain, graph.runtime, graph.routingCatalog, platform.localization(),
                                  platform.preferredLanguages(), nullptr, signIn});
    return graph;
}

}  // namespace orvanelle
