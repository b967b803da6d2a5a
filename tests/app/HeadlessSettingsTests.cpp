// `orvanelle settings` in-process: what it saves is in the settings file and read back by the next
// run, bad values leave the file alone, a corrupt file is kept aside, and the secret store is
// never asked.
#include "app/CountingBus.h"
#include "app/InProcessHeadless.h"
#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using test::CountingBus;
using test::filled;
using test::readTable;
using test::runHeadless;

using test::readFile;

// What follows the translation settings (and the OAuth client identifier, when there is one) while
// no caption setting is saved.
const std::string kCaptionDefaults =
    "Keep transcripts: Off\nCaption text size: 28 pt\nCaptions: Translation only\nSession limit: No limit\n";

class HeadlessSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(directory / "config");
        settingsFolder = directory / "config" / "orvanelle";
        settingsFile = settingsFolder / "settings.json";
    }

    test::Finished run(const std::vector<std::string>& arguments, const std::string& language = "C") const {
        return runHeadless(arguments, {{"XDG_CONFIG_HOME", (directory / "config").string()}, {"LANG", language}});
    }
    boost::json::object stored() const { return boost::json::parse(readFile(settingsFile)).as_object(); }
    std::vector<fs::path> filesBesideSettings() const {
        std::vector<fs::path> files;
        if (!fs::exists(settingsFolder)) return files;
        for (const auto& entry : fs::directory_iterator(settingsFolder)) {
            if (entry.path() != settingsFile) files.push_back(entry.path());
        }
        return files;
    }

    test::TemporaryDirectory temporary;
    fs::path directory = temporary.path();
    fs::path settingsFolder;
    fs::path settingsFile;
};

TEST_F(HeadlessSettingsTest, SavesTheOptionsForGoodAndPrintsWhatIsSaved) {
    const auto saved = run({"settings", "--target", "fr", "--source", "microphone", "--original", "lower", "--output", "default"});
    ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
    const std::string expected =
        "Target language: French (fr)\nSource: Microphone\nOriginal audio: Lower original\nOutput: System default\n" +
        kCaptionDefaults;
    EXPECT_EQ(saved.output, expected);

    const auto values = stored();
    EXPECT_EQ(values.size(), 9u);
    EXPECT_EQ(values.at("translation_settings.target_language").as_string(), "fr");
    EXPECT_EQ(values.at("translation_settings.capture_source").as_string(), "microphone");
    EXPECT_EQ(values.at("translation_settings.original_audio_mode").as_string(), "lower");
    EXPECT_EQ(values.at("translation_settings.output_device_selection").as_string(), "system_default");

    // A later run reads them back; an option changes its own setting and leaves the others.
    const auto printed = run({"settings"});
    ASSERT_EQ(printed.exitStatus, 0) << printed.errors;
    EXPECT_EQ(printed.output, expected);
    const auto changed = run({"settings", "--original", "mute"});
    ASSERT_EQ(changed.exitStatus, 0) << changed.errors;
    EXPECT_EQ(changed.output,
              "Target language: French (fr)\nSource: Microphone\nOriginal audio: Mute original\nOutput: System default\n" +
                  kCaptionDefaults);
}

// An application that plays nothing now and a device that is not plugged in are saved all the
// same, named by their identifiers, and read back as chosen.
TEST_F(HeadlessSettingsTest, SavesAnAppAndADeviceThatAreNotThereNow) {
    const auto saved = run({"settings", "--source", "app:org.example.Player", "--output", "alsa_output.usb-Example_Headset"});
    ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
    const std::string expected =
        "Target language: English (en)\nSource: org.example.Player (app:org.example.Player)\nOriginal audio: Leave "
        "original\nOutput: alsa_output.usb-Example_Headset (alsa_output.usb-Example_Headset)\n" +
        kCaptionDefaults;
    EXPECT_EQ(saved.output, expected);
    EXPECT_EQ(stored().at("translation_settings.capture_source").as_string(), "app|org.example.Player|org.example.Player");
    EXPECT_EQ(stored().at("translation_settings.output_device_selection").as_string(),
              "device|alsa_output.usb-Example_Headset|alsa_output.usb-Example_Headset");
    EXPECT_EQ(run({"settings"}).output, expected);
}

// The labels are the settings sheet's, the values the sheet's titles, joined as the language
// writes a label and its value; numbers in the locale's digits.
TEST_F(HeadlessSettingsTest, PrintsTheSettingsInTheUsersLanguage) {
    for (const std::string language : {"fr", "zh", "de", "ja"}) {
        SCOPED_TRACE(language);
        const auto table = readTable(language);
        const auto saved = run({"settings", "--target", "it", "--source", "system", "--original", "mute"}, language);
        ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
        auto line = [&](const std::string& label, const std::string& value) {
            return filled(table, "headless.settings.line", {table.at(label), value}) + "\n";
        };
        EXPECT_EQ(saved.output, line("settings.targetLanguage", table.at("language.it") + " (it)") +
                                    line("settings.source", table.at("capture.systemAudio")) +
                                    line("settings.originalAudio", table.at("original.mute")) +
                                    line("settings.output", table.at("audioOutput.systemDefault")) +
                                    line("settings.keepTranscripts", table.at("settings.off")) +
                                    line("settings.captionTextSize", test::withNumber(table.at("settings.points"), "28")) +
                                    line("settings.captionMode", table.at("captions.mode.translation")) +
                                    line("settings.sessionLimit", table.at("settings.noSessionLimit")));
    }
}

// Every value is checked before anything is saved: one bad option keeps the good ones out too.
TEST_F(HeadlessSettingsTest, RefusesBadValuesAndLeavesTheFileAsItWas) {
    ASSERT_EQ(run({"settings", "--target", "de"}).exitStatus, 0);
    const std::string before = readFile(settingsFile);
    const auto table = readTable("en");
    struct Mistake {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Mistake> mistakes{
        {{"--target", "xx"}, filled(table, "headless.error.unknownTarget", "xx")},
        {{"--target", "EN"}, filled(table, "headless.error.unknownTarget", "EN")},
        {{"--target", ""}, filled(table, "headless.error.optionNeedsValue", "--target")},
        {{"--source", "speakers"}, table.at("headless.error.sourceValues")},
        {{"--source", "app:"}, table.at("headless.error.sourceValues")},
        {{"--original", "louder"}, table.at("headless.error.originalValues")},
        {{"--output"}, filled(table, "headless.error.optionNeedsValue", "--output")},
        {{"--target", "fr", "--original", "quiet"}, table.at("headless.error.originalValues")},
        {{"--source", "microphone", "--target", "klingon"}, filled(table, "headless.error.unknownTarget", "klingon")},
        // What holds for one session only is no setting.
        {{"--json"}, filled(table, "headless.error.unknownOption", "--json")},
        {{"--input-file", "speech.wav"}, filled(table, "headless.error.unknownOption", "--input-file")},
        // Anything that could change the address of the sign-in page is no client identifier.
        {{"--oauth-client-id", "app 123"}, table.at("headless.error.oauthClientIDValues")},
        {{"--oauth-client-id", "app&scope=all"}, table.at("headless.error.oauthClientIDValues")},
        {{"--oauth-client-id", std::string(201, 'a')}, table.at("headless.error.oauthClientIDValues")},
        {{"--target", "fr", "--oauth-client-id", "app/x"}, table.at("headless.error.oauthClientIDValues")},
        {{"--oauth-client-id"}, filled(table, "headless.error.optionNeedsValue", "--oauth-client-id")},
        {{"--keep-transcripts", "yes"}, "--keep-transcripts takes on or off"},
        {{"--keep-transcripts", ""}, filled(table, "headless.error.optionNeedsValue", "--keep-transcripts")},
        {{"--caption-size", "13"}, "--caption-size takes a whole number of points from 14 to 72"},
        {{"--caption-size", "73"}, "--caption-size takes a whole number of points from 14 to 72"},
        {{"--caption-size", "28.5"}, "--caption-size takes a whole number of points from 14 to 72"},
        {{"--caption-size", " 28"}, "--caption-size takes a whole number of points from 14 to 72"},
        {{"--caption-size", "99999999999"}, "--caption-size takes a whole number of points from 14 to 72"},
        {{"--caption-mode", "original"}, table.at("headless.error.captionModeValues")},
        {{"--price-per-minute", "-0.01"}, table.at("headless.error.pricePerMinuteValues")},
        {{"--price-per-minute", "0,06"}, table.at("headless.error.pricePerMinuteValues")},
        {{"--price-per-minute", "nan"}, table.at("headless.error.pricePerMinuteValues")},
        {{"--price-per-minute", "inf"}, table.at("headless.error.pricePerMinuteValues")},
        {{"--price-per-minute", "0.06 EUR"}, table.at("headless.error.pricePerMinuteValues")},
        {{"--price-per-minute"}, filled(table, "headless.error.optionNeedsValue", "--price-per-minute")},
        {{"--session-limit", "0"}, "--session-limit takes a whole number of minutes from 1 to 1440, or \"\" to remove the limit"},
        {{"--session-limit", "1441"}, "--session-limit takes a whole number of minutes from 1 to 1440, or \"\" to remove the limit"},
        {{"--session-limit", "90.5"}, "--session-limit takes a whole number of minutes from 1 to 1440, or \"\" to remove the limit"},
        {{"--session-limit", "1h"}, "--session-limit takes a whole number of minutes from 1 to 1440, or \"\" to remove the limit"},
        // The translation settings wait for the caption settings' checks too.
        {{"--target", "fr", "--caption-size", "100"}, "--caption-size takes a whole number of points from 14 to 72"},
        {{"--caption-mode", "both", "--session-limit", "-1"},
         "--session-limit takes a whole number of minutes from 1 to 1440, or \"\" to remove the limit"},
        // What holds for the window only is no option.
        {{"--caption-window", "0,0,300,100"}, filled(table, "headless.error.unknownOption", "--caption-window")},
    };
    for (const auto& mistake : mistakes) {
        SCOPED_TRACE(testing::PrintToString(mistake.arguments));
        std::vector<std::string> arguments{"settings"};
        arguments.insert(arguments.end(), mistake.arguments.begin(), mistake.arguments.end());
        const auto refused = run(arguments);
        EXPECT_EQ(refused.exitStatus, 2);
        EXPECT_EQ(refused.errors.substr(0, refused.errors.find('\n') + 1), "orvanelle: " + mistake.message + "\n");
        EXPECT_EQ(refused.output, "");
        EXPECT_EQ(readFile(settingsFile), before);
        EXPECT_TRUE(filesBesideSettings().empty());
    }
}

// The OAuth client identifier is kept with the settings, and the next start's configuration (which
// the window's sign-in reads) has it; ORVANELLE_OAUTH_CLIENT_ID wins over it, and "" removes it.
TEST_F(HeadlessSettingsTest, KeepsTheOAuthClientIdentifierForLaterStartsBelowTheEnvironment) {
    std::map<std::string, std::string> variables{{"XDG_CONFIG_HOME", (directory / "config").string()}, {"LANG", "C"}};
    const auto configured = [&variables] {
        boost::asio::io_context mainContext;
        AppPlatform platform(mainContext.get_executor(), [&variables](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        }, ORVANELLE_RESOURCE_DIR);
        return platform.configuration().oauthClientID;
    };
    const std::string settingsLines =
        "Target language: English (en)\nSource: System audio\nOriginal audio: Leave original\nOutput: System default\n";
    ASSERT_EQ(configured(), std::nullopt);
    EXPECT_EQ(run({"settings"}).output, settingsLines + kCaptionDefaults);

    const auto saved = runHeadless({"settings", "--oauth-client-id", "app_Ab.9-z"}, variables);
    ASSERT_EQ(saved.exitStatus, 0) << saved.errors;
    EXPECT_EQ(saved.output, settingsLines + "OAuth client identifier: app_Ab.9-z\n" + kCaptionDefaults);
    EXPECT_EQ(stored().at("oauth.client_id").as_string(), "app_Ab.9-z");
    EXPECT_EQ(configured(), "app_Ab.9-z");
    // The other settings are saved beside it and leave it alone.
    ASSERT_EQ(run({"settings", "--target", "fr"}).exitStatus, 0);
    EXPECT_EQ(stored().at("oauth.client_id").as_string(), "app_Ab.9-z");

    variables["ORVANELLE_OAUTH_CLIENT_ID"] = "app_from_environment";
    EXPECT_EQ(configured(), "app_from_environment");
    const auto overridden = runHeadless({"settings", "--oauth-client-id", "app_second"}, variables);
    ASSERT_EQ(overridden.exitStatus, 0) << overridden.errors;
    EXPECT_NE(overridden.output.find("OAuth client identifier: app_from_environment (ORVANELLE_OAUTH_CLIENT_ID)\n"),
              std::string::npos)
        << overridden.output;
    EXPECT_EQ(stored().at("oauth.client_id").as_string(), "app_second");
    variables.erase("ORVANELLE_OAUTH_CLIENT_ID");
    EXPECT_EQ(configured(), "app_second");

    const auto removed = runHeadless({"settings", "--oauth-client-id", ""}, variables);
    ASSERT_EQ(removed.exitStatus, 0) << removed.errors;
    EXPECT_EQ(removed.output.find("OAuth client identifier"), std::string::npos) << removed.output;
    EXPECT_FALSE(stored().contains("oauth.client_id"));
    EXPECT_EQ(configured(), std::nullopt);

    // A hand-edited value that could not have been saved reads as none.
    std::ofstream(settingsFile, std::ios::binary) << R"({"oauth.client_id": "app id&x=1"})";
    EXPECT_EQ(configured(), std::nullopt);
}

// A save that cannot reach the disk is no success: the settings folder is a file here, which stops
// even root.
TEST_F(HeadlessSettingsTest, SaysSoWhenTheSettingsCannotBeWritten) {
    std::ofstream(settingsFolder, std::ios::binary) << "not a folder";
    const auto result = run({"settings", "--target", "fr"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.errors.find("orvanelle: " + filled(readTable("en"), "headless.error.settingsNotSaved",
                                                       settingsFile.string()) + "\n"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(readFile(settingsFolder), "not a folder");
}

// The database sets a file it cannot read aside and reads nothing; saving on top of it writes a
// whole good file and never touches the one set aside.
TEST_F(HeadlessSettingsTest, KeepsACorruptFileAsideAndSavesAGoodOne) {
    const std::string corrupt = "{\"translation_settings.target_language\": \"de\", \"translation_settings.ca";
    struct Case {
        std::vector<std::string> arguments;
        std::string printedTarget;
        bool writesFile;
    };
    for (const Case& example : {Case{{"settings"}, "English (en)", false}, Case{{"settings", "--target", "fr"}, "French (fr)", true}}) {
        SCOPED_TRACE(testing::PrintToString(example.arguments));
        fs::remove_all(settingsFolder);
        fs::create_directories(settingsFolder);
        std::ofstream(settingsFile, std::ios::binary) << corrupt;

        const auto result = run(example.arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        // Defaults for whatever the options do not name.
        EXPECT_EQ(result.output, "Target language: " + example.printedTarget +
                                     "\nSource: System audio\nOriginal audio: Leave original\nOutput: System default\n" +
                                     kCaptionDefaults);
        const auto aside = filesBesideSettings();
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside.front().filename().string().rfind("settings.json.corrupt-", 0), 0u) << aside.front();
        EXPECT_EQ(readFile(aside.front()), corrupt);
        ASSERT_EQ(fs::exists(settingsFile), example.writesFile);
        if (!example.writesFile) continue;
        const auto values = stored();
        EXPECT_EQ(values.size(), 9u);
        EXPECT_EQ(values.at("translation_settings.target_language").as_string(), "fr");
        EXPECT_EQ(values.at("translation_settings.capture_source").as_string(), "system_audio");
        EXPECT_EQ(run({"settings"}).output, result.output);
        EXPECT_EQ(filesBesideSettings(), aside);
    }
}

// Settings are no secret: neither printing nor saving them may wait for the secret store or make
// it ask the user to unlock it. `credential status` shows that the bus would see such a request.
TEST_F(HeadlessSettingsTest, NeverAsksTheSecretStore) {
    struct Case {
        std::vector<std::string> arguments;
        bool asksSecretStore;
    };
    for (const Case& example : {Case{{"settings"}, false}, Case{{"settings", "--target", "ko", "--original", "lower"}, false},
                                Case{{"credential", "status"}, true}}) {
        SCOPED_TRACE(testing::PrintToString(example.arguments));
        const CountingBus bus(directory / "bus");
        const auto result = run(example.arguments);
        EXPECT_EQ(bus.connections() > 0, example.asksSecretStore) << result.output << result.errors;
        EXPECT_EQ(result.exitStatus, example.asksSecretStore ? 1 : 0) << result.errors;
    }
}

}  // namespace
}  // namespace orvanelle
