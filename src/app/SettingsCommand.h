#pragma once

#include "app/CommandContext.h"
#include "model/TranslationSettings.h"
#include "settings/CaptionSettings.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// `orvanelle settings [options]`: saves what the options change for good, then prints the saved
// settings.
class SettingsCommand {
public:
    explicit SettingsCommand(const CommandContext& context) : context_(context) {}

    // Runs the command with `arguments` (the words after `settings`); the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    // One line per setting, labelled as the settings sheet labels it.
    void print(const TranslationSettings& settings) const;
    // The ChatGPT sign-in client identifier in effect, and whether the environment set it.
    void printOAuthClientID(const std::optional<std::string>& clientID) const;
    // The captions' and the usage meter's settings; the price only when there is one.
    void printCaptionSettings(const CaptionSettings& settings) const;

    const CommandContext& context_;
};

}  // namespace orvanelle
