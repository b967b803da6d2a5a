// The shipped language tables: each target language has one, holding exactly the keys of the
// English table, with the same placeholders and no empty text; the user's preferred-language list
// chooses among them.
#include "platform/Localization.h"
#include "model/TranslationLanguages.h"
#include "TestResources.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;

const fs::path kTablesDirectory = fs::path(ORVANELLE_RESOURCE_DIR) / "localization";

// A table as written: key order kept, so the sorting rule can be checked.
struct Table {
    std::vector<std::string> keys;
    std::map<std::string, std::string> texts;
};

// Reads a table, failing the test with the reason when it is not a flat JSON object of strings.
Table readTable(const std::string& language) {
    Table table;
    std::ifstream file(kTablesDirectory / (language + ".json"), std::ios::binary);
    if (!file) {
        ADD_FAILURE() << language << ".json is missing";
        return table;
    }
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    boost::json::error_code error;
    const boost::json::value document = boost::json::parse(content, error);
    if (error || !document.is_object()) {
        ADD_FAILURE() << language << ".json is not a JSON object: " << error.message();
        return table;
    }
    for (const auto& entry : document.get_object()) {
        const std::string key(entry.key());
        if (!entry.value().is_string()) {
            ADD_FAILURE() << language << ".json: " << key << " is not a string";
            continue;
        }
        table.keys.push_back(key);
        table.texts[key] = std::string(entry.value().get_string());
    }
    return table;
}

// The placeholders of a text by argument position: "%@ of %d" and "%2$d of %1$@" both give
// {1: '@', 2: 'd'}. Two placeholders of different types for one position come out as '?'.
std::map<int, char> placeholders(const std::string& text) {
    std::map<int, char> found;
    int sequential = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (text[i + 1] == '%') {
            ++i;
            continue;
        }
        int position = 0;
        std::size_t end = i + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && position < 100) {
            position = position * 10 + (text[end] - '0');
            ++end;
        }
        char type = 0;
        if (end > i + 1 && end + 1 < text.size() && text[end] == '$') {
            type = text[end + 1];
        } else {
            position = ++sequential;
            type = text[i + 1];
        }
        if (type != '@' && type != 'd') continue;
        const auto [slot, inserted] = found.emplace(position, type);
        if (!inserted && slot->second != type) slot->second = '?';
    }
    return found;
}

std::string describe(const std::map<int, char>& found) {
    std::string out;
    for (const auto& [position, type] : found) out += "%" + std::to_string(position) + "$" + type + " ";
    return out.empty() ? "none" : out;
}

std::vector<std::string> tableLanguages(bool withEnglish = true) {
    std::vector<std::string> languages;
    for (const auto& language : TranslationLanguages::supported()) {
        if (withEnglish || language.code != "en") languages.emplace_back(language.code);
    }
    return languages;
}

const Table& english() {
    static const Table table = readTable("en");
    return table;
}

class LocalizationTable : public testing::TestWithParam<std::string> {};

TEST_P(LocalizationTable, HoldsExactlyTheEnglishKeysSortedByKey) {
    const Table table = readTable(GetParam());
    ASSERT_FALSE(english().keys.empty());

    const std::set<std::string> keys(table.keys.begin(), table.keys.end());
    const std::set<std::string> englishKeys(english().keys.begin(), english().keys.end());
    std::vector<std::string> missing;
    std::vector<std::string> extra;
    std::set_difference(englishKeys.begin(), englishKeys.end(), keys.begin(), keys.end(), std::back_inserter(missing));
    std::set_difference(keys.begin(), keys.end(), englishKeys.begin(), englishKeys.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
    EXPECT_TRUE(extra.empty()) << "not in en.json: " << testing::PrintToString(extra);
    EXPECT_EQ(keys.size(), table.keys.size()) << "a key appears twice";
    // Sorted, so that every table reads in the same order and additions land in one place.
    EXPECT_TRUE(std::is_sorted(table.keys.begin(), table.keys.end()));
}

TEST_P(LocalizationTable, EveryTextIsNonEmptyWithTheEnglishPlaceholders) {
    const Table table = readTable(GetParam());
    for (const auto& [key, text] : table.texts) {
        SCOPED_TRACE(key);
        EXPECT_NE(text.find_first_not_of(" \t\n"), std::string::npos) << "empty text";
        const auto found = english().texts.find(key);
        if (found == english().texts.end()) continue;  // reported by the key check
        EXPECT_EQ(describe(placeholders(text)), describe(placeholders(found->second))) << text;
    }
}

TEST_P(LocalizationTable, NamesEveryLanguageDistinctly) {
    const Table table = readTable(GetParam());
    std::map<std::string, std::string> languageByName;
    for (const auto& language : TranslationLanguages::supported()) {
        const auto found = table.texts.find(std::string(language.nameKey));
        ASSERT_NE(found, table.texts.end()) << language.nameKey;
        const auto [other, inserted] = languageByName.emplace(found->second, std::string(language.code));
        EXPECT_TRUE(inserted) << found->second << " names both " << other->second << " and " << language.code;
    }
}

std::string escapedForHtml(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

std::string readPage(const std::string& language, const std::string& page) {
    std::ifstream file(fs::path(ORVANELLE_PAGES_DIR) / language / (page + ".html"), std::ios::binary);
    if (!file) ADD_FAILURE() << language << "/" << page << ".html was not generated";
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The pages the package installs say every heading and sentence of this table's page.* texts, and
// the languages page names all target languages with their codes, in this language.
TEST_P(LocalizationTable, TheShippedPagesSayTheirTextsInThisLanguage) {
    const Table table = readTable(GetParam());
    const std::map<std::string, std::string> pages{{"page.privacy.", readPage(GetParam(), "privacy")},
                                                   {"page.languages.", readPage(GetParam(), "languages")}};
    int texts = 0;
    for (const auto& [key, text] : table.texts) {
        for (const auto& [prefix, html] : pages) {
            if (key.rfind(prefix, 0) != 0) continue;
            ++texts;
            EXPECT_NE(html.find(escapedForHtml(text)), std::string::npos) << key;
        }
    }
    EXPECT_GE(texts, 10);
    const auto& languages = pages.at("page.languages.");
    EXPECT_NE(languages.find("<html lang=\"" + GetParam() + "\">"), std::string::npos);
    for (const auto& language : TranslationLanguages::supported()) {
        EXPECT_NE(languages.find(table.texts.at(std::string(language.nameKey)) + " (<code>" + std::string(language.code) +
                                 "</code>)"),
                  std::string::npos)
            << language.code;
    }
}

// The tables other than English.
class TranslatedTable : public testing::TestWithParam<std::string> {};

TEST_P(TranslatedTable, IsTranslatedRatherThanCopiedFromEnglish) {
    const Table table = readTable(GetParam());
    std::vector<std::string> unchanged;
    for (const auto& [key, text] : table.texts) {
        const auto found = english().texts.find(key);
        if (found != english().texts.end() && found->second == text) unchanged.push_back(key);
    }
    // A few texts read the same in both ("Error" in Spanish, "Hindi" in German); a table mostly
    // left in English is a forgotten translation.
    EXPECT_LE(unchanged.size() * 10, table.texts.size()) << testing::PrintToString(unchanged);
    // A language's own name is written in that language.
    for (const auto& language : TranslationLanguages::supported()) {
        if (language.code != GetParam()) continue;
        EXPECT_NE(table.texts.at(std::string(language.nameKey)), language.defaultName);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTargetLanguage, LocalizationTable, testing::ValuesIn(tableLanguages()),
                         [](const auto& generated) { return generated.param; });
INSTANTIATE_TEST_SUITE_P(EveryTargetLanguageButEnglish, TranslatedTable,
                         testing::ValuesIn(tableLanguages(/*withEnglish=*/false)),
                         [](const auto& generated) { return generated.param; });

TEST(LocalizationTablePlaceholders, AreReadByPosition) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"Ready", "none"},
        {"100 %% done", "none"},
        {"%@ of %d", "%1$@ %2$d "},
        {"%2$d sur %1$@", "%1$@ %2$d "},
        {"%1$@ and %1$d", "%1$? "},
        {"trailing %", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(placeholders(c.text)), c.expected) << c.text;
    }
}

TEST(LocalizationTableChoice, FollowsThePreferredLanguageListOverTheShippedTables) {
    struct Case {
        std::vector<std::string> preferred;
        std::string language;
    };
    const std::vector<Case> cases{
        {{"ja_JP"}, "ja"},
        {{"pt_BR"}, "pt"},
        {{"pt-PT"}, "pt"},
        {{"zh-Hant"}, "zh"},
        {{"zh_CN"}, "zh"},
        {{"sv_SE", "nl", "hi_IN"}, "hi"},  // languages without a table are passed over
        {{" de\n"}, "de"},                 // white space around an entry is not part of it
        {{"en_GB", "de"}, "en"},
        {{"sv_SE"}, "en"},
        {{}, "en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.preferred));
        const platform::Localization localization(kTablesDirectory, c.preferred, "en_US");
        EXPECT_EQ(localization.languageCode(), c.language);
        const Table table = readTable(c.language);
        EXPECT_EQ(localization.text("status.ready", "Ready"), table.texts.at("status.ready"));
    }
}

TEST(LocalizationTableChoice, EachLanguageShowsItsOwnTextsAndFallsBackKeyByKeyToEnglish) {
    for (const std::string& language : tableLanguages()) {
        SCOPED_TRACE(language);
        const platform::Localization localization(kTablesDirectory, {language}, language);
        const Table table = readTable(language);
        EXPECT_EQ(localization.text("language.ja", "Japanese"), table.texts.at("language.ja"));
        EXPECT_EQ(localization.text("key.not.in.any.table", "Only in English"), "Only in English");
    }
}

}  // namespace
}  // namespace orvanelle
