#pragma once

#include "platform/Localization.h"
#include "platform/LocalizedText.h"

#include <string>
#include <vector>

namespace orvanelle {

// The texts of the terminal face in the user's language, their arguments filled in.
class Phrasebook {
public:
    explicit Phrasebook(const platform::Localization& localization) : localization_(localization) {}

    [[nodiscard]] std::string say(std::string key, std::string englishText,
                                  std::vector<platform::FormatArgument> arguments = {}) const {
        return localization_.format(platform::LocalizedText(std::move(key), std::move(englishText), std::move(arguments)));
    }
    [[nodiscard]] const platform::Localization& localization() const { return localization_; }

private:
    const platform::Localization& localization_;
};

}  // namespace orvanelle
