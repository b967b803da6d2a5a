#include "app/LanguagesCommand.h"

#include "model/TranslationLanguages.h"

#include <ostream>

namespace orvanelle {

int LanguagesCommand::run() const {
    const auto& localization = context_.localization();
    for (const auto& language : TranslationLanguages::supported()) {
        context_.output() << language.code << "\t" << localization.text(language.nameKey, language.defaultName) << "\n";
    }
    return 0;
}

}  // namespace orvanelle
