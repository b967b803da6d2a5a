#pragma once

#include "app/AppPlatform.h"
#include "platform/BrowserOpening.h"
#include "session/AudioRoutingCatalog.h"
#include "session/OpenAICredentialStoring.h"
#include "session/TranslationAudioIO.h"
#include "session/TranslationSettingsStoring.h"
#include "session/TranslationViewModel.h"
#include "settings/UserDefaultsTranslationSettingsStore.h"

#include <functional>
#include <memory>

namespace orvanelle {

// The long-lived objects of one run, built once and held together.
struct AppGraph {
    // Read and cleared by the view model and the `credential` commands; never refreshes a token.
    std::shared_ptr<OpenAICredentialStoring> keychainStore;
    std::shared_ptr<TranslationSettingsStoring> settingsStore;
    std::shared_ptr<AudioRoutingCatalog> routingCatalog;
    std::shared_ptr<TranslationRuntime> runtime;
    std::shared_ptr<TranslationViewModel> viewModel;
};

// The composition root: the only place that constructs services.
class AppleAppDependencies {
public:
    AppleAppDependencies() = delete;

    // Lays a run's changes over the stored settings without persisting them (headless runs).
    using SettingsStoreDecorator =
        std::function<std::shared_ptr<TranslationSettingsStoring>(std::shared_ptr<TranslationSettingsStoring> stored)>;

    // Builds the graph in order: keychain store, token client, refreshing store, settings store,
    // audio service, client-secret provider, realtime client, runtime, view model. Runs on the main
    // executor (the view model is bound to it). Nothing touches the network here.
    // `audioIO` replaces the sound layer (headless runs from and to files); `browser` replaces the
    // desktop's opener (xdg-open) of the ChatGPT sign-in page.
    static AppGraph makeTranslationViewModel(AppPlatform& platform, const SettingsStoreDecorator& decorateSettings = {},
                                             std::shared_ptr<TranslationAudioIO> audioIO = nullptr,
                                             std::shared_ptr<platform::BrowserOpening> browser = nullptr);

    // Only the stores, for the `credential` and `devices` commands.
    static std::shared_ptr<OpenAICredentialStoring> makeKeychainStore(AppPlatform& platform);
    // The settings store on the user's settings file, as the view model gets it.
    static std::shared_ptr<UserDefaultsTranslationSettingsStore> makeSettingsStore(AppPlatform& platform);
};

}  // namespace orvanelle
