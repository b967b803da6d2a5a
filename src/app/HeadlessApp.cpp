#include "app/HeadlessApp.h"

#include "app/CredentialCommand.h"
#include "app/DevicesCommand.h"
#include "app/LanguagesCommand.h"
#include "app/SessionCommand.h"
#include "app/SettingsCommand.h"
#include "app/TranscriptsCommand.h"
#include "app/UsageCommand.h"
#include "app/UsageText.h"

namespace orvanelle {

HeadlessApp::HeadlessApp(AppPlatform& platform, boost::asio::io_context& mainContext, std::ostream& output, std::ostream& errors)
    : context_(platform, mainContext, output, errors) {}

int HeadlessApp::run(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        const auto& command = arguments.front();
        const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (command == "--help" || command == "-h") {
            UsageText::print(context_.output(), context_.phrasebook(), context_.platform().pagesDirectory());
            return 0;
        }
        if (command == "--languages") return LanguagesCommand(context_).run();
        if (command == "credential") return CredentialCommand(context_).run(rest);
        if (command == "devices") return DevicesCommand(context_).run();
        if (command == "settings") return SettingsCommand(context_).run(rest);
        if (command == "transcripts") return TranscriptsCommand(context_).run(rest);
        if (command == "usage") return UsageCommand(context_).run(rest);
    }
    return SessionCommand(context_).run(arguments);
}

}  // namespace orvanelle
