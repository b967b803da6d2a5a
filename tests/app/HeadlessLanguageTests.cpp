// The terminal face speaks the language the preferred-language list chooses: usage, errors and
// language names come from the shipped tables.
#include "app/InProcessHeadless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using test::filled;
using test::readTable;
using test::runHeadless;
namespace fs = std::filesystem;

// One locale setup and the table it must lead to: `variables` is handed to the run, and `table` is
// the language code used both to load the expected texts and to name the test.
struct LanguageCase {
    std::map<std::string, std::string> variables;
    std::string table;
};

// Each TEST_P below runs once for every LanguageCase in the instantiation at the end.
class HeadlessLanguage : public testing::TestWithParam<LanguageCase> {};

TEST_P(HeadlessLanguage, ListsTheTargetLanguagesByTheirNamesInTheChosenLanguage) {
    const auto table = readTable(GetParam().table);
    const auto run = runHeadless({"--languages"}, GetParam().variables);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    std::string expected;
    // The whole output is compared, so this order counts as well as the names. Each line is the
    // code, a tab and the name, for example "de", a tab and the table's "language.de".
    for (const std::string code : {"es", "pt", "fr", "ja", "ru", "zh", "de", "ko", "hi", "id", "vi", "it", "en"}) {
        expected += code + "\t" + table.at("language." + code) + "\n";
    }
    EXPECT_EQ(run.output, expected);
}

TEST_P(HeadlessLanguage, DescribesItsCommandsInTheChosenLanguageWithOptionsAsTyped) {
    const auto table = readTable(GetParam().table);
    const auto run = runHeadless({"--help"}, GetParam().variables);
    ASSERT_EQ(run.exitStatus, 0);
    // Each text is looked for exactly as the table has it, so an entry listed here must reach the
    // usage text unaltered. The key is printed on failure to tell which one is missing.
    for (const std::string key : {"headless.usage.title", "headless.usage.session", "headless.usage.inputFile",
                                  "headless.usage.credentialSetApiKey", "headless.usage.credentialStatus",
                                  "headless.usage.credentialClear", "headless.usage.devices", "headless.usage.languages",
                                  "headless.usage.settings", "headless.usage.start", "headless.usage.captions",
                                  "headless.usage.environment",
                                  "headless.usage.oauthClientID", "headless.usage.version",
                                  "headless.usage.privacyPage", "headless.usage.languagesPage",
                                  "headless.usage.transcripts", "headless.usage.transcriptsExport",
                                  "headless.usage.keepTranscripts", "headless.usage.captionSize",
                                  "headless.usage.captionMode", "headless.usage.pricePerMinute",
                                  "headless.usage.sessionLimit", "headless.usage.usage"}) {
        EXPECT_NE(run.output.find(table.at(key)), std::string::npos) << key << "\n" << run.output;
    }
    // What the user types stays the same in every language. The spaces around these commands are
    // part of the expected layout, with three between a command and its description.
    EXPECT_NE(run.output.find("  orvanelle credential set-api-key   "), std::string::npos);
    EXPECT_NE(run.output.find("  orvanelle --start   "), std::string::npos);
    EXPECT_NE(run.output.find("  orvanelle --captions [--start]   "), std::string::npos);
    EXPECT_NE(run.output.find("--input-file PATH [--output-file PATH.wav] [--drain-seconds N]: "), std::string::npos);
    EXPECT_NE(run.output.find("[--oauth-client-id ID]"), std::string::npos);
    EXPECT_NE(run.output.find("  orvanelle transcripts export ID [--format srt|vtt|txt|jsonl]"), std::string::npos);
    EXPECT_NE(run.output.find("[--caption-mode translation|both|source] [--price-per-minute X]"), std::string::npos);
    EXPECT_NE(run.output.find("  orvanelle usage [--json]   "), std::string::npos);
    // Each page's path on a line of its own, in this language, naming a page that is there.
    for (const std::string page : {"privacy", "languages"}) {
        // For the "de" case and "privacy" this is de/privacy.html below the pages folder.
        const auto path = fs::path(ORVANELLE_PAGES_DIR) / GetParam().table / (page + ".html");
        EXPECT_NE(run.output.find("\n  " + path.string() + "\n"), std::string::npos) << page << "\n" << run.output;
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
    }
}

TEST_P(HeadlessLanguage, SaysWhatIsWrongWithTheCommandLineInTheChosenLanguage) {
    const auto table = readTable(GetParam().table);
    // Status 2 means the command line itself was not accepted; status 1 means it was fine but the
    // work failed, as with the recording that cannot be read.
    struct Mistake {
        std::vector<std::string> arguments;
        int exitStatus;
        std::string message;
    };
    // The percent sign in "100% speech.wav" is deliberate: the path has to appear unchanged in the
    // message, which it would not if it were treated as a format string.
    const std::vector<Mistake> mistakes{
        {{"--bogus"}, 2, filled(table, "headless.error.unknownOption", "--bogus")},
        {{"--target"}, 2, filled(table, "headless.error.optionNeedsValue", "--target")},
        {{"--target", "xx"}, 2, filled(table, "headless.error.unknownTarget", "xx")},
        {{"settings", "--original", "louder"}, 2, table.at("headless.error.originalValues")},
        {{"settings", "--caption-mode", "original"}, 2, table.at("headless.error.captionModeValues")},
        {{"settings", "--session-limit", "0"}, 2, table.at("headless.error.sessionLimitValues")},
        {{"--original", "louder"}, 2, table.at("headless.error.originalValues")},
        {{"--source", "speakers"}, 2, table.at("headless.error.sourceValues")},
        {{"--drain-seconds", "soon"}, 2, table.at("headless.error.drainSeconds")},
        {{"--input-file", "/nonexistent/orvanelle/100% speech.wav"},
         1,
         filled(table, "headless.error.unreadableAudioFile", "/nonexistent/orvanelle/100% speech.wav")},
    };
    for (const Mistake& mistake : mistakes) {
        SCOPED_TRACE(testing::PrintToString(mistake.arguments));
        const auto run = runHeadless(mistake.arguments, GetParam().variables);
        EXPECT_EQ(run.exitStatus, mistake.exitStatus);
        // Compares the first line only, so text may follow the message. If there is no newline at
        // all, npos + 1 wraps to 0, the left side is empty and the comparison fails.
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1), "orvanelle: " + mistake.message + "\n");
    }
}

// The cases cover each variable that can choose the language. "sv:de_AT" must pass over the first
// entry and drop the territory to reach "de", and "zh_TW" ends at "zh" likewise. The table code
// becomes the test's name suffix, and those must be unique, so a second case for the same table
// would need another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    ByLocale, HeadlessLanguage,
    testing::Values(LanguageCase{{{"LANGUAGE", "ja_JP"}, {"LANG", "ja_JP.UTF-8"}}, "ja"},
                      LanguageCase{{{"LANG", "hi_IN.UTF-8"}}, "hi"},
                      LanguageCase{{{"LC_ALL", "ru_RU.UTF-8"}}, "ru"},
                      LanguageCase{{{"LANGUAGE", "sv:de_AT"}, {"LANG", "C.UTF-8"}}, "de"},
                      LanguageCase{{{"LC_MESSAGES", "zh_TW.UTF-8"}}, "zh"},
                      LanguageCase{{{"LANG", "C"}}, "en"}),
    [](const auto& generated) { return generated.param.table; });

TEST(HeadlessEnglish, KeepsItsEnglishWordingWhenNoLanguageIsPreferred) {
    const auto run = runHeadless({"--output-file", "out.wav"}, {});
    EXPECT_EQ(run.exitStatus, 2);
    // The sentence is spelled out instead of read from the table, so a change of the English
    // wording shows up here.
    EXPECT_EQ(run.errors, "orvanelle: --output-file goes with --input-file\n");
}

}  // namespace
}  // namespace orvanelle
