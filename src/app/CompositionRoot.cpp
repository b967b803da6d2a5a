/*
 * Builds the services of one run and connects them into an AppGraph, and also offers smaller
 * factories for commands that need a single store, list or ledger. The graph is assembled from the
 * bottom up: secret store and HTTP session, token client, settings, sound, realtime client,
 * runtime and finally the view model, each taking the earlier objects as shared pointers. Sharing
 * matters as much as order, since the settings file, the sound server and the plain secret store
 * must each be one object across the graph. The small factories build new objects on each call, so
 * a caller that already has a graph should use the graph's own.
 */
#include "app/CompositionRoot.h"
#include "app/ResourceDirectory.h"

#include "audio/SoundServerRoutingCatalog.h"
#include "audio/SoundServerAudioIO.h"
#include "credentials/ChatGPTOAuthClient.h"
#include "credentials/RefreshingCredentialStore.h"
#include "credentials/BrowserChatGPTSignIn.h"
#include "credentials/CredentialRefresh.h"
#include "credentials/SecretServiceCredentialStore.h"
#include "credentials/LibsecretItemStore.h"
#include "platform/SettingsFile.h"
#include "platform/TextCollation.h"
#include "platform/audio/pulse/PulseAudioSoundServer.h"
#include "platform/XdgBrowserOpener.h"
#include "platform/network/BeastNetworkSession.h"
#include "platform/network/TlsConfiguration.h"
#include "realtime/WebSocketTranslationClient.h"
#include "realtime/HttpClientSecretProvider.h"
#include "settings/CaptionSettings.h"
#include "settings/SettingsFileStore.h"

#include <boost/asio/strand.hpp>

#include <filesystem>
#include <string>

namespace orvanelle {

namespace {

// The schema name and the service name both derive from appIdentifier. Blocking calls to the
// keyring are given the pool, which keeps them off the main and core threads.
std::shared_ptr<SecretServiceCredentialStore> secretStore(AppPlatform& platform) {
    const auto& app = platform.configuration();
    auto secretItems = std::make_shared<LibsecretItemStore>(
        platform.backgroundExecutor(), platform::Logger(platform.logSink(), app.loggerSubsystem(), "keyring"),
        LibsecretItemStore::schemaNameFor(app.appIdentifier));
    return std::make_shared<SecretServiceCredentialStore>(SecretServiceCredentialStore::serviceFor(app.appIdentifier),
                                                           std::string(SecretServiceCredentialStore::defaultAccount),
                                                           secretItems);
}

// The sound server (PulseAudio, or PipeWire through pipewire-pulse) and the order its names sort
// in. Nothing connects until the first request.
struct Sound {
    // Shared by the routing catalog and the audio service, so both speak to the same server object
    // and sort names the same way.
    std::shared_ptr<platform::audio::SoundServer> server;
    std::shared_ptr<const platform::TextCollation> collation;
};

// The sink guard is built beside the binary and installed in ../libexec/orvanelle, off the PATH; a
// process with neither (a test program) runs none.
std::string sinkGuardProgram() {
    // The error_code overload makes exists() return false instead of throwing when the path cannot
    // be examined, so that case also ends in an empty string, just like a missing helper.
    std::error_code error;
    const auto guard = helperProgram("orvanelle-sink-guard");
    return std::filesystem::exists(guard, error) ? guard.string() : std::string();
}

// The collation follows the first preferred language: {"fr_FR", "en_US"} gives fr_FR. With an
// empty list front() would be undefined, so en_US stands in.
Sound soundServer(AppPlatform& platform) {
    const auto& app = platform.configuration();
    const auto& languages = platform.preferredLanguages();
    return {platform::audio::pulse::makePulseAudioSoundServer({"Orvanelle", app.appIdentifier, app.identifierPrefix},
                                                              sinkGuardProgram()),
            std::make_shared<const platform::TextCollation>(languages.empty() ? "en_US" : languages.front())};
}

}  // namespace

// Static and separate from secretStore(): no store object is made or kept here, so it can be
// called before the graph exists.
void CompositionRoot::connectSecretStoreAhead(AppPlatform& platform) {
    LibsecretItemStore::connectAhead(platform.backgroundExecutor());
}

std::shared_ptr<CredentialStore> CompositionRoot::makeSecretStore(AppPlatform& platform) {
    return secretStore(platform);
}

// The local Sound goes away on return, so the catalog is handed the shared pointers to the server
// and the collation.
std::shared_ptr<AudioRoutingCatalog> CompositionRoot::makeRoutingCatalog(AppPlatform& platform) {
    auto sound = soundServer(platform);
    return std::make_shared<SoundServerRoutingCatalog>(sound.server, sound.collation);
}

// Returns the concrete type because the graph also needs settingsFile(), which it calls on this
// store before any decorator is applied.
std::shared_ptr<SettingsFileStore> CompositionRoot::makeSettingsStore(AppPlatform& platform) {
    return std::make_shared<SettingsFileStore>(
        std::make_shared<platform::SettingsFile>(
            platform.settingsDirectory(), "settings",
            platform::Logger(platform.logSink(), platform.configuration().loggerSubsystem(), "settings")),
        platform.preferredLanguages());
}

std::shared_ptr<UsageLedger> CompositionRoot::makeUsageLedger(AppPlatform& platform) {
    return std::make_shared<UsageLedger>(
        platform.settingsDirectory(),
        platform::Logger(platform.logSink(), platform.configuration().loggerSubsystem(), "usage"));
}

// Objects are handed on as shared pointers, so what a caller passes in as `audioIO` or `browser`
// can be shared with the graph. Both are optional, and null selects the desktop's own.
AppGraph CompositionRoot::makeTranslationViewModel(AppPlatform& platform, const SettingsStoreDecorator& decorateSettings,
                                                       std::shared_ptr<TranslationAudioIO> audioIO,
                                                       std::shared_ptr<platform::BrowserOpener> browser) {
    const auto& app = platform.configuration();
    auto secretItems = secretStore(platform);
    const auto subsystem = app.loggerSubsystem();
    // Holds references to locals of this function, so it may be used only while the graph is being
    // built.
    auto logger = [&](const char* category) { return platform::Logger(platform.logSink(), subsystem, category); };
    auto tls = std::make_shared<const network::TlsConfiguration>(app.caFile);
    // The shared session of the HTTP requests (token refresh, client secrets).
    auto sharedSession = std::make_shared<network::BeastNetworkSession>(platform.coreExecutor(), tls, nullptr);

    AppGraph graph;
    graph.secretStore = secretItems;
    auto oauthClient =
        std::make_shared<ChatGPTOAuthClient>(sharedSession, ChatGPTOAuthClient::Configuration::production(app), logger("oauth"));
    // Wraps the plain store and can renew a token through oauthClient. Only the runtime is given
    // this wrapper; the view model and the sign-in work on the saved credential directly.
    auto refreshingStore = std::make_shared<RefreshingCredentialStore>(secretItems, oauthClient, logger("oauth"));

    auto fileStore = makeSettingsStore(platform);
    // One file object per run: each rewrites the whole file, so a second one would undo the first's changes.
    graph.settingsFile = fileStore->settingsFile();
    // The file was taken from the concrete store first, because after decoration `settings` may
    // point to a different object that knows nothing of a file.
    std::shared_ptr<SettingsStore> settings = fileStore;
    // With the default, empty decorator this is skipped and the graph holds the file store itself.
    if (decorateSettings) settings = decorateSettings(settings);
    graph.settingsStore = settings;

    // One connection to the sound server under the audio service and the routing lists; a run
    // from and to files replaces only the service.
    auto sound = soundServer(platform);
    graph.routingCatalog = std::make_shared<SoundServerRoutingCatalog>(sound.server, sound.collation);
    std::shared_ptr<TranslationAudioIO> audio = audioIO;
    // A supplied service skips this block, yet the sound server object above is still made,
    // because the routing catalog needs it in either case.
    if (!audio) {
        // Start and stop may wait for the sound server: they run on the pool, never on the main thread.
        audio = std::make_shared<SoundServerAudioIO>(sound.server, platform.backgroundExecutor(), *platform.localization(),
                                                     sound.collation, SoundServerAudioIO::Options{app.identifierPrefix, {}}, platform.logSink());
    }

    auto provider = std::make_shared<HttpClientSecretProvider>(
        sharedSession, HttpClientSecretProvider::Configuration::production(app),
        HttpClientSecretProvider::Environment{app, platform.preferredLanguages(), platform.logSink()});

    // One observer is shared by the realtime session and its client, so it must exist before both.
    // The HTTP session above has none.
    auto observer = std::make_shared<RealtimeWebSocketOpenObserver>(app.apiHost, platform.localization());
    auto realtimeSession = std::make_shared<network::BeastNetworkSession>(platform.coreExecutor(), tls, observer);
    // Each make_strand call creates a separate strand, so client and runtime handlers are each
    // serialized among themselves but not against one another.
    auto client = WebSocketTranslationClient::make(
        boost::asio::make_strand(platform.coreExecutor()), realtimeSession, observer,
        WebSocketTranslationClient::Configuration::production(app),
        WebSocketTranslationClient::Environment{app, platform.preferredLanguages(), platform.localization(), platform.logSink()});

    // The refreshing store goes in twice, once as the credential source and once inside
    // makeCredentialRefresh, so both act on the same object.
    graph.runtime = TranslationRuntime::make(boost::asio::make_strand(platform.coreExecutor()),
                                             {refreshingStore, audio, provider, client, makeCredentialRefresh(refreshingStore)},
                                             platform.localization(), platform.logSink(), subsystem);

    if (!browser) browser = std::make_shared<platform::XdgBrowserOpener>(logger("browser"));
    // The sign-in saves into the secret store itself, like every other credential change.
    auto signIn = std::make_shared<BrowserChatGPTSignIn>(
        BrowserChatGPTSignIn::Collaborators{oauthClient, secretItems, browser, platform.coreExecutor(), platform.localization()},
        BrowserChatGPTSignIn::Configuration::production(app), logger("oauth"));

    // These members are set by position and must keep the order of the declaration. The two
    // optional-looking ones below are assigned by name, which must happen before the move into
    // make().
    TranslationViewModel::Dependencies dependencies{settings, secretItems, graph.runtime, graph.routingCatalog,
                                                    platform.localization(), platform.preferredLanguages(), nullptr, signIn};
    dependencies.usageLedger = makeUsageLedger(platform);
    // Captures its own shared pointer, so the file lives as long as the callback, even if the
    // graph is gone. Captions are read from the file at each call, not copied once here, and they
    // bypass the settings decorator.
    dependencies.captionSettings = [file = graph.settingsFile] { return CaptionSettingsStorage::read(*file); };
    graph.viewModel = TranslationViewModel::make(platform.mainExecutor(), std::move(dependencies));
    return graph;
}

}  // namespace orvanelle
