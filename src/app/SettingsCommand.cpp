#include "app/SettingsCommand.h"

#include "app/CompositionRoot.h"
#include "app/HeadlessOptions.h"
#include "model/TranslationLanguages.h"
#include "settings/CaptionSettings.h"
#include "settings/OAuthClientSetting.h"
#include "settings/TranslationSettingsTitles.h"

#include <cstdint>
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
    // Opened after the view model saved: its file rewrites every key it read at start, so the keys
    // written below must come after that write and be read back from a fresh file.
    const auto store = CompositionRoot::makeSettingsStore(context_.platform());
    auto& file = *store->settingsFile();
    const auto notSaved = [this, &file] {
        context_.complain(context_.say("headless.error.settingsNotSaved", "could not save the settings in %@",
                                       {file.filePath().string()}));
        return 1;
    };
    if (options.oauthClientID) {
        std::optional<std::string> chosen;
        if (!options.oauthClientID->empty()) chosen = *options.oauthClientID;
        if (!OAuthClientSetting::save(file, chosen)) return notSaved();
        if (!context_.platform().oauthClientIDFromEnvironment()) clientID = chosen;
    }
    CaptionSettings captions = CaptionSettingsStorage::read(file);
    if (options.changesCaptionSettings()) {
        options.applyCaptionSettings(captions);
        if (!CaptionSettingsStorage::save(file, captions)) return notSaved();
        const auto fresh = CompositionRoot::makeSettingsStore(context_.platform());
        if (CaptionSettingsStorage::read(*fresh->settingsFile()) != captions) return notSaved();
    }
    print(model.settings());
    printOAuthClientID(clientID);
    printCaptionSettings(captions);
    return 0;
}

void SettingsCommand::printOAuthClientID(const std::optional<std::string>& clientID) const {
    // Printed only when there is one: a machine without ChatGPT sign-in is not told about it.
    if (!clientID) return;
    std::string value = *clientID;
    if (context_.platform().oauthClientIDFromEnvironment()) value += " (ORVANELLE_OAUTH_CLIENT_ID)";
    context_.output() << context_.say("headless.settings.line", "%1$@: %2$@",
                                      {context_.localization().text("settings.oauthClientID", "OAuth client identifier"),
                                       value})
                      << "\n";
    context_.output().flush();
}

void SettingsCommand::printCaptionSettings(const CaptionSettings& settings) const {
    const auto& localization = context_.localization();
    auto& output = context_.output();
    auto line = [&](std::string labelKey, std::string englishLabel, std::string value) {
        output << context_.say("headless.settings.line", "%1$@: %2$@",
                               {localization.text(labelKey, englishLabel), std::move(value)})
               << "\n";
    };
    line("settings.keepTranscripts", "Keep transcripts",
         settings.keepTranscripts ? localization.text("settings.on", "On") : localization.text("settings.off", "Off"));
    line("settings.captionTextSize", "Caption text size",
         context_.say("settings.points", "%d pt", {std::int64_t{settings.textSize}}));
    line("settings.captionMode", "Captions", localization.format(title(settings.mode)));
    // No price is no line: there is no built-in one to show instead.
    if (settings.pricePerMinute) {
        line("settings.pricePerMinute", "Price per minute", localization.decimal(*settings.pricePerMinute, 2, 6));
    }
    line("settings.sessionLimit", "Session limit",
         settings.sessionLimitMinutes
             ? context_.say("settings.minutes", "%d min", {std::int64_t{*settings.sessionLimitMinutes}})
             : localization.text("settings.noSessionLimit", "No limit"));
    output.flush();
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
