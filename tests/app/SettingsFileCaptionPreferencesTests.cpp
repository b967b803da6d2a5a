// The captions window's preferences in the settings file, beside the translation settings.
#include "app/SettingsFileCaptionPreferences.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using test::TemporaryDirectory;

class SettingsFileCaptionPreferencesTest : public testing::Test {
protected:
    [[nodiscard]] std::shared_ptr<platform::SettingsFile> file() const {
        return std::make_shared<platform::SettingsFile>(directory.path(), "settings",
                                                        platform::Logger(platform::LogSink::memory(), "test", "settings"));
    }
    TemporaryDirectory directory;
};

TEST_F(SettingsFileCaptionPreferencesTest, WhatIsSavedIsReadBackByTheNextRunBesideTheOtherSettings) {
    const auto shared = file();
    shared->set("translation_settings.target_language", std::string("de"));
    SettingsFileCaptionPreferences(shared).save({CaptionOverlayMode::both, 40, CaptionOverlayGeometry{-20, 30, 500, 150}});

    const auto nextRun = file();
    EXPECT_EQ(SettingsFileCaptionPreferences(nextRun).load(),
              (ui::CaptionOverlayPreferences{CaptionOverlayMode::both, 40, CaptionOverlayGeometry{-20, 30, 500, 150}}));
    EXPECT_EQ(nextRun->string("translation_settings.target_language"), "de");
    EXPECT_EQ(nextRun->string("caption_window.mode"), "both");

    // Without a place, the one stored goes.
    SettingsFileCaptionPreferences(nextRun).save({CaptionOverlayMode::source, 28, std::nullopt});
    EXPECT_EQ(SettingsFileCaptionPreferences(file()).load(), (ui::CaptionOverlayPreferences{CaptionOverlayMode::source, 28, std::nullopt}));
    EXPECT_FALSE(file()->object("caption_window.x"));
}

// Whatever the file holds, the window opens: a value it cannot use reads as the default.
TEST_F(SettingsFileCaptionPreferencesTest, AValueOfTheWrongKindOrOutOfRangeReadsAsItsDefault) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, platform::SettingsValue>> stored;
        ui::CaptionOverlayPreferences read;
    };
    const CaptionOverlayGeometry place{10, 20, 640, 160};
    const std::vector<std::pair<std::string, platform::SettingsValue>> wholePlace{
        {"caption_window.x", std::int64_t{10}},
        {"caption_window.y", std::int64_t{20}},
        {"caption_window.width", std::int64_t{640}},
        {"caption_window.height", std::int64_t{160}}};
    // The whole place, then `values` over it.
    const auto with = [&](const std::vector<std::pair<std::string, platform::SettingsValue>>& values) {
        auto all = wholePlace;
        all.insert(all.end(), values.begin(), values.end());
        return all;
    };
    const std::vector<Case> cases{
        {"nothing stored", {}, {}},
        {"an unknown mode", with({{"caption_window.mode", std::string("sideways")}}), {CaptionOverlayMode::translation, 28, place}},
        {"a mode of the wrong kind", {{"caption_window.mode", std::int64_t{2}}}, {}},
        {"a text size as text", {{"caption_window.text_size", std::string("40")}}, {}},
        {"a text size too large", {{"caption_window.text_size", std::int64_t{400}}}, {CaptionOverlayMode::translation, 72, {}}},
        {"a text size too small", {{"caption_window.text_size", std::int64_t{-3}}}, {CaptionOverlayMode::translation, 14, {}}},
        {"a fractional text size", {{"caption_window.text_size", 30.5}}, {}},
        {"a place without its height",
         {{"caption_window.x", std::int64_t{10}}, {"caption_window.y", std::int64_t{20}}, {"caption_window.width", std::int64_t{640}}},
         {}},
        {"a place of no width", with({{"caption_window.width", std::int64_t{0}}}), {}},
        {"a place beyond any screen's numbers", with({{"caption_window.x", std::int64_t{1} << 40}}), {}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        TemporaryDirectory fresh;
        const auto settings = std::make_shared<platform::SettingsFile>(
            fresh.path(), "settings", platform::Logger(platform::LogSink::memory(), "test", "settings"));
        for (const auto& [key, value] : example.stored) settings->set(key, value);
        EXPECT_EQ(SettingsFileCaptionPreferences(settings).load(), example.read);
    }
}

}  // namespace
}  // namespace orvanelle
