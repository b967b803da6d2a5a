/*
 * Checks how language preferences and the number locale are derived from environment variables.
 * Both functions receive a lookup function, so the tables of cases use a map in place of the real
 * environment; only the last test touches the process itself. The two differ in how they search:
 * languages are collected from several variables, while the locale comes from the first one that
 * is set.
 */
#include "platform/PreferredLanguages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace orvanelle::platform {
namespace {

using Variables = std::map<std::string, std::string>;

// The returned function owns the map, so it stays valid after the caller's copy is gone. A missing
// name gives no value, while a name set to an empty text gives that text, and the cases rely on
// this difference.
EnvironmentLookup fakeEnvironment(Variables variables) {
    return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        if (found == variables.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(PreferredLanguages, ReadsLanguageThenLocaleVariablesWithoutCodesetOrModifier) {
    struct Case {
        std::string name;
        Variables variables;
        std::vector<std::string> expected;
    };
    // The order is LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Codesets are cut off before repeats are
    // removed: in the last case "de_DE.UTF-8" becomes "de_DE", which is already listed. ".UTF-8"
    // leaves nothing after the cut and is dropped like any empty entry.
    const std::vector<Case> cases{
        {"nothing set", {}, {}},
        {"LANGUAGE list", {{"LANGUAGE", "de:fr"}}, {"de", "fr"}},
        {"LC_ALL with codeset", {{"LC_ALL", "pt_BR.UTF-8"}}, {"pt_BR"}},
        {"codeset and modifier", {{"LANG", "de_DE.UTF-8@euro"}}, {"de_DE"}},
        {"modifier only", {{"LC_MESSAGES", "sr_RS@latin"}}, {"sr_RS"}},
        {"order of the variables",
         {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "es_ES"}, {"LC_ALL", "pt_BR"}, {"LANGUAGE", "de:fr"}},
         {"de", "fr", "pt_BR", "es_ES", "en_US"}},
        {"C and POSIX name no language",
         {{"LANGUAGE", "C:POSIX"}, {"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}, {"LANG", "C"}},
         {}},
        {"C skipped, the rest kept", {{"LC_ALL", "C"}, {"LANG", "ja_JP.UTF-8"}}, {"ja_JP"}},
        {"empty entries", {{"LANGUAGE", ":de::fr:"}, {"LC_ALL", ""}, {"LANG", ".UTF-8"}}, {"de", "fr"}},
        {"repeats kept at their first place",
         {{"LANGUAGE", "fr:de_DE:fr"}, {"LC_ALL", "de_DE.UTF-8"}, {"LANG", "fr.ISO-8859-1"}},
         {"fr", "de_DE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preferredLanguages(fakeEnvironment(c.variables)), c.expected);
    }
}

TEST(CurrentLocaleIdentifier, TakesTheFirstSetNumericLocaleVariable) {
    struct Case {
        std::string name;
        Variables variables;
        std::string expected;
    };
    // C is an answer here and not a gap: in LC_ALL it ends the search and gives en_US_POSIX
    // although LANG names German, whereas the language list skips it and reads on. Only an empty
    // value lets the search continue.
    const std::vector<Case> cases{
        {"nothing set", {}, "en_US_POSIX"},
        {"LANG", {{"LANG", "de_DE.UTF-8"}}, "de_DE"},
        {"LC_NUMERIC over LANG", {{"LC_NUMERIC", "fr_FR.UTF-8@euro"}, {"LANG", "de_DE"}}, "fr_FR"},
        {"LC_ALL over all", {{"LC_ALL", "pt_BR.UTF-8"}, {"LC_NUMERIC", "fr_FR"}, {"LANG", "de_DE"}}, "pt_BR"},
        {"empty counts as unset", {{"LC_ALL", ""}, {"LANG", "it_IT"}}, "it_IT"},
        {"C", {{"LANG", "C"}}, "en_US_POSIX"},
        {"POSIX", {{"LC_NUMERIC", "POSIX"}}, "en_US_POSIX"},
        {"C with codeset", {{"LC_ALL", "C.UTF-8"}}, "en_US_POSIX"},
        {"C in LC_ALL overrides LANG", {{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en_US_POSIX"},
        {"message and language variables do not count",
         {{"LANGUAGE", "de"}, {"LC_MESSAGES", "fr_FR"}},
         "en_US_POSIX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(currentLocaleIdentifier(fakeEnvironment(c.variables)), c.expected);
    }
}

TEST(ProcessEnvironment, ReadsSetVariablesAndReportsUnsetOnes) {
    constexpr const char* kName = "ORVANELLE_PREFERRED_LANGUAGES_TEST";
    // If the variable could not be set, the rest of the test would mean nothing.
    ASSERT_EQ(setenv(kName, "de_DE.UTF-8", 1), 0);
    const EnvironmentLookup environment = processEnvironment();
    const std::optional<std::string> value = environment(kName);
    // Removed before the expectations, so the variable does not remain for other tests whatever
    // the outcome.
    unsetenv(kName);

    EXPECT_EQ(value, "de_DE.UTF-8");
    // The same lookup object now finds nothing, so it must read the environment at each call and
    // not from a copy taken when it was made.
    EXPECT_EQ(environment(kName), std::nullopt);
}

}  // namespace
}  // namespace orvanelle::platform
