/*
 * Reads the user's languages and number locale from environment variables. Both functions take the
 * lookup as a parameter, so a caller can supply another source than the process environment. They
 * share the trimming of locale names but differ in choice: one gathers a list from several
 * variables, the other settles on a single value.
 */
#include "platform/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace orvanelle::platform {

namespace {

// "de_DE.UTF-8@euro" names the language "de_DE"; the codeset and modifier do not choose texts.
std::string withoutCodesetAndModifier(std::string_view locale) {
    // Without a "." or "@" the search gives npos, and substr keeps the whole name.
    return std::string(locale.substr(0, locale.find_first_of(".@")));
}

bool namesNoLanguage(std::string_view locale) {
    return locale.empty() || locale == "C" || locale == "POSIX";
}

}  // namespace

EnvironmentLookup processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

std::vector<std::string> preferredLanguages(const EnvironmentLookup& environment) {
    std::vector<std::string> languages;
    const auto add = [&languages](std::string_view entry) {
        std::string language = withoutCodesetAndModifier(entry);
        // Names are compared whole after trimming: "de_DE.UTF-8" repeats "de_DE", but "de" stays a
        // separate entry.
        if (namesNoLanguage(language) || std::find(languages.begin(), languages.end(), language) != languages.end()) {
            return;
        }
        languages.push_back(std::move(language));
    };

    if (const auto list = environment("LANGUAGE")) {
        std::string_view rest = *list;
        // "de_DE::en" yields "de_DE", an empty piece that add drops, then "en"; order is
        // preference.
        while (true) {
            const std::size_t colon = rest.find(':');
            add(rest.substr(0, colon));
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto value = environment(name)) {
            add(*value);
        }
    }
    return languages;
}

std::string currentLocaleIdentifier(const EnvironmentLookup& environment) {
    // As in POSIX, the first variable that is set and not empty decides, even when it is "C".
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const auto value = environment(name);
        if (!value || value->empty()) {
            continue;
        }
        std::string locale = withoutCodesetAndModifier(*value);
        // Stops rather than trying the next variable: LC_NUMERIC="C" with LANG="de_DE" gives
        // "en_US_POSIX".
        if (namesNoLanguage(locale)) {
            break;
        }
        return locale;
    }
    return "en_US_POSIX";
}

}  // namespace orvanelle::platform
