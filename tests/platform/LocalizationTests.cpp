/*
 * Checks how a language table is chosen from a directory of JSON files, how texts are looked up in
 * it, and how numbers, decimals and months are written. Tests write their tables first and then
 * build a localization from the directory, the preferred languages and a locale. Two settings stay
 * separate throughout: the table decides the words and the month names, while the locale decides
 * digits and separators. Where nothing usable is found, the text passed in the call stands, so
 * most expectations use different texts for table and call to show which one won.
 */
#include "platform/Localization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace orvanelle::platform {
namespace {

namespace fs = std::filesystem;

// A directory of table files that is removed with the fixture.
class LocalizationTables : public testing::Test {
protected:
    // mkdtemp replaces the X characters in place, so the string holds the real directory name only
    // after the call.
    LocalizationTables() {
        std::string pattern = (fs::temp_directory_path() / "orvanelle-localization-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("could not make a temporary directory");
        }
        directory_ = pattern;
    }
    // Uses the overload that reports through an error code, because an exception leaving a
    // destructor would end the program.
    ~LocalizationTables() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // The temporary stream closes at the end of the statement, so the file is complete before a
    // localization reads it. Opening truncates, so writing the same language again replaces its
    // table. The name may contain a slash, which puts the file in a subdirectory.
    void writeTable(const std::string& language, const std::string& content) const {
        std::ofstream(directory_ / (language + ".json"), std::ios::binary) << content;
    }

    // Builds a fresh object on every call, after the test has written the tables it needs.
    [[nodiscard]] Localization localization(const std::vector<std::string>& preferred,
                                            const std::string& locale = "en_US") const {
        return Localization(directory_, preferred, locale);
    }

    fs::path directory_;
};

TEST(LocalizationDefault, ReturnsTheEnglishTextOfTheCallAndFormatsInEnglish) {
    const Localization localization;
    EXPECT_EQ(localization.languageCode(), "en");
    EXPECT_EQ(localization.text("status.ready", "Ready"), "Ready");
    // Even without a table or a locale, 1234 gets the English thousands separator.
    EXPECT_EQ(localization.format(LocalizedText("count", "%@ has %d files", {std::string("Disk"), std::int64_t{1234}})),
              "Disk has 1,234 files");
}

TEST_F(LocalizationTables, ChoosesTheTableOfTheFirstPreferredLanguageThatHasOne) {
    writeTable("de", R"({"greeting": "Hallo"})");
    writeTable("fr", R"({"greeting": "Bonjour"})");
    writeTable("en", R"({"greeting": "Hello from the table"})");
    fs::create_directory(directory_ / "nested");
    // A real table at this place makes the path-like tags below meaningful: joining "nested/de" to
    // the directory would find it.
    writeTable("nested/de", R"({"greeting": "Not a table of this directory"})");

    struct Case {
        std::vector<std::string> preferred;
        std::string language;
        std::string greeting;
    };
    // Order in the list decides, so "fr-CA" wins over "de" once its region is dropped. Letter
    // case, either separator and a leading separator make no difference. If no entry leads to a
    // table, the English one is used, also for an empty list.
    const std::vector<Case> cases{
        {{"de_DE"}, "de", "Hallo"},
        {{"fr-CA", "de"}, "fr", "Bonjour"},
        {{"pt_BR", "sv", "fr"}, "fr", "Bonjour"},  // languages without a table are passed over
        {{"DE-at"}, "de", "Hallo"},
        {{"-de"}, "de", "Hallo"},
        {{" de_DE\n"}, "de", "Hallo"},  // white space around an entry is not part of the tag
        {{"sv"}, "en", "Hello from the table"},
        {{}, "en", "Hello from the table"},
        {{"", "-", "nested/de", "./de", "de/.."}, "en", "Hello from the table"},  // tags are not paths
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.preferred));
        const Localization chosen = localization(c.preferred);
        EXPECT_EQ(chosen.languageCode(), c.language);
        EXPECT_EQ(chosen.text("greeting", "Hello"), c.greeting);
    }
}

TEST_F(LocalizationTables, KeyMissingFromTheTableFallsBackToTheCallsTextNotTheEnglishTable) {
    writeTable("de", R"({"greeting": "Hallo"})");
    // The table's farewell differs from the text in the call, so the result shows which fallback
    // was taken.
    writeTable("en", R"({"greeting": "Hello", "farewell": "Farewell from the table"})");

    const Localization german = localization({"de"});
    EXPECT_EQ(german.text("farewell", "Goodbye"), "Goodbye");
    // An empty key is an ordinary miss and not an error.
    EXPECT_EQ(german.text("", "Empty key"), "Empty key");
}

TEST_F(LocalizationTables, SkipsATableThatIsNotAFlatObjectOfStrings) {
    writeTable("fr", R"({"greeting": "Bonjour"})");
    // Some entries are broken JSON, others are valid JSON of the wrong shape. One value that is
    // not a string rejects the whole table, even where the greeting beside it is fine.
    const std::vector<std::string> corrupt{
        "",
        "not json",
        R"({"greeting": "Hallo",})",
        R"(["Hallo"])",
        R"("Hallo")",
        R"({"greeting": "Hallo", "count": 5})",
        R"({"greeting": "Hallo", "missing": null})",
        R"({"greeting": {"text": "Hallo"}})",
    };
    for (const std::string& content : corrupt) {
        SCOPED_TRACE(content);
        writeTable("de", content);
        const Localization chosen = localization({"de", "fr"});
        // The search goes on to the next preferred language and does not jump straight to English.
        EXPECT_EQ(chosen.languageCode(), "fr");
        EXPECT_EQ(chosen.text("greeting", "Hello"), "Bonjour");
    }
}

TEST_F(LocalizationTables, SkipsAnUnreadableTableAndACorruptEnglishTable) {
    fs::create_directory(directory_ / "de.json");  // exists, but cannot be read as a file
    // With the English table broken as well, the language is still reported as English, but its
    // texts come from the calls.
    writeTable("en", "{");

    const Localization chosen = localization({"de", "ja"});
    EXPECT_EQ(chosen.languageCode(), "en");
    EXPECT_EQ(chosen.text("greeting", "Hello"), "Hello");
}

TEST(LocalizationMissingDirectory, StartsInEnglish) {
    // A directory that does not exist must not make the constructor throw.
    const Localization chosen(fs::path("/nonexistent/orvanelle/localization"), {"de"}, "de_DE");
    EXPECT_EQ(chosen.languageCode(), "en");
    EXPECT_EQ(chosen.text("greeting", "Hello"), "Hello");
    // The locale still applies to the English fallback.
    EXPECT_EQ(chosen.format(LocalizedText("count", "%d files", {std::int64_t{1234}})), "1.234 files");
}

TEST_F(LocalizationTables, FormatFillsTheTranslatedTextWithTheLocalesDigits) {
    // The translation puts the arguments in another order. The numbers refer to positions in the
    // call, so %2$@ takes the name and %1$d the count.
    writeTable("de", R"({"files": "%2$@ enthält %1$d Dateien", "ready": "Bereit, 100 %%"})");
    Localization moved = localization({"de_DE"}, "de_DE");
    // Everything below uses the moved-to object, so table and locale must both survive a move.
    const Localization german = std::move(moved);

    EXPECT_EQ(german.format(LocalizedText("files", "%d files in %@", {std::int64_t{1234}, std::string("Musik")})),
              "Musik enthält 1.234 Dateien");
    // A text without arguments is not a format: it stands as written, "%%" included.
    EXPECT_EQ(german.format(LocalizedText("ready", "Ready")), "Bereit, 100 %%");
    // With an empty key the call's own text is used, and without arguments its bare percent sign
    // is left alone.
    EXPECT_EQ(german.format(LocalizedText("", "Closed: 100% done")), "Closed: 100% done");
    // A missing key changes only where the pattern comes from; the arguments are still filled in.
    EXPECT_EQ(german.format(LocalizedText("absent", "Stopped: %@", {std::string("Zeitüberschreitung")})),
              "Stopped: Zeitüberschreitung");
}

struct FormatCase {
    std::string pattern;
    std::vector<FormatArgument> arguments;
    std::string expected;
};

// GoogleTest finds this function by argument type and uses it to describe a parameter; without it
// the report would show raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << '"' << c.pattern << "\" with " << c.arguments.size() << " arguments";
}

class FormatWithLocale : public testing::TestWithParam<FormatCase> {};

// The locale is fixed here, so a failure points at the placeholder handling; locales vary in a
// separate test.
TEST_P(FormatWithLocale, FillsPlaceholders) {
    EXPECT_EQ(formatWithLocale(GetParam().pattern, GetParam().arguments, "en_US"), GetParam().expected);
}

using S = std::string;
using I = std::int64_t;

// Surplus arguments are ignored, and a percent sign that starts no valid placeholder stays in the
// text. The smallest 64-bit integer is included because its magnitude does not fit the same type,
// so negating it before formatting would overflow.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, FormatWithLocale,
    testing::Values(
        FormatCase{"", {}, ""},
        FormatCase{"No placeholders", {S("unused")}, "No placeholders"},
        FormatCase{"Could not start: %@", {S("device busy")}, "Could not start: device busy"},
        FormatCase{"%@ and %@", {S("a"), S("b")}, "a and b"},
        FormatCase{"%d of %d", {I{3}, I{1234567}}, "3 of 1,234,567"},
        FormatCase{"%d", {I{-1234}}, "-1,234"},
        FormatCase{"%d", {std::numeric_limits<I>::min()}, "-9,223,372,036,854,775,808"},
        FormatCase{"%@: %d", {S("Zürich"), I{0}}, "Zürich: 0"},
        FormatCase{"%2$@ before %1$@", {S("a"), S("b")}, "b before a"},
        FormatCase{"%1$d/%1$d", {I{5}}, "5/5"},
        FormatCase{"%1$@ %@ %@", {S("a"), S("b")}, "a a b"},  // positional ones leave the sequence alone
        FormatCase{"100%%", {}, "100%"},
        FormatCase{"%%@ %@", {S("x")}, "%@ x"},
        FormatCase{"%@ %@", {S("%@"), S("b")}, "%@ b"},  // arguments are not scanned again
        FormatCase{"50%", {}, "50%"},
        FormatCase{"%x and %5 and %1$x and %1$", {S("a")}, "%x and %5 and %1$x and %1$"}));

// A placeholder that cannot be filled stays as written and never throws. Positions start at 1, so
// 0 is as invalid as 3 with two arguments, and the long position is too large for a 64-bit
// integer. A string of digits is not converted for %d.
INSTANTIATE_TEST_SUITE_P(
    WrongOrMissingArguments, FormatWithLocale,
    testing::Values(
        FormatCase{"%d files", {S("many")}, "%d files"},
        FormatCase{"Error: %@", {I{7}}, "Error: %@"},
        FormatCase{"%@ %@", {S("a")}, "a %@"},
        FormatCase{"%@ %d", {}, "%@ %d"},
        // A wrong argument still takes its turn, so the ones after it stay in place.
        FormatCase{"%@ %@", {I{5}, S("b")}, "%@ b"},
        FormatCase{"%3$@ %0$@", {S("a"), S("b")}, "%3$@ %0$@"},
        FormatCase{"%99999999999999999999999$@", {S("a")}, "%99999999999999999999999$@"},
        FormatCase{"%1$d", {S("1")}, "%1$d"}));

TEST(FormatWithLocaleDigits, WritesIntegersWithTheLocalesGroupingAndDigits) {
    struct Case {
        std::string locale;
        std::int64_t value;
        std::string expected;
    };
    // Grouping is more than a choice of separator: Hindi groups the last three digits and then
    // pairs, giving 1,23,45,678. French separates with a narrow no-break space, and Egyptian
    // Arabic has its own digits too. 999 is the largest value that needs no separator.
    const std::vector<Case> cases{
        {"en_US", 1234, "1,234"},
        {"de_DE", 1234, "1.234"},
        {"de_DE", -1234567, "-1.234.567"},
        {"fr_FR", 1234, "1\u202f234"},
        {"hi_IN", 12345678, "1,23,45,678"},
        {"ar_EG", 1234, "\u0661\u066c\u0662\u0663\u0664"},
        {"en", 999, "999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(formatWithLocale("%d", {c.value}, c.locale), c.expected);
    }
}

// Decimals for the terminal's usage figures: the number locale's separators and digits, rounded
// to the digits asked for.
TEST(LocalizationDecimal, WritesTheLocalesSeparatorsRoundedToTheDigitsAskedFor) {
    struct Case {
        std::string locale;
        double value;
        int minimumDigits;
        int maximumDigits;
        std::string expected;
    };
    // The minimum pads and the maximum rounds. With 2 to 6 digits, 1.0 becomes 1.00 while 0.0125
    // keeps all four; with exactly one, 1234.56 becomes 1,234.6.
    const std::vector<Case> cases{
        {"en_US", 1234.56, 1, 1, "1,234.6"},
        {"en_US", 0.75, 2, 2, "0.75"},
        {"en_US", 12.0, 1, 1, "12.0"},
        {"en_US", 0.0125, 2, 6, "0.0125"},
        {"en_US", 1.0, 2, 6, "1.00"},
        {"de_DE", 1234.5, 1, 1, "1.234,5"},
        {"fr_FR", 0.06, 2, 6, "0,06"},
        {"ar_EG", 2.5, 1, 1, "\u0662\u066b\u0665"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + " " + c.expected);
        // Without any table the language falls back to English, so a German or Arabic result can
        // only come from the locale.
        const Localization localization(fs::path("/nonexistent"), {}, c.locale);
        EXPECT_EQ(localization.decimal(c.value, c.minimumDigits, c.maximumDigits), c.expected);
    }
}

// The month is named in the language of the texts around it, as that language names a month on
// its own; the time zone cannot move it into another month.
TEST_F(LocalizationTables, NamesAMonthInTheLanguageOfTheTable) {
    struct Case {
        std::string language;
        std::string expected;
    };
    // The Russian month is in the nominative, the form used without a day; a date with a day would
    // use the genitive.
    const std::vector<Case> cases{
        {"en", "December 2026"},
        {"de", "Dezember 2026"},
        {"ru", "декабрь 2026\u202fг."},
        {"ja", "2026年12月"},
    };
    const char* const previousZone = std::getenv("TZ");
    // Copied before TZ is changed, because setenv may invalidate the pointer getenv returned. An
    // empty optional records that the variable was not set, which differs from being set to
    // nothing.
    const std::optional<std::string> previous = previousZone ? std::optional<std::string>(previousZone) : std::nullopt;
    ::setenv("TZ", "AOE12", 1);  // UTC-12, where a month begins last
    ::tzset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // An empty object is a valid table, and enough for the language to be chosen.
        writeTable(c.language, "{}");
        // The locale stays en_US for every language, so the month name must follow the table.
        // Midnight UTC on 1 December is still noon on 30 November in this zone, so formatting that
        // instant in local time would name November.
        EXPECT_EQ(localization({c.language}, "en_US").monthAndYear(std::chrono::year{2026} / std::chrono::December),
                  c.expected);
    }
    // The expectations above do not stop the test on a mismatch, so the zone is put back for later
    // tests in the same process even then.
    if (previous) {
        ::setenv("TZ", previous->c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    EXPECT_EQ(Localization().monthAndYear(std::chrono::year{2027} / std::chrono::January), "January 2027");
}

}  // namespace
}  // namespace orvanelle::platform
