// The captions window's preferences in the settings file, beside the translation settings.
#include "app/SettingsFileCaptionPreferences.h"
#include "settings/CaptionSettings.h"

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
    EXPECT_EQ(nextRun->string("captionMode"), "both");

    // Without a place, the one stored goes.
    SettingsFileCaptionPreferences(nextRun).save({CaptionOverlayMode::source, 28, std::nullopt});
    EXPECT_EQ(SettingsFileCaptionPreferences(file()).load(), (ui::CaptionOverlayPreferences{CaptionOverlayMode::source, 28, std::nullopt}));
    EXPECT_FALSE(file()->object("captionWindow"));
}

// The window and `orvanelle settings` share the caption settings: what one stores the other reads,
// and the window's saves leave the settings it does not show as they were.
TEST_F(SettingsFileCaptionPreferencesTest, SharesTheCaptionSettingsWithTheTerminal) {
    const auto shared = file();
    CaptionSettings stored;
    stored.keepTranscripts = true;
    stored.mode = CaptionMode::source;
    stored.textSize = 40;
    stored.pricePerMinute = 0.06;
    stored.sessionLimitMinutes = 90;
    stored.windowGeometry = CaptionWindowGeometry{10, 20, 640, 160};
    ASSERT_TRUE(CaptionSettingsStorage::save(*shared, stored));
    EXPECT_EQ(SettingsFileCaptionPreferences(file()).load(),
              (ui::CaptionOverlayPreferences{CaptionOverlayMode::source, 40, CaptionOverlayGeometry{10, 20, 640, 160}}));

    SettingsFileCaptionPreferences(shared).save({CaptionOverlayMode::both, 32, CaptionOverlayGeometry{5, 6, 700, 200}});
    auto expected = stored;
    expected.mode = CaptionMode::both;
    expected.textSize = 32;
    expected.windowGeometry = CaptionWindowGeometry{5, 6, 700, 200};
    EXPECT_EQ(CaptionSettingsStorage::read(*file()), expected);
}

}  // namespace
}  // namespace orvanelle
