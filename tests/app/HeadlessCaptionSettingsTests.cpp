// `orvanelle settings` with the caption and usage options in-process: saved beside the
// translation settings for the window and later runs, printed one line each in the user's
// language, and "" takes the price and the limit away.
#include "app/InProcessHeadless.h"
#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using test::readTable;

// The four translation lines that `settings` prints in the C locale while none of them has been
// changed. Tests that touch only caption options put this in front of the lines they expect.
const std::string kTranslationDefaults =
    "Target language: English (en)\nSource: System audio\nOriginal audio: Leave original\nOutput: System default\n";

class HeadlessCaptionSettingsTest : public testing::Test {
protected:
    // Every run of one test gets the same configuration folder, so a later run sees what an
    // earlier one saved. The default language "C" gives the English wording that most expectations
    // spell out.
    [[nodiscard]] test::Finished run(const std::vector<std::string>& arguments, const std::string& language = "C") const {
        return test::runHeadless(arguments, {{"XDG_CONFIG_HOME", (temporary.path() / "config").string()}, {"LANG", language}});
    }
    // Reads the file anew at each call, so it shows the state after the latest run. The keys are
    // flat: "translation_settings.target_language" is one key with a dot in it, not a path into a
    // nested object.
    [[nodiscard]] boost::json::object stored() const {
        return boost::json::parse(test::readFile(temporary.path() / "config" / "orvanelle" / "settings.json")).as_object();
    }

    // GoogleTest builds a new fixture for each test, so settings do not carry over from one test
    // to the next.
    test::TemporaryDirectory temporary;
};

TEST_F(HeadlessCaptionSettingsTest, SavesTheOptionsForGoodAndPrintsThem) {
    const auto saved = run({"settings", "--target", "fr", "--keep-transcripts", "on", "--caption-size", "40", "--caption-mode",
                            "both", "--price-per-minute", "0.06", "--session-limit", "90"});
    ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
    const std::string expected =
        "Target language: French (fr)\nSource: System audio\nOriginal audio: Leave original\nOutput: System default\n"
        "Keep transcripts: On\nCaption text size: 40 pt\nCaptions: Original and translation\nPrice per minute: 0.06\n"
        "Session limit: 90 min\n";
    EXPECT_EQ(saved.output, expected);
    const auto values = stored();
    EXPECT_EQ(values.at("translation_settings.target_language").as_string(), "fr");
    EXPECT_EQ(values.at("keepTranscripts").as_bool(), true);
    EXPECT_EQ(values.at("captionTextSize").as_int64(), 40);
    EXPECT_EQ(values.at("captionMode").as_string(), "both");
    // The comparison is exact: 0.06 has to come through the command line, the file and the parser
    // as the same double.
    EXPECT_EQ(values.at("pricePerMinute").as_double(), 0.06);
    EXPECT_EQ(values.at("sessionLimitMinutes").as_int64(), 90);
    // A run without options has only the file to go by, so equal output shows that the values were
    // saved and not merely echoed by the first run.
    EXPECT_EQ(run({"settings"}).output, expected);

    // One option changes its own setting and leaves the others, the translation settings too.
    const auto changed = run({"settings", "--keep-transcripts", "off", "--caption-mode", "source", "--price-per-minute", "1"});
    ASSERT_EQ(changed.exitStatus, 0) << changed.errors;
    // The size of 40 pt and the limit of 90 min come from the first run. A price of "1" is printed
    // with two decimals, as 1.00.
    EXPECT_EQ(changed.output,
              "Target language: French (fr)\nSource: System audio\nOriginal audio: Leave original\nOutput: System default\n"
              "Keep transcripts: Off\nCaption text size: 40 pt\nCaptions: Original only\nPrice per minute: 1.00\n"
              "Session limit: 90 min\n");

    // "" takes the price and the limit out of the file; the price line goes with it.
    const auto removed = run({"settings", "--price-per-minute", "", "--session-limit", ""});
    ASSERT_EQ(removed.exitStatus, 0) << removed.errors;
    // The two removals look different in the output: the price line is gone, while the limit line
    // stays and reads "No limit".
    EXPECT_EQ(removed.output,
              "Target language: French (fr)\nSource: System audio\nOriginal audio: Leave original\nOutput: System default\n"
              "Keep transcripts: Off\nCaption text size: 40 pt\nCaptions: Original only\nSession limit: No limit\n");
    // The key has to be absent, not zero, because 0 is a price of its own and prints as 0.00.
    EXPECT_FALSE(stored().contains("pricePerMinute"));
    EXPECT_FALSE(stored().contains("sessionLimitMinutes"));
    EXPECT_EQ(stored().at("captionTextSize").as_int64(), 40);
}

// The translation settings are saved through the view model, whose file rewrites what it read at
// start: the caption keys written in the same run survive that.
TEST_F(HeadlessCaptionSettingsTest, TranslationAndCaptionOptionsInOneRunAreBothKept) {
    // Gives the next run one value to replace (size 20 becomes 60) and one to leave alone (limit
    // 30), so a file rewritten from stale or partial contents would show.
    ASSERT_EQ(run({"settings", "--caption-size", "20", "--session-limit", "30"}).exitStatus, 0);
    const auto both = run({"settings", "--original", "mute", "--caption-size", "60", "--oauth-client-id", "app_1"});
    ASSERT_EQ(both.exitStatus, 0) << both.errors;
    const auto values = stored();
    EXPECT_EQ(values.at("translation_settings.original_audio_mode").as_string(), "mute");
    EXPECT_EQ(values.at("captionTextSize").as_int64(), 60);
    EXPECT_EQ(values.at("sessionLimitMinutes").as_int64(), 30);
    EXPECT_EQ(values.at("oauth.client_id").as_string(), "app_1");
}

// The accepted ranges include their ends: 14 to 72 for the caption size and 1 to 1440 minutes, a
// whole day, for the session limit. A price of 0 counts as a price, so its line is printed.
TEST_F(HeadlessCaptionSettingsTest, TheEndsOfEachRangeAreTaken) {
    const auto smallest = run({"settings", "--caption-size", "14", "--session-limit", "1", "--price-per-minute", "0"});
    ASSERT_EQ(smallest.exitStatus, 0) << smallest.errors;
    EXPECT_EQ(smallest.output, kTranslationDefaults +
                                   "Keep transcripts: Off\nCaption text size: 14 pt\nCaptions: Translation only\n"
                                   "Price per minute: 0.00\nSession limit: 1 min\n");
    const auto largest = run({"settings", "--caption-size", "72", "--session-limit", "1440", "--price-per-minute", "0.0125"});
    ASSERT_EQ(largest.exitStatus, 0) << largest.errors;
    // The price keeps the decimals it needs beyond two: 0.0125 is not rounded to 0.01. The second
    // run also replaces all three values of the first.
    EXPECT_EQ(largest.output, kTranslationDefaults +
                                  "Keep transcripts: Off\nCaption text size: 72 pt\nCaptions: Translation only\n"
                                  "Price per minute: 0.0125\nSession limit: 1440 min\n");
}

// A caption setting that cannot reach the disk is no success either.
TEST_F(HeadlessCaptionSettingsTest, SaysSoWhenTheCaptionSettingsCannotBeWritten) {
    // Only the parent is created, so that the next step can put a regular file where the settings
    // folder belongs. No settings.json can be made below a file, whoever runs the test; missing
    // write permission would not stop root.
    fs::create_directories(temporary.path() / "config");
    const fs::path folder = temporary.path() / "config" / "orvanelle";
    test::writeFile(folder, "not a folder");
    const auto result = run({"settings", "--caption-size", "30"});
    // Status 1 stands for a valid command that failed, unlike the 2 that mistakes on the command
    // line give.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errors.find("orvanelle: " + test::filled(readTable("en"), "headless.error.settingsNotSaved",
                                                             (folder / "settings.json").string()) + "\n"),
              std::string::npos)
        << result.errors;
    // The settings must not be printed as though they had been saved, and the file in the way must
    // keep its contents.
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(test::readFile(folder), "not a folder");
}

// Labels and values from the table, the price with the locale's decimal separator.
TEST_F(HeadlessCaptionSettingsTest, PrintsTheCaptionSettingsInTheUsersLanguage) {
    const auto table = readTable("de");
    const auto saved = run({"settings", "--keep-transcripts", "on", "--caption-size", "32", "--caption-mode", "source",
                            "--price-per-minute", "0.06", "--session-limit", "45"},
                           "de_DE.UTF-8");
    ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
    // Puts label and value into the table's own line template, so the punctuation between them is
    // the German table's too.
    auto line = [&](const std::string& label, const std::string& value) {
        return test::filled(table, "headless.settings.line", {table.at(label), value}) + "\n";
    };
    const std::string captionLines = line("settings.keepTranscripts", table.at("settings.on")) +
                                     line("settings.captionTextSize", test::withNumber(table.at("settings.points"), "32")) +
                                     line("settings.captionMode", table.at("captions.mode.source")) +
                                     line("settings.pricePerMinute", "0,06") +
                                     line("settings.sessionLimit", test::withNumber(table.at("settings.minutes"), "45"));
    // Without this check a shorter output would make the subtraction below wrap round, and substr
    // would throw instead of reporting a plain failure.
    ASSERT_GE(saved.output.size(), captionLines.size());
    // Only the end of the output is compared, since the translation lines come before the caption
    // lines and are not the subject here.
    EXPECT_EQ(saved.output.substr(saved.output.size() - captionLines.size()), captionLines) << saved.output;
    const auto none = run({"settings", "--session-limit", ""}, "de_DE.UTF-8");
    EXPECT_NE(none.output.find(line("settings.sessionLimit", table.at("settings.noSessionLimit"))), std::string::npos)
        << none.output;
}

}  // namespace
}  // namespace orvanelle
