/*
 * Lays out the window in English and in a translation, in three scenes, and reports text that fits
 * its box in English but overflows when translated. A scene is staged on a fresh bed, the window
 * on show is picked, and its unwrapped lines are gathered into plain values. The two lists are
 * then compared index by index, so both languages must show the same items in the same order.
 */
#include "ui/WindowBed.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanelle {
namespace {

using test::WindowBed;
using Event = TranslationRuntimeEvent;
using Status = TranslationStatus;

// One line of text as laid out: what it says, the width it needs and the width it was given.
struct TextLine {
    QString text;
    double implicitWidth = 0;
    double width = 0;
    // The half unit of slack absorbs rounding in layout: a line needing 100.4 in a box of 100
    // fits, one needing 100.6 does not.
    [[nodiscard]] bool fits() const { return implicitWidth <= width + 0.5; }
};

// Visible single-line text items in tree order; wrapped text grows in height instead.
void collectLines(QQuickItem* item, std::vector<TextLine>& lines) {
    // A hidden item ends the walk here, so its whole subtree is left out.
    if (!item->isVisible()) return;
    if (item->inherits("QQuickText") && item->property("wrapMode").toInt() == 0) {
        lines.push_back({item->property("text").toString(), item->implicitWidth(), item->width()});
    }
    for (auto* child : item->childItems()) collectLines(child, lines);
}

std::vector<TextLine> linesOf(QQuickWindow& window) {
    std::vector<TextLine> lines;
    collectLines(window.contentItem(), lines);
    return lines;
}

QQuickWindow* settingsSheet() { return test::shownWindow("settingsSheet"); }

enum class Scene { ready, listening, settings };

void stage(WindowBed& bed, Scene scene) {
    // The lists are filled before the sheet opens, because opening it is what loads them into the
    // pickers.
    bed.catalog->apps = {{"org.videolan.vlc", "VLC"}};
    bed.catalog->devices = {{"alsa_output.usb", "USB Headphones"}};
    if (scene == Scene::listening) {
        bed.send(Event::statusChanged(Status::connecting));
        bed.send(Event::statusChanged(Status::listening));
        bed.send(Event::inputVolumeChanged(0.4));
        bed.send(Event::outputAudioReceived(4800));
        bed.send(Event::inputTranscriptDelta("Guten Morgen, wie geht es dir heute? "));
        bed.send(Event::outputTranscriptDelta("Good morning, how are you today? "));
    }
    if (scene == Scene::settings) {
        bed.item("appRoot")->setProperty("isShowingSettings", true);
        WindowBed::settle();
    }
}

QQuickWindow& shown(WindowBed& bed, Scene scene) {
    if (scene == Scene::settings) {
        auto* sheet = settingsSheet();
        // Without an open sheet the main window is returned instead; the test tells the two apart
        // by object name.
        if (sheet) return *sheet;
    }
    return bed.mainWindow();
}

const char* sceneName(Scene scene) {
    switch (scene) {
        case Scene::ready: return "ready";
        case Scene::listening: return "listening";
        case Scene::settings: return "settings";
    }
    return "";
}

class LocalizedWindowTest : public testing::TestWithParam<const char*> {};

// Each language's window next to the English one in the same state: a line that fits in English
// must fit in the translation too.
TEST_P(LocalizedWindowTest, NoLineIsWiderThanItsBoxWhereTheEnglishOneFits) {
    const std::string language = GetParam();
    for (const auto scene : {Scene::ready, Scene::listening, Scene::settings}) {
        std::vector<TextLine> english;
        {
            // This bed is destroyed at the end of the block, before the translated one is made.
            // The lines are copies and outlive it, and the lookup of the sheet by name cannot meet
            // two sheets.
            WindowBed bed(true, nullptr, "en-US");
            stage(bed, scene);
            english = linesOf(shown(bed, scene));
        }
        WindowBed bed(true, nullptr, language);
        stage(bed, scene);
        auto& window = shown(bed, scene);
        if (scene == Scene::settings) {
            ASSERT_EQ(window.objectName(), "settingsSheet");
        }
        test::saveScreenshot(window, "lang-" + language + "-" + sceneName(scene));
        const auto translated = linesOf(window);
        // Equal counts are required before indexing: an item shown in one language alone would
        // shift the pairs after it.
        ASSERT_EQ(translated.size(), english.size()) << sceneName(scene);
        for (std::size_t i = 0; i < english.size(); ++i) {
            // A line that already overflows in English says nothing about the translation, so it
            // is skipped.
            if (!english[i].fits()) continue;
            EXPECT_TRUE(translated[i].fits())
                << sceneName(scene) << ": \"" << translated[i].text.toStdString() << "\" needs "
                << translated[i].implicitWidth << " but has " << translated[i].width << " (English \""
                << english[i].text.toStdString() << "\")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LocalizedWindowTest, testing::Values("ja", "hi", "ru", "de"),
                         [](const testing::TestParamInfo<const char*>& param) { return std::string(param.param); });

}  // namespace
}  // namespace orvanelle
