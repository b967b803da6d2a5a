/*
 * Pins down the list of output languages and the rules that choose one of them. A stored code is
 * tried first, then the user's preferred locale identifiers in order, and finally English. The
 * stored code must match exactly, while preferred identifiers are trimmed, split and compared
 * without regard to case. The tests go from the list itself to the choice made from it, and end by
 * holding the list's names against the English resource table.
 */
#include "model/TranslationLanguages.h"
#include "TestResources.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using Identifiers = std::vector<std::string>;

// The order is part of the contract, so entries are compared by position. The name key is derived
// from the code: "de" must give "language.de".
TEST(TranslationLanguages, ListsTheThirteenLanguagesInSettingsOrder) {
    const auto& languages = TranslationLanguages::supported();
    const std::vector<std::pair<std::string, std::string>> expected{
        {"es", "Spanish"}, {"pt", "Portuguese"}, {"fr", "French"},     {"ja", "Japanese"}, {"ru", "Russian"},
        {"zh", "Chinese"}, {"de", "German"},     {"ko", "Korean"},     {"hi", "Hindi"},    {"id", "Indonesian"},
        {"vi", "Vietnamese"}, {"it", "Italian"}, {"en", "English"},
    };
    // Fatal because the loop below indexes expected with positions taken from languages.
    ASSERT_EQ(languages.size(), expected.size());
    for (std::size_t i = 0; i < languages.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(languages[i].code, expected[i].first);
        EXPECT_EQ(languages[i].id(), expected[i].first);
        EXPECT_EQ(languages[i].nameKey, "language." + expected[i].first);
        EXPECT_EQ(languages[i].defaultName, expected[i].second);
    }
}

// Stored codes get no clean-up: "DE", " de" and "de-AT" all count as unknown and hand over to the
// preferences. With "xx" stored and sv-SE, it-IT preferred, xx and sv are not supported, so the
// result is "it". An empty preference list leads to "en".
TEST(TranslationLanguages, OutputLanguageMatchesAStoredCodeExactlyOrFallsBack) {
    struct Case {
        std::optional<std::string> code;
        Identifiers preferred;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"de", {}, "de"},
        {"de", {"fr-CA"}, "de"},  // a stored choice wins over the preferences
        {"en", {"ja"}, "en"},
        {"DE", {}, "en"},
        {" de", {"fr"}, "fr"},
        {"de-AT", {"it-IT"}, "it"},
        {"", {}, "en"},
        {"xx", {"sv-SE", "it-IT"}, "it"},
        {std::nullopt, {"fr-CA", "en-US"}, "fr"},
        {std::nullopt, {"sv-SE", "nl"}, "en"},
        {std::nullopt, {}, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code.value_or("<none>") + " / " + testing::PrintToString(c.preferred));
        EXPECT_EQ(TranslationLanguages::outputLanguage(c.code, c.preferred).code, c.expected);
    }
}

// Compares addresses, since the result has to refer to the entry in the shared list and not to a
// copy. Counting from zero, German is at 6 and the fallback English at 12, so reordering the list
// means changing these indexes.
TEST(TranslationLanguages, OutputLanguageRefersToTheSupportedRecord) {
    const auto& languages = TranslationLanguages::supported();
    EXPECT_EQ(&TranslationLanguages::outputLanguage("de", {}), &languages[6]);
    EXPECT_EQ(&TranslationLanguages::outputLanguage(std::nullopt, {}), &languages[12]);
}

// Takes the first non-empty piece between hyphens or underscores, ignoring surrounding white space
// and case, and moves on to the next identifier if that piece is not a supported code. So
// "__ko__KR" gives "ko", but "x-de" gives nothing, because its first piece is "x" and later pieces
// are not tried. Whole pieces must match: "deu" and "english" are no substitutes for "de" and
// "en".
TEST(TranslationLanguages, PreferredSupportedCodeComesFromTheFirstUsablePrimaryTag) {
    struct Case {
        Identifiers identifiers;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"sv-SE", "nl"}, std::nullopt},
        {{"sv-SE", "it-IT"}, "it"},
        {{"fr-CA", "en-US"}, "fr"},
        {{"pt-BR"}, "pt"},
        {{"pt_PT"}, "pt"},
        {{"zh-Hans"}, "zh"},
        {{"zh-Hant-TW"}, "zh"},
        {{"EN-us"}, "en"},
        {{"-ja"}, "ja"},
        {{"__ko__KR"}, "ko"},
        {{" \tde-DE\r\n"}, "de"},
        {{"\u00a0ru\u2028"}, "ru"},  // no-break space and line separator are white space too
        {{"-", "_-_", "", "   ", "\n", "vi"}, "vi"},
        {{"x-de", "deu", "e", "english", "d e"}, std::nullopt},
        {{"nl-BE", "HI"}, "hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.identifiers));
        EXPECT_EQ(TranslationLanguages::preferredSupportedLanguageCode(c.identifiers), c.expected);
    }
}

TEST(TranslationLanguages, EnglishTableNamesEveryLanguage) {
    // The path is joined by literal concatenation, so the macro has to expand to a string literal.
    std::ifstream stream(ORVANELLE_RESOURCE_DIR "/localization/en.json", std::ios::binary);
    ASSERT_TRUE(stream) << "en.json not found";
    const std::string content{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    // With an error code, parse reports malformed JSON through it instead of throwing, which lets
    // the assertion show the parser's message.
    boost::json::error_code error;
    const boost::json::value table = boost::json::parse(content, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(table.is_object());

    for (const TranslationLanguage& language : TranslationLanguages::supported()) {
        SCOPED_TRACE(std::string(language.code));
        const boost::json::value* name = table.as_object().if_contains(language.nameKey);
        // The pointer is null for an absent key, so this must stop the test before the type check
        // dereferences it.
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(name->is_string());
        EXPECT_EQ(std::string_view(name->get_string()), language.defaultName);
    }
}

}  // namespace
}  // namespace orvanelle
