#pragma once

#include "app/AppPlatform.h"
#include "platform/BrowserOpener.h"
#include "platform/SettingsFile.h"
#include "model/AudioRoutingCatalog.h"
#include "model/CredentialStore.h"
#include "model/TranslationAudioIO.h"
#include "model/SettingsStore.h"
#include "viewmodel/TranslationViewModel.h"
#include "settings/SettingsFileStore.h"
#include "settings/UsageLedger.h"

#include <functional>
#include <memory>

namespace orvanelle {

// The long-lived objects of one run, built once and held together.
struct AppGraph {
    // Read and cleared by the view model and the `credential` commands; never refreshes a token.
    std::shared_ptr<CredentialStore> secretStore;
    std::shared_ptr<SettingsStore> settingsStore;
    // The settings file under the store, for the settings kept beside the record (captions).
    std::shared_ptr<platform::SettingsFile> settingsFile;
    std::shared_ptr<AudioRoutingCatalog> routingCatalog;
    std::shared_ptr<TranslationRuntime> runtime;
    std::shared_ptr<TranslationViewModel> viewModel;
};

// The composition root: the only place that constructs services.
class CompositionRoot {
public:
    CompositionRoot() = delete;

    // Lays a run's changes over the stored settings without persisting them (headless runs).
    using SettingsStoreDecorator =
        std::function<std::shared_ptr<SettingsStore>(std::shared_ptr<SettingsStore> stored)>;

    // Builds the graph in order: secret store, token client, refreshing store, settings store,
    // audio service, client-secret provider, realtime client, runtime, view model. Runs on the main
    // executor (the view model is bound to it). Nothing touches the network here.
    // `audioIO` replaces the sound layer (headless runs from and to files); `browser` replaces the
    // desktop's opener (xdg-open) of the ChatGPT sign-in page.
    static AppGraph makeTranslationViewModel(AppPlatform& platform, const SettingsStoreDecorator& decorateSettings = {},
                                             std::shared_ptr<TranslationAudioIO> audioIO = nullptr,
                                             std::shared_ptr<platform::BrowserOpener> browser = nullptr);

    // Only the secret store, for the `credential` commands.
    static std::shared_ptr<CredentialStore> makeSecretStore(AppPlatform& platform);
    // Opens the Secret Service connection in the background, before the graph that will read from it
    // is built (settings, the sound server and the view model take that long): for a session or the
    // window, which read the credential right away, never for commands that must not touch the store.
    static void connectSecretStoreAhead(AppPlatform& platform);
    // Only the sound server's routing lists, for `devices`: no secret store, no network, no runtime.
    static std::shared_ptr<AudioRoutingCatalog> makeRoutingCatalog(AppPlatform& platform);
    // The settings store on the user's settings file, as the view model gets it.
    static std::shared_ptr<SettingsFileStore> makeSettingsStore(AppPlatform& platform);
    // This month's usage, in the settings folder beside the settings file.
    static std::shared_ptr<UsageLedger> makeUsageLedger(AppPlatform& platform);
};

}  // namespace orvanelle
