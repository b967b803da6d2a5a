// The captions window, "Save transcript…", "Copy all" and the usage line: the real QML over the
// real view model, fed runtime events, on the offscreen platform.
#include "ui/WindowBed.h"

#include "support/TemporaryDirectory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using test::WindowBed;
using Event = TranslationRuntimeEvent;
using Status = TranslationStatus;

// A missing item reads as "<missing>", so a comparison fails with a telling value instead of a
// null dereference.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

using test::itemIn;

// Looks the window up anew at each call; null is how the tests see that the captions are closed.
QQuickWindow* captionOverlay() { return test::shownWindow("captionOverlay"); }

// Clicks the middle of the item, converted from its own coordinates to the window's. The
// assertions leave this helper but not the calling test, which goes on with a recorded failure.
// Events are settled before returning, so the caller can check the result at once.
void click(QQuickWindow& window, QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isVisible()) << item->objectName().toStdString();
    const auto center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, center);
    WindowBed::settle();
}

// The key goes to the window and from there to the item with active focus, so callers set the
// focus first when it matters which control reacts.
void press(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window, key, modifiers);
    WindowBed::settle();
}

// The captions window with the keys, so that its controls show.
QQuickWindow* activeOverlay() {
    // Does not open anything: null means that the captions are closed or that the window did not
    // become active in time.
    auto* overlay = captionOverlay();
    if (!overlay) return nullptr;
    overlay->requestActivate();
    if (!QTest::qWaitForWindowActive(overlay)) return nullptr;
    WindowBed::settle();
    return overlay;
}

// A session whose transcripts closed two cues each and left one open.
void speak(WindowBed& bed) {
    // Connecting starts a session and empties the earlier captions, so it has to come before the
    // text. The full stops end "One." and "Two."; "Three is" has none and stays open for a later
    // delta to continue.
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    bed.send(Event::outputTranscriptDelta("One. Two. Three is"));
    bed.send(Event::inputTranscriptDelta("Eins. Zwei. Drei ist"));
}

// What the captions window shows at one moment, in plain values that a table of cases can spell
// out in this field order.
struct ShownCaptions {
    bool source = false;
    QString sourceText;
    int sourceSize = 0;
    bool translation = false;
    QString translationText;
    int translationSize = 0;
    bool placeholder = false;
};

// Needs an overlay whose three items exist, as they are read without a null check. A hidden item
// still reports a text and a font, so visibility is taken separately and decides whether the other
// two count.
ShownCaptions shownCaptions(QQuickWindow& overlay) {
    auto* source = itemIn(overlay, "captionSource");
    auto* translation = itemIn(overlay, "captionTranslation");
    return {source->isVisible(),
            textOf(source),
            source->property("font").value<QFont>().pixelSize(),
            translation->isVisible(),
            textOf(translation),
            translation->property("font").value<QFont>().pixelSize(),
            itemIn(overlay, "captionPlaceholder")->isVisible()};
}

// Starts with the waiting window, feeds one session, and goes round the modes by the window's own
// button. The same session then grows, pauses, stops and gives way to a new one, to show when
// lines move up, stay or disappear.
TEST(CaptionWindowTest, ShowsTheNewestLinesOfTheChosenTranscriptsInEachMode) {
    WindowBed bed;
    // The window does not exist until it is asked for, so a non-null result below comes from the
    // click.
    EXPECT_EQ(captionOverlay(), nullptr);
    click(bed.mainWindow(), bed.item("captionsButton"));
    auto* overlay = captionOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->title(), "Captions");
    EXPECT_TRUE(overlay->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(overlay->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(overlay->color().alpha(), 0) << "a transparent window under the rounded panel";
    // Without a transient parent the window system does not tie the captions to the main window.
    EXPECT_EQ(overlay->transientParent(), nullptr);
    EXPECT_TRUE(shownCaptions(*overlay).placeholder);
    EXPECT_EQ(textOf(itemIn(*overlay, "captionPlaceholder")), "Captions appear here while translating.");
    test::saveScreenshot(*overlay, "40-captions-waiting");

    speak(bed);
    // The mode button is shown while the window is active, and click refuses an invisible item, so
    // the window is activated before the loop.
    ASSERT_NE(activeOverlay(), nullptr);
    struct Case {
        const char* mode;
        ShownCaptions shown;
    };
    // The newest two lines are kept, so "One." and "Eins." are already gone. The original is 17
    // pixels high beside the translation but 28 when alone. Values given for a hidden transcript
    // are not compared.
    const std::vector<Case> cases{
        {"Translation", {false, "", 28, true, "Two.\nThree is", 28, false}},
        {"Both", {true, "Zwei.\nDrei ist", 17, true, "Two.\nThree is", 28, false}},
        {"Original", {true, "Zwei.\nDrei ist", 28, false, "", 28, false}},
    };
    // Each pass checks the present mode and then clicks on to the next, so the cases must stand in
    // the button's own order. After three clicks the first mode is back.
    for (const auto& example : cases) {
        SCOPED_TRACE(example.mode);
        auto* modeButton = itemIn(*overlay, "captionModeButton");
        EXPECT_EQ(textOf(modeButton), example.mode);
        const auto shown = shownCaptions(*overlay);
        EXPECT_EQ(shown.source, example.shown.source);
        EXPECT_EQ(shown.translation, example.shown.translation);
        if (example.shown.source) {
            EXPECT_EQ(shown.sourceText, example.shown.sourceText);
            EXPECT_EQ(shown.sourceSize, example.shown.sourceSize);
        }
        if (example.shown.translation) {
            EXPECT_EQ(shown.translationText, example.shown.translationText);
            EXPECT_EQ(shown.translationSize, example.shown.translationSize);
        }
        EXPECT_FALSE(shown.placeholder);
        if (shown.source && shown.translation) {
            EXPECT_LT(itemIn(*overlay, "captionSource")->mapToScene({0, 0}).y(),
                      itemIn(*overlay, "captionTranslation")->mapToScene({0, 0}).y())
                << "the original above the translation";
        }
        test::saveScreenshot(*overlay, std::string("41-captions-") + example.mode);
        click(*overlay, modeButton);
    }
    EXPECT_EQ(textOf(itemIn(*overlay, "captionModeButton")), "Translation") << "round again";

    // The open cue follows what is being said, and a pause closes it; a stopped session keeps its
    // last captions.
    bed.send(Event::outputTranscriptDelta(" four"));
    EXPECT_EQ(shownCaptions(*overlay).translationText, "Two.\nThree is four");
    // The clock is the bed's, so no real time passes. Two seconds of silence end the open line
    // although it has no full stop: "Five" starts a new line instead of continuing "Three is
    // four", and "Two." drops out.
    bed.now += std::chrono::seconds(2);
    bed.send(Event::outputTranscriptDelta("Five"));
    EXPECT_EQ(shownCaptions(*overlay).translationText, "Three is four\nFive");
    bed.send(Event::statusChanged(Status::ready));
    EXPECT_EQ(shownCaptions(*overlay).translationText, "Three is four\nFive");
    // A new session starts empty.
    bed.send(Event::statusChanged(Status::connecting));
    EXPECT_TRUE(shownCaptions(*overlay).placeholder);
}

// Captions taller than the window keep their newest line at the bottom; the oldest are cut off
// at the top.
TEST(CaptionWindowTest, LongCaptionsWrapAndKeepTheNewestLineInView) {
    auto preferences = std::make_shared<test::MemoryCaptionPreferences>();
    // Set before the bed is made, so the window opens with the large size instead of being changed
    // to it.
    preferences->stored.textSize = 72;
    WindowBed bed(true, nullptr, "en-US", nullptr, preferences);
    bed.window->model().showCaptions(true);
    WindowBed::settle();
    auto* overlay = captionOverlay();
    ASSERT_NE(overlay, nullptr);
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    // One closed sentence and one open one are the two newest lines, so neither is dropped; at 72
    // pixels they wrap to more than two lines on the screen, too many for the area.
    bed.send(Event::outputTranscriptDelta("The first sentence is long enough to need a second line at this size. The "
                                          "second one is said now and ends with this word"));
    auto* area = itemIn(*overlay, "captionArea");
    auto* translation = itemIn(*overlay, "captionTranslation");
    ASSERT_TRUE(translation->isVisible());
    EXPECT_EQ(translation->property("wrapMode").toInt(), 4) << "Text.Wrap";
    EXPECT_EQ(translation->property("font").value<QFont>().pixelSize(), 72);
    EXPECT_GT(translation->property("lineCount").toInt(), 2);
    EXPECT_TRUE(area->clip());
    const double areaBottom = area->mapToScene({0, area->height()}).y();
    // Both edges are compared in window coordinates, with a pixel allowed for rounding. The text
    // ends at the area's bottom while its top lies above the area's, so what overflows is the
    // oldest part, and the clipping hides it.
    EXPECT_NEAR(translation->mapToScene({0, translation->height()}).y(), areaBottom, 1.0);
    EXPECT_LT(translation->mapToScene({0, 0}).y(), area->mapToScene({0, 0}).y()) << "the oldest lines are the ones cut";
    test::saveScreenshot(*overlay, "42-captions-long");
}

// Mode, text size and place are saved through the preferences; the next window opens with them.
TEST(CaptionWindowTest, ModeSizeAndPlaceAreSavedAndTheNextWindowOpensWithThem) {
    // Shared by both beds and outliving the first, this stands for the settings kept between two
    // runs. The inner block destroys the first bed before the second one reads them.
    auto preferences = std::make_shared<test::MemoryCaptionPreferences>();
    {
        WindowBed bed(true, nullptr, "en-US", nullptr, preferences);
        bed.window->model().showCaptions(true);
        WindowBed::settle();
        auto* overlay = activeOverlay();
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->geometry(), bed.window->model().captionPlacement().toRect()) << "the first opening's place";
        // The geometry is optional and still empty: a place that the user did not choose is not
        // recorded as a choice.
        EXPECT_FALSE(preferences->stored.geometry) << "not saved by opening";

        click(*overlay, itemIn(*overlay, "captionModeButton"));
        EXPECT_EQ(preferences->stored.mode, CaptionOverlayMode::both);
        // Three steps up and one down leave two steps up, from 28 to 36. The saves are one for the
        // mode, three for larger and one for smaller, 5 in total.
        for (int step = 0; step < 3; ++step) click(*overlay, itemIn(*overlay, "captionLargerButton"));
        click(*overlay, itemIn(*overlay, "captionSmallerButton"));
        EXPECT_EQ(preferences->stored.textSize, 36);
        EXPECT_EQ(preferences->saves.size(), 5u) << "each change saved at once";

        // A move is saved once the window has kept still.
        overlay->setGeometry(QRect(120, 140, 600, 200));
        // The save follows the last move after a delay in real time, so the event loop has to run
        // for a while; 600 milliseconds are enough for it.
        test::pump(600);
        ASSERT_TRUE(preferences->stored.geometry);
        EXPECT_EQ(*preferences->stored.geometry, (CaptionOverlayGeometry{120, 140, 600, 200}));

        // One made just before closing is saved by the closing.
        overlay->setGeometry(QRect(90, 60, 640, 210));
        // No waiting between this move and Escape, so the delayed save cannot be what stores the
        // new place; closing has to do it.
        press(*overlay, Qt::Key_Escape);
        EXPECT_EQ(captionOverlay(), nullptr);
        ASSERT_TRUE(preferences->stored.geometry);
        EXPECT_EQ(*preferences->stored.geometry, (CaptionOverlayGeometry{90, 60, 640, 210}));
    }
    // Counted before the second window opens and compared at the end, so a save caused by merely
    // restoring mode, size and place would show.
    const auto saves = preferences->saves.size();
    WindowBed bed(true, nullptr, "en-US", nullptr, preferences);
    bed.window->model().showCaptions(true);
    WindowBed::settle();
    auto* overlay = captionOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), QRect(90, 60, 640, 210));
    EXPECT_EQ(textOf(itemIn(*overlay, "captionModeButton")), "Both");
    speak(bed);
    EXPECT_EQ(shownCaptions(*overlay).translationSize, 36);
    // The original's size follows the translation's: 22 beside 36 here and 17 beside 28 in the
    // mode test. Both pairs agree with three fifths, rounded: 21.6 and 16.8.
    EXPECT_EQ(shownCaptions(*overlay).sourceSize, 22);
    EXPECT_EQ(preferences->saves.size(), saves) << "opening saves nothing";
}

// Every way of closing it closes it, and the main window's control and shortcut open it again.
TEST(CaptionWindowTest, ClosesByEscapeItsButtonTheMainWindowsControlOrShortcut) {
    WindowBed bed;
    auto& main = bed.mainWindow();
    // The first two ways act on the captions window they are given. The other two ignore it and
    // act on the main window, captured by reference together with the bed.
    const std::vector<std::pair<const char*, std::function<void(QQuickWindow&)>>> closings{
        {"Escape", [](QQuickWindow& overlay) { press(overlay, Qt::Key_Escape); }},
        {"close button", [](QQuickWindow& overlay) { click(overlay, itemIn(overlay, "captionCloseButton")); }},
        {"main window's control", [&](QQuickWindow&) { click(main, bed.item("captionsButton")); }},
        {"Ctrl+Shift+O", [&](QQuickWindow&) { press(main, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier); }},
    };
    for (const auto& [name, close] : closings) {
        SCOPED_TRACE(name);
        // The previous pass may have left another window active. The main window takes the keys
        // back before its shortcut is used to open the captions again.
        main.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
        press(main, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        auto* overlay = activeOverlay();
        ASSERT_NE(overlay, nullptr);
        // The model's flag and the real window are checked together before and after closing,
        // because a window closed from its own side must also reset the flag; otherwise the next
        // toggle would go the wrong way.
        EXPECT_TRUE(bed.window->model().captions()->shown());
        close(*overlay);
        EXPECT_EQ(captionOverlay(), nullptr);
        EXPECT_FALSE(bed.window->model().captions()->shown());
    }
    // Closing the main window takes the captions with it, so the application can quit.
    bed.window->model().showCaptions(true);
    WindowBed::settle();
    ASSERT_NE(captionOverlay(), nullptr);
    // The captions are open and checked to be so just before, so the null below is the effect of
    // closing the main window.
    main.close();
    WindowBed::settle();
    EXPECT_EQ(captionOverlay(), nullptr);
}

// Tab goes round the captions window's controls; the arrow keys move it from the caption area and
// resize it from the grip.
TEST(CaptionWindowTest, WorksWithKeysAlone) {
    WindowBed bed;
    bed.window->model().showCaptions(true);
    WindowBed::settle();
    auto* overlay = activeOverlay();
    ASSERT_NE(overlay, nullptr);
    // A known starting point for the round. Six Tabs visit five controls and return here, which
    // shows that the focus neither leaves the window nor sticks on a control.
    itemIn(*overlay, "captionArea")->forceActiveFocus(Qt::TabFocusReason);
    std::vector<std::string> visited;
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(overlay, Qt::Key_Tab);
        visited.push_back(overlay->activeFocusItem() ? overlay->activeFocusItem()->objectName().toStdString() : "<none>");
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"captionModeButton", "captionSmallerButton", "captionLargerButton",
                                                 "captionCloseButton", "captionResizeGrip", "captionArea"}));
    // The round ended on the caption area, so the arrows move the window without setting the focus
    // again. Right and Down add 16 pixels each to the position.
    const auto start = overlay->geometry();
    press(*overlay, Qt::Key_Right);
    press(*overlay, Qt::Key_Down);
    EXPECT_EQ(overlay->position(), start.topLeft() + QPoint(16, 16));
    // On the grip the same keys change the size: Left takes 16 pixels off the width and Up 16 off
    // the height.
    itemIn(*overlay, "captionResizeGrip")->forceActiveFocus(Qt::TabFocusReason);
    press(*overlay, Qt::Key_Left);
    press(*overlay, Qt::Key_Up);
    EXPECT_EQ(overlay->size(), start.size() - QSize(16, 16));
    test::saveScreenshot(*overlay, "43-captions-focus-grip");
    // Space on the mode switch switches.
    itemIn(*overlay, "captionModeButton")->forceActiveFocus(Qt::TabFocusReason);
    press(*overlay, Qt::Key_Space);
    EXPECT_EQ(bed.captionPreferences->stored.mode, CaptionOverlayMode::both);
}

// "Save transcript…" and "Copy all".

QObject* fileDialog(WindowBed& bed) { return bed.item("transcriptActions")->findChild<QObject*>("transcriptFileDialog"); }
// Found by object name below the actions item and handled as a plain QObject, so the tests read
// its state through properties and need no C++ type for it.
QObject* saveChoices(WindowBed& bed) { return bed.item("transcriptActions")->findChild<QObject*>("transcriptSaveChoices"); }

// A session over: two cues in each transcript, closed when it stopped.
void finishedSession(WindowBed& bed) {
    speak(bed);
    bed.send(Event::statusChanged(Status::ready));
    // Each transcript gives three cues, two ended by a full stop and the unfinished third, so 2 ×
    // 3 = 6. A failure here leaves the helper only, and the calling test continues.
    ASSERT_EQ(bed.viewModel->cues().size(), 6u);
}

// Chooses the cues with the application's own cuesOf and formats them as the bed does. The tests
// thus prove that the picked choice and format reach the file or clipboard, not that the selection
// itself is right.
std::string expectedFile(WindowBed& bed, TranscriptChoice choice, TranscriptFileFormat format) {
    return test::formatCuesForTests(TranscriptExport::cuesOf(bed.viewModel->cues(), choice), format);
}

// A home folder of the test's own for as long as it lives: the file chooser opens there.
class TemporaryHome {
public:
    // Members are initialised in the order of declaration, so the old value is read before the
    // body replaces HOME with the new directory's path.
    TemporaryHome() : previous_(qgetenv("HOME")) { qputenv("HOME", QByteArray::fromStdString(directory_.path().string())); }
    // Runs before the members are destroyed, so HOME no longer names the directory when that is
    // removed.
    ~TemporaryHome() { qputenv("HOME", previous_); }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    [[nodiscard]] const fs::path& path() const { return directory_.path(); }

private:
    test::TemporaryDirectory directory_;
    QByteArray previous_;
};

// Save… opens the file chooser; the user takes the file it offers, or one named in it.
void acceptInTheChooser(WindowBed& bed, const std::optional<fs::path>& named = std::nullopt) {
    // The save choices must be open already, since the button belongs to them and click refuses an
    // invisible item.
    click(bed.mainWindow(), bed.item("chooseTranscriptFileButton"));
    auto* dialog = fileDialog(bed);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->property("visible").toBool());
    if (named) {
        // As if the user went to its folder and typed its name: the chooser opens on it.
        QMetaObject::invokeMethod(dialog, "reject");
        WindowBed::settle();
        dialog->setProperty("selectedFile", QUrl::fromLocalFile(QString::fromStdString(named->string())));
        QMetaObject::invokeMethod(dialog, "open");
        WindowBed::settle();
    }
    // Confirms the dialog by calling its method by name, as pressing its save button would. The
    // dialog passes on the selected file, which is the offered one unless a name was set above.
    QMetaObject::invokeMethod(dialog, "accept");
    WindowBed::settle();
}

TEST(TranscriptSaveTest, WritesTheChosenTranscriptInTheChosenFormatToTheFileChosen) {
    // Made before the bed, so the window sees the new HOME from its start, and destroyed after it.
    TemporaryHome home;
    WindowBed bed;
    auto& main = bed.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_FALSE(bed.item("saveTranscriptButton")->isEnabled()) << "nothing to save yet";
    finishedSession(bed);
    ASSERT_TRUE(bed.item("saveTranscriptButton")->isEnabled());
    // The pickers are worked by keys below, and an item has active focus only in an active window.
    main.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    click(main, bed.item("saveTranscriptButton"));
    ASSERT_TRUE(saveChoices(bed)->property("opened").toBool());
    EXPECT_EQ(bed.item("transcriptChoicePicker")->property("displayText").toString(), "Translation");
    EXPECT_EQ(bed.item("transcriptFormatPicker")->property("displayText").toString(), "SubRip subtitles (.srt)");
    test::saveScreenshot(main, "44-save-choices");

    // The pickers by their keys: both transcripts, WebVTT.
    ASSERT_TRUE(bed.item("transcriptChoicePicker")->hasActiveFocus());
    // Two steps down go from the translation past the original to both. Tab moves to the format
    // picker, where one step goes from SubRip to WebVTT.
    press(main, Qt::Key_Down);
    press(main, Qt::Key_Down);
    press(main, Qt::Key_Tab);
    press(main, Qt::Key_Down);
    EXPECT_EQ(bed.item("transcriptChoicePicker")->property("displayText").toString(), "Both, by time");
    EXPECT_EQ(bed.item("transcriptFormatPicker")->property("displayText").toString(), "WebVTT subtitles (.vtt)");

    click(main, bed.item("chooseTranscriptFileButton"));
    auto* dialog = fileDialog(bed);
    ASSERT_TRUE(dialog->property("visible").toBool());
    EXPECT_EQ(dialog->property("fileMode").toInt(), 2) << "FileDialog.SaveFile";
    // Filter, suffix and offered name must all follow the format picked a moment ago, not the
    // SubRip format the choices opened with.
    EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{"WebVTT subtitles (*.vtt)"});
    EXPECT_EQ(dialog->property("defaultSuffix").toString(), "vtt");
    const auto offered = home.path() / "transcript.vtt";
    EXPECT_EQ(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(QString::fromStdString(offered.string())));
    test::saveScreenshot(main, "45-file-chooser");
    QMetaObject::invokeMethod(dialog, "accept");
    WindowBed::settle();

    EXPECT_EQ(test::readFile(offered), expectedFile(bed, TranscriptChoice::both, TranscriptFileFormat::vtt));
    EXPECT_EQ(textOf(bed.item("transcriptOutcome")).toStdString(), "Saved to " + offered.string() + ".");
    EXPECT_FALSE(bed.window->model().transcriptActions()->outcomeFailed());
    test::saveScreenshot(main, "46-saved");

    // A name of the user's own, then saved again over it: replaced whole, keeping its permissions,
    // with no temporary file left beside it.
    const auto named = home.path() / "talk.vtt";
    // The choices are still open after the first save, so another one needs no reopening and keeps
    // both picks.
    acceptInTheChooser(bed, named);
    EXPECT_EQ(test::readFile(named), expectedFile(bed, TranscriptChoice::both, TranscriptFileFormat::vtt));
    // Set between the two saves to narrower permissions than a new file usually gets, so a save
    // that put a fresh file in place without copying them would be noticed.
    fs::permissions(named, fs::perms::owner_read | fs::perms::owner_write);
    bed.item("transcriptChoicePicker")->forceActiveFocus();
    // One step up goes from both to the original alone. The content must differ from the first
    // save, or an overwrite that did nothing would pass.
    press(main, Qt::Key_Up);
    acceptInTheChooser(bed, named);
    EXPECT_EQ(test::readFile(named), expectedFile(bed, TranscriptChoice::source, TranscriptFileFormat::vtt));
    EXPECT_EQ(fs::status(named).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // Looks through the whole home folder after three saves, since a temporary file would lie
    // beside its target.
    for (const auto& entry : fs::directory_iterator(home.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

// The chooser hands over whatever the user picked; what cannot be written is said in place.
TEST(TranscriptSaveTest, AFailedSaveSaysWhyInPlaceAndLeavesTheFileAsItWas) {
    WindowBed bed;
    finishedSession(bed);
    test::TemporaryDirectory directory;
    // The one file present from the start. Its text and the count of entries at the end show that
    // no failed save touched it or left something behind.
    const auto existing = directory.path() / "kept.srt";
    test::writeFile(existing, "what was there");
    // One failing save: where to, the whole message expected, and a step that prepares the failure
    // just before the save.
    struct Case {
        const char* name;
        QUrl file;
        std::string message;
        std::function<void()> before;
    };
    const auto local = [](const fs::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path.string())); };
    const std::vector<Case> cases{
        {"a folder that is not there", local(directory.path() / "gone" / "talk.srt"),
         "Could not save the transcript to " + (directory.path() / "gone" / "talk.srt").string() +
             ": No such file or directory",
         [] {}},
        {"a folder where the file should be", local(directory.path()),
         "Could not save the transcript to " + directory.path().string() + ": Is a directory", [] {}},
        {"not a file on this computer", QUrl("https://example.com/talk.srt"),
         "Could not save the transcript to https://example.com/talk.srt: only files on this computer can be written.",
         [] {}},
        {"the formats' writer fails", local(existing),
         "Could not save the transcript to " + existing.string() + ": the cue is not valid",
         [&bed] {
             // Replaces the bed's formatter for good, so this case has to be the last; the text of
             // its exception becomes the end of the message. The target exists and could be
             // written, which shows that formatting fails before the file is changed.
             bed.formatTranscript = [](const std::vector<Cue>&, TranscriptFileFormat) -> std::string {
                 throw std::runtime_error("the cue is not valid");
             };
         }},
    };
    // The outcome line belongs to the choices, so they must be open for it to be visible.
    click(bed.mainWindow(), bed.item("saveTranscriptButton"));
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        example.before();
        // Calls the model directly with the address, as the chooser would after the user's pick,
        // because a dialog might not offer such targets at all.
        bed.window->model().saveTranscript(example.file);
        WindowBed::settle();
        ASSERT_TRUE(bed.item("transcriptOutcome")->isVisible());
        EXPECT_EQ(textOf(bed.item("transcriptOutcome")).toStdString(), example.message);
        EXPECT_TRUE(bed.window->model().transcriptActions()->outcomeFailed());
    }
    test::saveScreenshot(bed.mainWindow(), "47-save-failed");
    EXPECT_EQ(test::readFile(existing), "what was there");
    // One entry means that kept.srt is alone: no temporary file remains and the missing folder
    // "gone" was not created.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory.path()), fs::directory_iterator()), 1);
    // A new choice starts afresh.
    bed.item("transcriptFormatPicker")->forceActiveFocus();
    // The format changes from SubRip to the next one, and the message about the earlier attempt
    // must go, as it no longer describes the current choice.
    press(bed.mainWindow(), Qt::Key_Down);
    EXPECT_FALSE(bed.item("transcriptOutcome")->isVisible());
}

TEST(TranscriptSaveTest, CopyAllPutsTheChosenTranscriptOnTheClipboardAsText) {
    WindowBed bed;
    auto& main = bed.mainWindow();
    finishedSession(bed);
    main.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    // Ctrl+S opens the choices as the button does.
    press(main, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(saveChoices(bed)->property("opened").toBool());
    // A known text on the clipboard first, so a copy that does nothing cannot pass on what was
    // there before.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(main, bed.item("copyTranscriptButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              expectedFile(bed, TranscriptChoice::translation, TranscriptFileFormat::text));
    EXPECT_EQ(textOf(bed.item("transcriptOutcome")), "Copied to the clipboard.");
    bed.item("transcriptChoicePicker")->forceActiveFocus();
    // One step down from the translation is the original; the second copy must replace the first
    // one's text.
    press(main, Qt::Key_Down);
    click(main, bed.item("copyTranscriptButton"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              expectedFile(bed, TranscriptChoice::source, TranscriptFileFormat::text));
    // Escape closes the choices; the next session's start takes the old cues and the commands with them.
    press(main, Qt::Key_Escape);
    EXPECT_FALSE(saveChoices(bed)->property("opened").toBool());
    // The new session has no cues yet, so the button is disabled, and the shortcut must follow it:
    // Ctrl+S opens nothing now.
    bed.send(Event::statusChanged(Status::connecting));
    EXPECT_FALSE(bed.item("saveTranscriptButton")->isEnabled());
    press(main, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(saveChoices(bed)->property("opened").toBool());
}

// The usage line.

// The usage line in view: under the strip during a session, under the cards otherwise.
QQuickItem* shownUsageLine(WindowBed& bed) {
    // Several items carry this name, one for each place the line can appear in. The visible one
    // can change with the session's state, so callers look it up again after each event instead of
    // keeping the pointer.
    for (auto* line : test::itemsNamed(bed.mainWindow(), "usageLine")) {
        if (line->isVisible()) return line;
    }
    return nullptr;
}

// Follows the line through a session: absent before it, at zero when it starts, counting while it
// runs, kept when it stops and back at zero with the next one.
TEST(UsageLineTest, ShowsTheSecondsThisSessionSentAndReceived) {
    WindowBed bed;
    EXPECT_EQ(shownUsageLine(bed), nullptr) << "before any session";
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    ASSERT_NE(shownUsageLine(bed), nullptr);
    EXPECT_EQ(textOf(shownUsageLine(bed)), "Sent 0:00 · received 0:00");
    // Amounts arrive in bytes and are shown as time: 155 seconds' worth is 2:35. The 100 bytes
    // beyond 130 seconds are part of a second and are dropped, so the second figure stays 2:10.
    bed.send(Event::inputVolumeChanged(0.3, 155 * SessionCaptions::bytesPerSecond));
    bed.send(Event::outputAudioReceived(130 * SessionCaptions::bytesPerSecond + 100));
    EXPECT_EQ(textOf(shownUsageLine(bed)), "Sent 2:35 · received 2:10");
    const auto strip = bed.item("compactStrip");
    // The line's top must lie below the strip's bottom edge and above the top of the transcripts,
    // in window coordinates, as the items need not share a parent.
    EXPECT_GT(shownUsageLine(bed)->mapToScene({0, 0}).y(), strip->mapToScene({0, strip->height()}).y());
    EXPECT_LT(shownUsageLine(bed)->mapToScene({0, 0}).y(), bed.item("liveTranscripts")->mapToScene({0, 0}).y());
    test::saveScreenshot(bed.mainWindow(), "48-usage-listening");
    // Kept after the session, under the cards.
    bed.send(Event::statusChanged(Status::ready));
    // Stopping changes the layout from the strip to the cards, so another item of the same name
    // may now show the same figures.
    ASSERT_TRUE(bed.item("statusChips")->isVisible());
    ASSERT_NE(shownUsageLine(bed), nullptr);
    EXPECT_EQ(textOf(shownUsageLine(bed)), "Sent 2:35 · received 2:10");
    const auto chips = bed.item("statusChips");
    EXPECT_GT(shownUsageLine(bed)->mapToScene({0, 0}).y(), chips->mapToScene({0, chips->height()}).y());
    test::saveScreenshot(bed.mainWindow(), "49-usage-after-session");
    // Connecting alone resets the figures, before any audio of the new session has been counted.
    bed.send(Event::statusChanged(Status::connecting));
    EXPECT_EQ(textOf(shownUsageLine(bed)), "Sent 0:00 · received 0:00");
}

}  // namespace
}  // namespace orvanelle
