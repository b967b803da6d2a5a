#include "app/HeadlessApp.h"

#include "session/TranslationStatus.h"
#include "settings/TranslationLanguages.h"

#include <ostream>

namespace orvanelle {

HeadlessApp::HeadlessApp(const platform::Localization& localization, std::vector<std::string> preferredLanguages,
                         std::ostream& output, std::ostream& errors)
    : localization_(localization), preferredLanguages_(std::move(preferredLanguages)), output_(output), errors_(errors) {}

int HeadlessApp::run(const std::vector<std::string>& arguments) {
    bool listLanguages = false;
    for (const auto& argument : arguments) {
        if (argument == "--help" || argument == "-h") {
            printUsage();
            return 0;
        }
        if (argument == "--headless") continue;
        if (argument == "--languages") {
            listLanguages = true;
            continue;
        }
        errors_ << "orvanelle: unknown option " << argument << "\n";
        printUsage();
        return 2;
    }
    if (listLanguages) {
        printLanguages();
        return 0;
    }
    const auto& target = TranslationLanguages::outputLanguage(std::nullopt, preferredLanguages_);
    output_ << "Orvanelle: " << localization_.format(title(TranslationStatus::ready)) << "\n"
            << "Target language: " << localization_.text(target.nameKey, target.defaultName) << " (" << target.code
            << ")\n";
    return 0;
}

void HeadlessApp::printUsage() const {
    output_ << "Usage: orvanelle [--headless] [--languages]\n"
               "  --headless   run without a window\n"
               "  --languages  list the target languages\n";
}

void HeadlessApp::printLanguages() const {
    for (const auto& language : TranslationLanguages::supported()) {
        output_ << language.code << "\t" << localization_.text(language.nameKey, language.defaultName) << "\n";
    }
}

}  // namespace orvanelle
