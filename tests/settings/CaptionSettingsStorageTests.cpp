// The caption settings beside the translation settings in settings.json: what is saved reads
// back, what no save could have written reads as the default, and an optional that holds nothing
// takes its key out of the file.
#include "settings/CaptionSettings.h"

#include "settings/SettingsFileStore.h"
#include "settings/SettingsTestPrinters.h"
#include "support/TemporaryDirectory.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// GoogleTest finds this through argument-dependent lookup, so it has to stand in the namespace of
// CaptionSettings and not in the unnamed one below. A failed comparison then prints the fields,
// with "none" for an empty optional, instead of raw bytes.
inline void PrintTo(const CaptionSettings& settings, std::ostream* out) {
    *out << "{keepTranscripts " << settings.keepTranscripts << ", textSize " << settings.textSize << ", mode "
         << rawValue(settings.mode) << ", window ";
    if (const auto& window = settings.windowGeometry) {
        *out << window->x << "," << window->y << " " << window->width << "x" << window->height;
    } else {
        *out << "none";
    }
    *out << ", price " << (settings.pricePerMinute ? std::to_string(*settings.pricePerMinute) : "none") << ", limit "
         << (settings.sessionLimitMinutes ? std::to_string(*settings.sessionLimitMinutes) : "none") << "}";
}

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class CaptionSettingsTest : public testing::Test {
protected:
    [[nodiscard]] fs::path path() const { return directory_.path() / "settings.json"; }
    // Each call builds a new SettingsFile, so a value that is read back has to come from the disk
    // and not from the object that saved it.
    [[nodiscard]] std::shared_ptr<platform::SettingsFile> file() const {
        return std::make_shared<platform::SettingsFile>(directory_.path(), "settings", logger_);
    }
    [[nodiscard]] CaptionSettings read() const { return CaptionSettingsStorage::read(*file()); }
    // Parses the raw file without going through CaptionSettingsStorage, which lets the tests check
    // key names, JSON types and whether a key is there at all.
    [[nodiscard]] json::object stored() const { return json::parse(test::readFile(path())).as_object(); }

    test::TemporaryDirectory directory_;
    // Declared before logger_, whose initializer uses it.
    std::shared_ptr<platform::LogSink> sink_ = platform::LogSink::memory();
    platform::Logger logger_{sink_, "test.orvanelle", "settings"};
};

// Gives a value to each optional, and a text size and mode other than the defaults, so a field
// lost on the way shows up in a comparison. The negative x is a valid window position.
CaptionSettings everythingSet() {
    CaptionSettings settings;
    settings.keepTranscripts = true;
    settings.textSize = 40;
    settings.mode = CaptionMode::both;
    settings.windowGeometry = CaptionWindowGeometry{-1200, 40, 900, 160};
    settings.pricePerMinute = 0.06;
    settings.sessionLimitMinutes = 90;
    return settings;
}

TEST_F(CaptionSettingsTest, AnEmptyFileReadsAsTheDefaults) {
    // The file doesn't exist at this point, so a missing file counts as an empty one.
    EXPECT_EQ(read(), CaptionSettings{});
    EXPECT_EQ(CaptionSettings{}.textSize, 28);
    EXPECT_EQ(CaptionSettings{}.mode, CaptionMode::translation);
    EXPECT_FALSE(fs::exists(path())) << "reading must not write";
}

// Saved among the translation settings, in one write that leaves their keys alone.
TEST_F(CaptionSettingsTest, WhatIsSavedReadsBackBesideTheTranslationSettings) {
    // The translation settings are written first, through their own store, so the caption save has
    // to merge into a file that already has content.
    SettingsFileStore translation(file(), {"en"});
    TranslationSettings chosen = translation.read();
    chosen.targetLanguageCode = "de";
    translation.save(chosen);

    ASSERT_TRUE(CaptionSettingsStorage::save(*file(), everythingSet()));
    EXPECT_EQ(read(), everythingSet());
    // Read through a new store, to show that the caption save left the translation settings as
    // they were.
    EXPECT_EQ(SettingsFileStore(file(), {"en"}).read(), chosen);

    // The round trip alone would also pass if both directions used a wrong key, so the names and
    // types in the file are checked directly.
    const auto values = stored();
    EXPECT_EQ(values.at("keepTranscripts"), json::value(true));
    EXPECT_EQ(values.at("captionTextSize"), json::value(40));
    EXPECT_EQ(values.at("captionMode"), json::value("both"));
    EXPECT_EQ(values.at("captionWindow"), json::parse(R"({"x": -1200, "y": 40, "width": 900, "height": 160})"));
    // Compared exactly: the number written must parse back to the same double.
    EXPECT_EQ(values.at("pricePerMinute").as_double(), 0.06);
    EXPECT_EQ(values.at("sessionLimitMinutes"), json::value(90));
    EXPECT_EQ(values.at("translation_settings.target_language"), json::value("de"));

    // The other modes and the ends of each range hold too.
    for (const CaptionMode mode : {CaptionMode::translation, CaptionMode::source}) {
        CaptionSettings settings;
        settings.mode = mode;
        // The two passes cover both ends: source mode takes text size 14 and a limit of 1 minute,
        // translation mode 72 and 1440. The window has the smallest accepted size, 200 by 80.
        settings.textSize = mode == CaptionMode::source ? 14 : 72;
        settings.windowGeometry = CaptionWindowGeometry{0, 0, 200, 80};
        // A price of zero is a value of its own and must not read back as no price.
        settings.pricePerMinute = 0.0;
        settings.sessionLimitMinutes = mode == CaptionMode::source ? 1 : 1440;
        ASSERT_TRUE(CaptionSettingsStorage::save(*file(), settings));
        EXPECT_EQ(read(), settings);
    }
}

TEST_F(CaptionSettingsTest, AnOptionalThatHoldsNothingTakesItsKeyOut) {
    ASSERT_TRUE(CaptionSettingsStorage::save(*file(), everythingSet()));
    // A key that belongs to neither group of settings, to show that a save removes just its own
    // keys.
    ASSERT_TRUE(file()->set("somethingElse", "kept"));
    CaptionSettings cleared = everythingSet();
    cleared.windowGeometry.reset();
    cleared.pricePerMinute.reset();
    cleared.sessionLimitMinutes.reset();
    ASSERT_TRUE(CaptionSettingsStorage::save(*file(), cleared));
    EXPECT_EQ(read(), cleared);
    // The raw file is checked because a null left under a key would also read as none.
    const auto values = stored();
    for (const char* key : {"captionWindow", "pricePerMinute", "sessionLimitMinutes"}) {
        EXPECT_FALSE(values.contains(key)) << key;
    }
    EXPECT_EQ(values.at("somethingElse"), json::value("kept"));
    EXPECT_EQ(values.at("captionTextSize"), json::value(40));
}

// What `read` would refuse is never written, so a caller's mistake cannot put a value in the file
// that the next start reads differently (or that JSON cannot hold at all).
TEST_F(CaptionSettingsTest, SavingAValueOutOfRangeRemovesItsKey) {
    // Valid values are saved first, so the next save has old entries to remove. If it merely
    // skipped a bad value, the old one would stay and be read back.
    ASSERT_TRUE(CaptionSettingsStorage::save(*file(), everythingSet()));
    CaptionSettings wrong = everythingSet();
    // Each value breaks its own rule: 100 is above the largest text size of 72, a width of 199 is
    // one below the minimum, NaN has no form in JSON, and 0 minutes is below the minimum of 1.
    wrong.textSize = 100;
    wrong.windowGeometry = CaptionWindowGeometry{0, 0, 199, 80};
    wrong.pricePerMinute = std::numeric_limits<double>::quiet_NaN();
    wrong.sessionLimitMinutes = 0;
    // Bad values don't make the save fail: it returns true, and the valid fields are written as
    // usual.
    ASSERT_TRUE(CaptionSettingsStorage::save(*file(), wrong));
    CaptionSettings expected = everythingSet();
    // Without its key the text size falls back to the default of 28, while the three optionals
    // become empty.
    expected.textSize = 28;
    expected.windowGeometry.reset();
    expected.pricePerMinute.reset();
    expected.sessionLimitMinutes.reset();
    EXPECT_EQ(read(), expected);
    for (const char* key : {"captionTextSize", "captionWindow", "pricePerMinute", "sessionLimitMinutes"}) {
        EXPECT_FALSE(stored().contains(key)) << key;
    }
}

// A hand-edited or damaged file: each value that no save could have written reads as the
// default, or as none, and leaves the others alone.
TEST_F(CaptionSettingsTest, ValuesNoSaveCouldHaveWrittenReadAsTheDefault) {
    // The entry is the text between the braces of settings.json; the test adds the braces when it
    // writes the file.
    struct Case {
        std::string entry;
        CaptionSettings expected;
    };
    // Starts from the defaults and applies one change, so a case names only the fields that should
    // differ.
    const auto with = [](auto change) {
        CaptionSettings settings;
        change(settings);
        return settings;
    };
    const CaptionSettings defaults;
    const auto windowAt = [&with](int x, int y, int width, int height) {
        return with([=](CaptionSettings& s) { s.windowGeometry = CaptionWindowGeometry{x, y, width, height}; });
    };
    // Some numbers look valid once cut to 32 bits: 4294967326 is 2^32 + 30 and would become a text
    // size of 30, and 4294967316 is 2^32 + 20 and would become a y of 20. The range check
    // therefore has to come before the narrowing. 18446744073709551615 fits only an unsigned
    // 64-bit integer, and 1e400 is too large for a double. A window is taken whole or not at all,
    // though an unknown member such as "screen" is ignored, and a whole number is accepted as a
    // price.
    const std::vector<Case> cases{
        {R"("keepTranscripts": "yes")", defaults},
        {R"("keepTranscripts": 1)", defaults},
        {R"("keepTranscripts": true)", with([](CaptionSettings& s) { s.keepTranscripts = true; })},
        {R"("captionTextSize": 13)", defaults},
        {R"("captionTextSize": 73)", defaults},
        {R"("captionTextSize": -28)", defaults},
        {R"("captionTextSize": 28.5)", defaults},
        {R"("captionTextSize": "30")", defaults},
        {R"("captionTextSize": 4294967326)", defaults},
        {R"("captionTextSize": 18446744073709551615)", defaults},
        {R"("captionTextSize": 14)", with([](CaptionSettings& s) { s.textSize = 14; })},
        {R"("captionMode": "Both")", defaults},
        {R"("captionMode": "")", defaults},
        {R"("captionMode": 1)", defaults},
        {R"("captionMode": "source")", with([](CaptionSettings& s) { s.mode = CaptionMode::source; })},
        {R"("captionWindow": {"x": 10, "y": 20, "width": 199, "height": 80})", defaults},
        {R"("captionWindow": {"x": 10, "y": 20, "width": 200, "height": 79})", defaults},
        {R"("captionWindow": {"x": 10, "width": 300, "height": 100})", defaults},
        {R"("captionWindow": {"x": "10", "y": 20, "width": 300, "height": 100})", defaults},
        {R"("captionWindow": {"x": 10.5, "y": 20, "width": 300, "height": 100})", defaults},
        {R"("captionWindow": {"x": 10, "y": 20, "width": 40000, "height": 100})", defaults},
        {R"("captionWindow": {"x": -40000, "y": 20, "width": 300, "height": 100})", defaults},
        {R"("captionWindow": {"x": 10, "y": 4294967316, "width": 300, "height": 100})", defaults},
        {R"("captionWindow": [10, 20, 300, 100])", defaults},
        {R"("captionWindow": "10,20,300,100")", defaults},
        {R"("captionWindow": {"x": -10, "y": 20, "width": 300, "height": 100, "screen": 2})", windowAt(-10, 20, 300, 100)},
        {R"("pricePerMinute": -0.01)", defaults},
        {R"("pricePerMinute": "0.06")", defaults},
        {R"("pricePerMinute": true)", defaults},
        {R"("pricePerMinute": 1e400)", defaults},
        {R"("pricePerMinute": 0)", with([](CaptionSettings& s) { s.pricePerMinute = 0.0; })},
        {R"("pricePerMinute": 3)", with([](CaptionSettings& s) { s.pricePerMinute = 3.0; })},
        {R"("sessionLimitMinutes": 0)", defaults},
        {R"("sessionLimitMinutes": 1441)", defaults},
        {R"("sessionLimitMinutes": -5)", defaults},
        {R"("sessionLimitMinutes": 90.5)", defaults},
        {R"("sessionLimitMinutes": null)", defaults},
        {R"("sessionLimitMinutes": 1440)", with([](CaptionSettings& s) { s.sessionLimitMinutes = 1440; })},
        // One bad value spoils only itself.
        {R"("captionTextSize": 100, "captionMode": "both", "sessionLimitMinutes": 0, "pricePerMinute": 0.5)",
         with([](CaptionSettings& s) {
             // The text size of 100 and the limit of 0 are refused, while the mode and the price
             // beside them still count.
             s.mode = CaptionMode::both;
             s.pricePerMinute = 0.5;
         })},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.entry);
        // Replaces the whole file, so no case sees the entry of the one before.
        test::writeFile(path(), "{" + example.entry + "}");
        EXPECT_EQ(read(), example.expected);
    }
}

TEST(CaptionModeText, NamesEachModeExactly) {
    // Turning a mode into text and back must give the same mode, otherwise a saved mode would read
    // as another one or as the default.
    for (const CaptionMode mode : {CaptionMode::translation, CaptionMode::both, CaptionMode::source}) {
        EXPECT_EQ(captionMode(rawValue(mode)), mode);
    }
    EXPECT_EQ(rawValue(CaptionMode::both), "both");
    // The match is exact: a capital letter, a leading space, an unknown word or an empty text
    // gives no mode.
    for (const char* other : {"Translation", " source", "original", ""}) EXPECT_EQ(captionMode(other), std::nullopt) << other;
}

}  // namespace
}  // namespace orvanelle
