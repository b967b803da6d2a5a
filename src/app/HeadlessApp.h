#pragma once

#include "app/AppPlatform.h"
#include "app/HeadlessOptions.h"
#include "platform/LocalizedText.h"

#include <boost/asio/io_context.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace orvanelle {

// The terminal face of the application: runs a session without a window and prints what the
// window would show, manages the stored credential and the saved settings, and lists the audio
// routes.
class HeadlessApp {
public:
    HeadlessApp(AppPlatform& platform, boost::asio::io_context& mainContext, std::ostream& output, std::ostream& errors);

    // Runs the command in `arguments` (without the program name) and returns the exit status.
    int run(const std::vector<std::string>& arguments);

    // The commands and options, described in the user's language.
    void printUsage(std::ostream& output) const;

private:
    int runSession(const std::vector<std::string>& arguments);
    int runCredentialCommand(const std::vector<std::string>& arguments);
    // Prints the saved settings, after saving what the options change.
    int runSettingsCommand(const std::vector<std::string>& arguments);
    // One line per setting, labelled as the settings sheet labels it.
    void printSettings(const TranslationSettings& settings) const;
    // Says why the command line was refused and returns its exit status.
    int refuse(const HeadlessOptions::Refusal& refusal);
    int signInWithChatGPT();
    int listDevices();
    int listLanguages();
    // A text of this face in the user's language, its arguments filled in.
    [[nodiscard]] std::string say(std::string key, std::string englishText,
                                  std::vector<platform::FormatArgument> arguments = {}) const;
    // Runs the main context until `done` holds.
    void runUntil(const std::function<bool()>& done);

    AppPlatform& platform_;
    boost::asio::io_context& mainContext_;
    std::ostream& output_;
    std::ostream& errors_;
};

}  // namespace orvanelle
