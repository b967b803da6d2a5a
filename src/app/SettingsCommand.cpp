#include "app/SettingsCommand.h"

#include "app/CompositionRoot.h"
#include "app/HeadlessOptions.h"
#include "model/TranslationLanguages.h"
#include "settings/OAuthClientSetting.h"
#include "settings/TranslationSettingsTitles.h"

#include <ostream>
#include <variant>

namespace orvanelle {

int SettingsCommand::run(const std::vector<std::string>& arguments) {
    auto parsed = HeadlessOptions::parse(arguments, HeadlessOptions::Command::settings);
    if (const auto* refusal = std::get_if<HeadlessOptions::Refusal>(&parsed)) return context_.refuse(*refusal);
    const auto& options = std::get<HeadlessOptions>(parsed);
    // The main context never runs here: the view model's credential read stays queued and is
    // dropped with it, so this command never waits for or unlocks the secret store.
    auto graph = CompositionRoot::makeTranslationViewModel(context_.platform());
    auto& model = *graph.viewModel;
    if (options.changesSettings()) {
        options.applySettings(model, *graph.routingCatalog);
        // Saving never fails in the store's eyes (it logs why a write did not happen): only the
        // file read afresh tells whether the change is there for the next run.
        const auto fresh = CompositionRoot::makeSettingsStore(context_.platform());
        if (fresh->read() != model.settings()) {
            context_.complain(context_.say("headless.error.settingsNotSaved", "could not save the settings in %@",
                                           {fresh->settingsFile()->filePath().string()}));
            return 1;
        }
    }
    std::optional<std::string> clientID = context_.platform().configuration().oauthClientID;
    if (options.oauthClientID) {
        auto store = CompositionRoot::makeSettingsStore(context_.platform());
        std::optional<std::string> chosen;
        if (!options.oauthClientID->empty()) chosen = *options.oauthClientID;
        if (!OAuthClientSetting::save(*store->settingsFile(), chosen)) {
            context_.complain(context_.say("headless.error.settingsNotSaved", "could not save the settings in %@",
                                           {store->settingsFile()->filePath().string()}));
            return 1;
        }
        if (!context_.platform().oauthClientIDFromEnvironment()) clientID = chosen;
    }
    print(model.settings());
    printOAuthClientID(clientID);
    return 0;
}

void SettingsCommand::printOAuthClientID(const std::optional<std::string>& clientID) const {
    // Printed only when there is one, so that a machine without ChatGPT sign-in sees the four lines.
    if (!clientID) return;
    std::string value = *clientID;
    if (context_.platform().oauthClientIDFromEnvironment()) value += " (ORVANELLE_OAUTH_CLIENT_ID)";
    context_.output() << context_.say("headless.settings.line", "%1$@: %2$@",
                                      {context_.localization().text("settings.oauthClientID", "OAuth client identifier"),
                                       value})
                      << "\n";
    context_.output().flush();
}

void SettingsCommand::print(const TranslationSettings& settings) const {
    const auto& localization = context_.localization();
    auto& output = context_.output();
    const auto& language =
        TranslationLanguages::outputLanguage(settings.targetLanguageCode, context_.platform().preferredLanguages());
    auto line = [&](std::string labelKey, std::string englishLabel, std::string value) {
        output << context_.say("headless.settings.line", "%1$@: %2$@",
                               {localization.text(labelKey, englishLabel), std::move(value)})
               << "\n";
    };
    line("settings.targetLanguage", "Target language",
         localization.text(language.nameKey, language.defaultName) + " (" + std::string(language.code) + ")");
    std::string source = localization.format(title(settings.captureSource));
    if (settings.captureSource.kind() == CaptureSource::Case::selectedApp) {
        source += " (app:" + settings.captureSource.appID() + ")";
    }
    line("settings.source", "Source", source);
    line("settings.originalAudio", "Original audio", localization.format(title(settings.originalAudioMode)));
    std::string device = localization.format(title(settings.outputDeviceSelection));
    if (settings.outputDeviceSelection.kind() == OutputDeviceSelection::Case::device) {
        device += " (" + settings.outputDeviceSelection.uid() + ")";
    }
    line("settings.output", "Output", device);
    output.flush();
}

}  // namespace orvanelle
