/*
 * Checks the settings store against real files: a test plants raw JSON text in a temporary
 * directory, opens a store on it, then compares the record it reads or the JSON it leaves after a
 * save. The read() helper goes through store(), which opens a new SettingsFile at each call, so
 * two stores in one test share nothing but the file on disk. A second read() therefore stands for
 * a restart, while a test that needs one store across read and save keeps it in a variable. The
 * text has to be planted before the store that should see it is opened.
 */
#include "settings/SettingsFileStore.h"

#include "support/TemporaryDirectory.h"
#include "settings/SettingsTestPrinters.h"
#include "settings/TranslationSettingsStorage.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using Languages = std::vector<std::string>;

// A store on a database file that each test fills with what an earlier version, another program
// or a damaged disk might have left there.
class SettingsStoreTest : public testing::Test {
protected:
    // The base name has to match the "settings" name that store() gives to SettingsFile. If the
    // two drifted apart, the store would find no file and hand back defaults whatever a test had
    // planted.
    [[nodiscard]] fs::path file() const { return directory_.path() / "settings.json"; }

    // Takes any text, valid JSON or not, which is what lets a test plant a file broken off
    // halfway. Tests with several cases call it repeatedly and count on the new text replacing the
    // old.
    void storeFile(const std::string& content) const { test::writeFile(file(), content); }
    // The file holding just `entries`, a JSON object's members.
    void storeEntries(const std::string& entries) const { storeFile("{" + entries + "}"); }

    // Builds a new database object on the same directory each time, so nothing held in memory by
    // an earlier store can reach the next one. The "en-US" default only matters to tests that look
    // at language codes, and those that need a particular fallback pass their own list.
    [[nodiscard]] SettingsFileStore store(Languages preferred = {"en-US"}) const {
        auto database = std::make_shared<platform::SettingsFile>(directory_.path(), "settings", logger_);
        return {std::move(database), std::move(preferred)};
    }
    // The store is a temporary that is gone once the record has been returned, so a test that
    // saves afterwards must hold its own store() instead.
    [[nodiscard]] TranslationSettings read(Languages preferred = {"en-US"}) const {
        return store(std::move(preferred)).read();
    }
    // Parsing throws when the text is not valid JSON, which fails the test. Comparing the parsed
    // values rather than the text means that the order of members and the white space do not
    // count.
    [[nodiscard]] json::value fileContent() const { return json::parse(test::readFile(file())); }

    // GoogleTest builds a new fixture for each test, so each one starts with its own directory and
    // no settings file. Declared first, the directory is also destroyed last, after the logger and
    // the sink.
    test::TemporaryDirectory directory_;
    // Must stay above logger_: members are initialised in the order of their declaration, and
    // logger_ is built from this pointer.
    std::shared_ptr<platform::LogSink> sink_ = platform::LogSink::memory();
    platform::Logger logger_{sink_, "test.orvanelle", "defaults"};
};

// With no file at all, "pt-BR" is cut to "pt" and used for both the target and the local language.
// The partner becomes "en", because the local language is not English.
TEST_F(SettingsStoreTest, AnEmptyDatabaseTakesTheLanguagesFromThePreferredList) {
    const TranslationSettings settings = read({"pt-BR", "en-US"});
    EXPECT_EQ(settings.targetLanguageCode, "pt");
    EXPECT_EQ(settings.conversationLocalLanguageCode, "pt");
    EXPECT_EQ(settings.conversationPartnerLanguageCode, "en");
    EXPECT_EQ(settings.audioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(settings.audioOutputRoute, AudioOutputRoute::systemDefault);
    EXPECT_EQ(settings.audioBlendPercent, 100);
    EXPECT_EQ(settings.captureSource, CaptureSource::systemAudio());
    EXPECT_EQ(settings.originalAudioMode, OriginalAudioMode::leaveAlone);
    EXPECT_EQ(settings.outputDeviceSelection, OutputDeviceSelection::systemDefault());
    EXPECT_FALSE(fs::exists(file())) << "reading must not write";
}

// Target and local each take the stored code if it is a supported one, else the language part of a
// preferred tag, else "en". An absent partner is derived from the local language: "it" when that
// is English, "en" otherwise.
TEST_F(SettingsStoreTest, LanguageCodesFallBackAndAreNormalised) {
    struct Case {
        std::string what;
        std::string entries;
        Languages preferred;
        std::string target, local, partner;
    };
    // The partner follows the local code as resolved, not as stored: "EN" is refused for its case,
    // the local language becomes "en", and so the partner is "it". Absent and invalid also differ.
    // A null partner counts as absent and gives "en" beside "it", while an empty text counts as
    // stored but invalid and gives the preferred "vi".
    const std::vector<Case> cases{
        {"no supported preference", "", {"sv-SE", "nl"}, "en", "en", "it"},
        {"no preference at all", "", {}, "en", "en", "it"},
        {"upper-case target", R"("translation_settings.target_language": "EN")", {"fr-CA"}, "fr", "fr", "en"},
        {"partner equal to local kept",
         R"("translation_settings.conversation_local_language": "de",
            "translation_settings.conversation_partner_language": "de")",
         {"en"}, "en", "de", "de"},
        {"partner from a stored English local", R"("translation_settings.conversation_local_language": "en")",
         {"ja"}, "ja", "en", "it"},
        {"partner from an invalid local that falls back to English",
         R"("translation_settings.conversation_local_language": "EN")", {}, "en", "en", "it"},
        {"stored target other than local", R"("translation_settings.target_language": "ko")", {"de-AT"}, "ko", "de",
         "en"},
        {"codes of another type count as absent",
         R"("translation_settings.target_language": 5, "translation_settings.conversation_partner_language": null)",
         {"it-IT"}, "it", "it", "en"},
        {"an empty stored partner falls back to the preferred language",
         R"("translation_settings.conversation_partner_language": "")", {"vi"}, "vi", "vi", "vi"},
    };
    // All cases share one fixture and one path, so each round has to write its file before it
    // reads. Even a case without entries writes "{}", which replaces what the round before it
    // left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeEntries(c.entries);
        const TranslationSettings settings = read(c.preferred);
        EXPECT_EQ(settings.targetLanguageCode, c.target);
        EXPECT_EQ(settings.conversationLocalLanguageCode, c.local);
        EXPECT_EQ(settings.conversationPartnerLanguageCode, c.partner);
    }
}

// The blend is clamped to 0 through 100 and loses its fraction. Without a stored mode, a stored
// blend decides it: 0 leaves the original alone, 1 to 99 lowers it and 100 mutes it. With neither
// stored, the blend is 100 but the mode is still leaveAlone, so "absent" must not be treated as
// "stored 100".
TEST_F(SettingsStoreTest, BlendPercentageAndTheOriginalAudioModeDerivedFromIt) {
    struct Case {
        std::string blend;  // JSON, or empty for none stored
        std::string mode;   // JSON, or empty for none stored
        int expectedBlend;
        OriginalAudioMode expectedMode;
    };
    using Mode = OriginalAudioMode;
    // The numbers cover the three kinds that Boost.JSON parses: signed, unsigned and floating
    // point. 18446744073709551615 fits only the unsigned kind and 1e300 only a double, so both
    // have to be clamped before they are narrowed to int. A mode text that is unknown, such as
    // "MUTE", still counts as stored: with blend 100 it gives leaveAlone, not the mute that the
    // blend alone would give.
    const std::vector<Case> cases{
        {"", "", 100, Mode::leaveAlone},
        // Databases from before the mode existed.
        {"0", "", 0, Mode::leaveAlone},
        {"1", "", 1, Mode::lower},
        {"99", "", 99, Mode::lower},
        {"100", "", 100, Mode::mute},
        {"150", "", 100, Mode::mute},
        {"-5", "", 0, Mode::leaveAlone},
        {"42.9", "", 42, Mode::lower},
        {"-0.5", "", 0, Mode::leaveAlone},
        {"1e300", "", 100, Mode::mute},
        {"18446744073709551615", "", 100, Mode::mute},
        // Stored but not a number: the percentage is full, and so the mode derived from it.
        {R"("50")", "", 100, Mode::mute},
        {"true", "", 100, Mode::mute},
        // A stored mode wins over the blend.
        {"0", R"("mute")", 0, Mode::mute},
        {"100", R"("leave_alone")", 100, Mode::leaveAlone},
        {"50", R"("lower")", 50, Mode::lower},
        {"100", R"("MUTE")", 100, Mode::leaveAlone},
        {"", R"("louder")", 100, Mode::leaveAlone},
        // A mode that is not a text counts as not stored.
        {"50", "2", 50, Mode::lower},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("blend " + c.blend + ", mode " + c.mode);
        // Only the members that a case names are written, since an empty value after a colon would
        // not be JSON. The comma is added only when both are present.
        std::string entries;
        if (!c.blend.empty()) entries += R"("translation_settings.audio_blend_percent": )" + c.blend;
        if (!c.mode.empty()) {
            if (!entries.empty()) entries += ", ";
            entries += R"("translation_settings.original_audio_mode": )" + c.mode;
        }
        storeEntries(entries);
        const TranslationSettings settings = read();
        EXPECT_EQ(settings.audioBlendPercent, c.expectedBlend);
        EXPECT_EQ(settings.originalAudioMode, c.expectedMode);
    }
}

// The same word can be valid under one key and not under another: "microphone" is a capture
// source, but as the audio input source it falls back to systemAudio. A device whose name is empty
// is still a device, as long as its identifier is there.
TEST_F(SettingsStoreTest, ReadsTheStoredStringsOfEveryEnumeration) {
    storeEntries(R"(
        "translation_settings.audio_input_source": "microphone",
        "translation_settings.audio_output_route": "headphones",
        "translation_settings.capture_source": "app|com.example.player|My%20Player",
        "translation_settings.output_device_selection": "device|alsa_output.usb|")");
    const TranslationSettings settings = read();
    EXPECT_EQ(settings.audioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(settings.audioOutputRoute, AudioOutputRoute::headphones);
    EXPECT_EQ(settings.captureSource, CaptureSource::selectedApp("com.example.player", "My Player"));
    EXPECT_EQ(settings.outputDeviceSelection, OutputDeviceSelection::device("alsa_output.usb", ""));

    // Each text misses by one detail and must fall back rather than fail: a capital H, a capital A
    // in the prefix, and a device without an identifier.
    storeEntries(R"(
        "translation_settings.audio_output_route": "Headphones",
        "translation_settings.capture_source": "App|com.example.player|Player",
        "translation_settings.output_device_selection": "device||")");
    const TranslationSettings fallbacks = read();
    EXPECT_EQ(fallbacks.audioOutputRoute, AudioOutputRoute::systemDefault);
    EXPECT_EQ(fallbacks.captureSource, CaptureSource::systemAudio());
    EXPECT_EQ(fallbacks.outputDeviceSelection, OutputDeviceSelection::systemDefault());
}

// Normalising happens on the way out as well as in: "DE" is written as "fr", taken from the
// preferred "fr-CA", and 150 as 100. A partner equal to the local language is a legal choice and
// is not altered.
TEST_F(SettingsStoreTest, SaveWritesEveryKeyNormalisedAndReadsBackTheSameRecord) {
    // A key the store does not know has to survive the save, so saving must merge into the file's
    // object and not replace it.
    storeEntries(R"("another.setting": "kept")");
    TranslationSettings settings;
    settings.targetLanguageCode = "DE";  // not in the table: saved as the fallback
    settings.conversationLocalLanguageCode = "ja";
    settings.conversationPartnerLanguageCode = "ja";
    settings.audioOutputRoute = AudioOutputRoute::deviceSpeaker;
    settings.audioBlendPercent = 150;
    settings.captureSource = CaptureSource::selectedApp("com.example.player", "My Player|2");
    settings.originalAudioMode = OriginalAudioMode::lower;
    settings.outputDeviceSelection = OutputDeviceSelection::device("alsa_output.usb", "Desk Speakers");

    // Kept in a variable so that the record can be read back through the very store that saved it,
    // and not only through a new one.
    auto settingsStore = store({"fr-CA"});
    settingsStore.save(settings);

    // The whole object is compared, so a key too many fails as surely as one that is missing. The
    // space and the bar in the app name are stored as %20 and %7C, and deviceSpeaker is stored as
    // "phone_speaker", not under its C++ name.
    EXPECT_EQ(fileContent(), json::parse(R"({
        "another.setting": "kept",
        "translation_settings.target_language": "fr",
        "translation_settings.conversation_local_language": "ja",
        "translation_settings.conversation_partner_language": "ja",
        "translation_settings.audio_input_source": "system_audio",
        "translation_settings.audio_output_route": "phone_speaker",
        "translation_settings.audio_blend_percent": 100,
        "translation_settings.capture_source": "app|com.example.player|My%20Player%7C2",
        "translation_settings.original_audio_mode": "lower",
        "translation_settings.output_device_selection": "device|alsa_output.usb|Desk%20Speakers"})"));

    TranslationSettings expected = settings;
    expected.targetLanguageCode = "fr";
    expected.audioBlendPercent = 100;
    // The first read asks the store that has just saved, the second a new one that knows only the
    // file. Both must give the normalised record, or a running program and a restarted one would
    // disagree.
    EXPECT_EQ(settingsStore.read(), expected);
    EXPECT_EQ(read({"fr-CA"}), expected) << "after a restart";
}

// These strings are already in the form that saving produces, so a round trip must change none of
// them. Blend 0 with mode "mute" is chosen on purpose: a mode derived again from the blend would
// be written as "leave_alone". The escapes use upper-case hex digits because the encoder writes
// them so.
TEST_F(SettingsStoreTest, ReadingAndSavingAgainWritesTheSameStrings) {
    const std::string entries = R"(
        "translation_settings.target_language": "zh",
        "translation_settings.conversation_local_language": "hi",
        "translation_settings.conversation_partner_language": "id",
        "translation_settings.audio_input_source": "system_audio",
        "translation_settings.audio_output_route": "headphones",
        "translation_settings.audio_blend_percent": 0,
        "translation_settings.capture_source": "app|com.example.player|My%20Player",
        "translation_settings.original_audio_mode": "mute",
        "translation_settings.output_device_selection": "device|alsa_output.usb|Caf%C3%A9%20%F0%9F%8E%A7")";
    storeEntries(entries);
    auto settingsStore = store();
    settingsStore.save(settingsStore.read());
    EXPECT_EQ(fileContent(), json::parse("{" + entries + "}"));
}

// Files written before the four audio keys lost their "mac_" prefix: read with every value kept,
// rewritten under the current names at the next save, and a current name wins over a former one.
TEST_F(SettingsStoreTest, AFileWithTheFormerKeyNamesIsReadAndRewrittenUnderTheCurrentOnes) {
    storeEntries(R"(
        "translation_settings.target_language": "de",
        "translation_settings.mac_audio_blend_percent": 40,
        "translation_settings.mac_capture_source": "app|org.example.Player|Example%20Player",
        "translation_settings.mac_original_audio_mode": "lower",
        "translation_settings.mac_output_device_selection": "device|alsa_output.usb|Desk%20Speakers")");
    // One store does both the reading and the saving, as a program would that starts on an old
    // file and later saves.
    auto settingsStore = store();
    const TranslationSettings settings = settingsStore.read();
    EXPECT_EQ(settings.targetLanguageCode, "de");
    EXPECT_EQ(settings.audioBlendPercent, 40);
    EXPECT_EQ(settings.captureSource, CaptureSource::selectedApp("org.example.Player", "Example Player"));
    EXPECT_EQ(settings.originalAudioMode, OriginalAudioMode::lower);
    EXPECT_EQ(settings.outputDeviceSelection, OutputDeviceSelection::device("alsa_output.usb", "Desk Speakers"));

    settingsStore.save(settings);
    const json::value written = fileContent();
    // The former keys have to be removed, not just joined by the current ones. Otherwise the file
    // would hold two values for one setting, with the former going stale at later saves.
    for (const char* former : {"translation_settings.mac_audio_blend_percent", "translation_settings.mac_capture_source",
                               "translation_settings.mac_original_audio_mode",
                               "translation_settings.mac_output_device_selection"}) {
        EXPECT_FALSE(written.as_object().contains(former)) << former;
    }
    EXPECT_EQ(written.at("translation_settings.capture_source"), "app|org.example.Player|Example%20Player");
    EXPECT_EQ(written.at("translation_settings.original_audio_mode"), "lower");
    EXPECT_EQ(read(), settings) << "after a restart";

    // The choice of name is made key by key. The mode is there under both names and takes the
    // current "leave_alone", while the capture source, there only under its former name, is still
    // read from it.
    storeEntries(R"(
        "translation_settings.mac_original_audio_mode": "mute",
        "translation_settings.original_audio_mode": "leave_alone",
        "translation_settings.mac_capture_source": "microphone")");
    EXPECT_EQ(read().originalAudioMode, OriginalAudioMode::leaveAlone);
    EXPECT_EQ(read().captureSource, CaptureSource::microphone());
}

// The text breaks off inside a key, after a complete target language. That "de" must not be
// salvaged: the expected "it" can only come from the preferred list.
TEST_F(SettingsStoreTest, ACorruptSettingsFileReadsAsDefaultsAndIsKeptBeside) {
    const std::string damaged = R"({"translation_settings.target_language": "de", "translation_)";
    storeFile(damaged);
    auto settingsStore = store({"it"});
    EXPECT_EQ(settingsStore.read().targetLanguageCode, "it");

    TranslationSettings settings = settingsStore.read();
    settings.captureSource = CaptureSource::microphone();
    settingsStore.save(settings);

    // Shows that the save put a readable file in place of the damaged one, since this store is new
    // and has only the disk to go by.
    EXPECT_EQ(read({"it"}), settings);
    // Three reads and a save by two stores have gone before, and together they must have left one
    // copy, not one for each access.
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(directory_.path())) {
        // Only the start of the name is matched, as the rest of it is no concern of this test. The
        // content must equal the damaged text exactly, so that nothing the user had is lost.
        if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
            ++copies;
            EXPECT_EQ(test::readFile(entry.path()), damaged);
        }
    }
    EXPECT_EQ(copies, 1);
}

}  // namespace
}  // namespace orvanelle
