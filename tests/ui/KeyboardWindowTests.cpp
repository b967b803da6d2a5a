#include "ui/WindowBed.h"

#include "support/FakeSessionCollaborators.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using test::WindowBed;
using Event = TranslationRuntimeEvent;
using Status = TranslationStatus;

using test::itemIn;

QQuickWindow* settingsSheet() { return test::shownWindow("settingsSheet"); }
QQuickWindow* captionOverlayWindow() { return test::shownWindow("captionOverlay"); }

bool activate(QQuickWindow& window) {
    window.requestActivate();
    return QTest::qWaitForWindowActive(&window);
}

// The object name of the item that has the keys, or of the nearest named item around it.
std::string focusName(QQuickWindow& window) {
    for (auto* item = window.activeFocusItem(); item; item = item->parentItem()) {
        if (!item->objectName().isEmpty()) return item->objectName().toStdString();
    }
    return "<none>";
}

void press(QQuickWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&window, key, modifiers);
    WindowBed::settle();
}

// Presses Tab (or Shift+Tab) until the focus is back where it started; the names on the way.
std::vector<std::string> tabCycle(QQuickWindow& window, bool backwards = false) {
    const auto start = focusName(window);
    std::vector<std::string> visited;
    for (int step = 0; step < 30; ++step) {
        QTest::keyClick(&window, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        visited.push_back(focusName(window));
        if (visited.back() == start) break;
    }
    WindowBed::settle();
    return visited;
}

bool ringShown(QQuickItem* control, const QString& ringName) {
    std::vector<QQuickItem*> rings;
    test::collectItems(control, ringName, rings);
    return !rings.empty() && rings.front()->isVisible();
}

// The window over a real runtime whose collaborators are the scripted fakes of the session tests,
// the runtime on a core thread of its own as in the application.
struct SessionWindowBed {
    SessionWindowBed() : coreThread([this] { core.run(); }) {}
    ~SessionWindowBed() {
        runtime.reset();
        bed.reset();
        work.reset();
        coreThread.join();
    }
    SessionWindowBed(const SessionWindowBed&) = delete;
    SessionWindowBed& operator=(const SessionWindowBed&) = delete;

    [[nodiscard]] bool waitForStatus(Status status) const {
        return test::waitFor([&] { return bed->viewModel->status() == status; });
    }
    [[nodiscard]] std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls->begin(), calls->end(), call));
    }

    asio::io_context core;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(core);
    std::thread coreThread;
    test::CallLog calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<test::FakeRealtimeClient> client = std::make_shared<test::FakeRealtimeClient>(calls);
    std::shared_ptr<test::FakeAudioIO> audio = std::make_shared<test::FakeAudioIO>(calls);
    std::shared_ptr<TranslationRuntime> runtime = TranslationRuntime::make(
        asio::make_strand(core),
        {std::make_shared<test::FakeCredentialStore>(calls), audio, std::make_shared<test::FakeClientSecretProvider>(calls),
         client, nullptr},
        std::make_shared<platform::Localization>(), platform::LogSink::memory(), "test");
    std::unique_ptr<WindowBed> bed = std::make_unique<WindowBed>(true, nullptr, "en-US", runtime);
};

// Both windows by key events alone: start, settings, a new target language, stop.
TEST(KeyboardWindowTest, BothWindowsWorkWithKeysAlone) {
    SessionWindowBed session;
    auto& bed = *session.bed;
    auto& window = bed.mainWindow();
    ASSERT_TRUE(activate(window));
    // With a credential the keys start on the control, without a ring until the keyboard moves it.
    EXPECT_EQ(focusName(window), "translationControl");
    EXPECT_FALSE(ringShown(bed.item("translationControl"), "controlFocusRing"));

    // Tab goes round the captions control, the gear and the control ("Save transcript…" is off
    // without a transcript).
    EXPECT_EQ(tabCycle(window), (std::vector<std::string>{"captionsButton", "settingsButton", "translationControl"}));
    EXPECT_TRUE(ringShown(bed.item("translationControl"), "controlFocusRing"));
    test::saveScreenshot(window, "30-focus-control");

    press(window, Qt::Key_Space);
    ASSERT_TRUE(session.waitForStatus(Status::listening));
    EXPECT_EQ(session.client->connectedLanguages, std::vector<std::string>{"en"});

    // Settings open while the session runs: the pickers it locks are skipped by Tab.
    press(window, Qt::Key_Comma, Qt::ControlModifier);
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    EXPECT_EQ(focusName(*sheet), "doneButton");
    const auto running = tabCycle(*sheet);
    EXPECT_EQ(std::count(running.begin(), running.end(), "languagePicker"), 0);
    EXPECT_EQ(running.front(), "supportedLanguagesLink");

    // Ctrl+Return stops from the sheet too; then the language picker takes focus and the arrows
    // choose.
    press(*sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(session.waitForStatus(Status::ready));
    EXPECT_EQ(session.count("client.disconnect"), 1u);
    EXPECT_NE(settingsSheet(), nullptr) << "Ctrl+Return must not act as Return (Done)";
    press(*sheet, Qt::Key_Tab);
    EXPECT_EQ(focusName(*sheet), "languagePicker");
    EXPECT_TRUE(ringShown(itemIn(*sheet, "languagePicker"), "pickerFocusRing"));
    test::saveScreenshot(*sheet, "31-focus-picker");
    press(*sheet, Qt::Key_Up);
    EXPECT_EQ(bed.settingsStore->stored.targetLanguageCode, "it");
    EXPECT_EQ(itemIn(*sheet, "languagePicker")->property("displayText").toString(), "Italian");

    press(*sheet, Qt::Key_Escape);
    EXPECT_EQ(settingsSheet(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(focusName(window), "translationControl");

    // The next session uses the new language; Ctrl+Return starts and stops it.
    press(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(session.waitForStatus(Status::listening));
    EXPECT_EQ(session.client->connectedLanguages, (std::vector<std::string>{"en", "it"}));
    press(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(session.waitForStatus(Status::ready));
    EXPECT_EQ(session.count("client.disconnect"), 2u);
    EXPECT_EQ(session.count("audio.stop"), 2u);
}

// A click into a transcript puts the keys there (to select and copy); Space still stops.
TEST(KeyboardWindowTest, SpaceStopsWithTheFocusInATranscript) {
    SessionWindowBed session;
    auto& bed = *session.bed;
    auto& window = bed.mainWindow();
    ASSERT_TRUE(activate(window));
    press(window, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(session.waitForStatus(Status::listening));
    session.client->service.yield(RealtimeTranslationEvent::outputTranscriptDelta("Good morning. "));
    std::vector<QQuickItem*> texts;
    test::collectItems(bed.item("translatedTranscript"), "transcriptText", texts);
    ASSERT_EQ(texts.size(), 1u);
    ASSERT_TRUE(test::waitFor([&] { return texts.front()->isVisible(); }));
    const auto center = texts.front()->mapToScene(QPointF(10, 5)).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, center);
    WindowBed::settle();
    ASSERT_EQ(focusName(window), "transcriptText");
    press(window, Qt::Key_Space);
    EXPECT_TRUE(session.waitForStatus(Status::ready));
}

// Space toggles only where nothing else takes it: in the key field it types.
TEST(KeyboardWindowTest, WithoutCredentialTheKeysStartInTheKeyFieldAndSpaceTypes) {
    WindowBed bed(false);
    auto& window = bed.mainWindow();
    ASSERT_TRUE(activate(window));
    EXPECT_EQ(focusName(window), "apiKeyField");
    for (const char character : std::string("sk a")) QTest::keyClick(&window, character);
    WindowBed::settle();
    EXPECT_EQ(bed.item("apiKeyField")->property("text").toString(), "sk a");
    EXPECT_EQ(bed.viewModel->status(), Status::ready);
    press(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(bed.viewModel->status(), Status::ready) << "nothing to start without a credential";

    // Save is reachable now that the field holds text; the sign-in, off without an OAuth client
    // identifier, is passed over.
    EXPECT_EQ(tabCycle(window), (std::vector<std::string>{"pasteButton", "saveCredentialButton", "privacyLink",
                                                          "settingsButton", "apiKeyField"}));
    EXPECT_EQ(tabCycle(window, true), (std::vector<std::string>{"settingsButton", "privacyLink", "saveCredentialButton",
                                                                "pasteButton", "apiKeyField"}));
    press(window, Qt::Key_Tab);
    press(window, Qt::Key_Tab);
    EXPECT_EQ(focusName(window), "saveCredentialButton");
    EXPECT_TRUE(ringShown(bed.item("saveCredentialButton"), "buttonFocusRing"));
    test::saveScreenshot(window, "32-focus-button");

    // Return on Save saves (and the refusal of this short key is shown); Return on the link opens it.
    press(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return bed.item("credentialError")->isVisible(); }));
    press(window, Qt::Key_Tab);
    ASSERT_EQ(focusName(window), "privacyLink");
    EXPECT_TRUE(ringShown(bed.item("privacyLink"), "linkFocusRing"));
    press(window, Qt::Key_Space);
    press(window, Qt::Key_Return);
    const auto privacy = platform::ShippedPages(ORVANELLE_PAGES_DIR).address(platform::ShippedPages::privacy, "en");
    EXPECT_EQ(bed.openedLinks, (std::vector<std::string>{privacy, privacy}));

    // A saved key moves the keys to the control.
    auto* field = bed.item("apiKeyField");
    field->setProperty("text", QStringLiteral("sk-live-0123456789abcdefghij"));
    field->forceActiveFocus();
    press(window, Qt::Key_Return);
    ASSERT_TRUE(test::waitFor([&] { return bed.viewModel->hasCredential(); }));
    WindowBed::settle();
    EXPECT_EQ(focusName(window), "translationControl");
}

// Each kind of control in the sheet acts on its keys; Escape closes a list before the sheet.
TEST(KeyboardWindowTest, SheetControlsActOnTheirKeys) {
    WindowBed bed;
    bed.catalog->devices = {{"alsa_output.usb", "USB Headphones"}};
    auto& window = bed.mainWindow();
    ASSERT_TRUE(activate(window));
    // Return on the gear opens the sheet.
    bed.item("settingsButton")->forceActiveFocus(Qt::TabFocusReason);
    press(window, Qt::Key_Return);
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->resize(sheet->width(), 500);  // short, so that Tab must scroll
    WindowBed::settle();

    EXPECT_EQ(tabCycle(*sheet),
              (std::vector<std::string>{"languagePicker", "supportedLanguagesLink", "sourcePicker", "refreshButton",
                                        "originalAudioPicker", "outputPicker", "clearCredentialButton",
                                        "sheetPrivacyLink", "doneButton"}));

    // Tab scrolls the focused control into view.
    auto* scroll = itemIn(*sheet, "sheetScroll");
    while (focusName(*sheet) != "outputPicker") press(*sheet, Qt::Key_Tab);
    auto* output = itemIn(*sheet, "outputPicker");
    const double top = output->mapToItem(scroll, QPointF(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + output->height(), scroll->height());

    // A picker opens with Space or Alt+Down; Escape closes the list and leaves the sheet open;
    // with the list open the arrows and Return choose.
    const auto listOpen = [&] { return output->property("popup").value<QObject*>()->property("visible").toBool(); };
    press(*sheet, Qt::Key_Space);
    EXPECT_TRUE(listOpen());
    press(*sheet, Qt::Key_Escape);
    EXPECT_FALSE(listOpen());
    ASSERT_NE(settingsSheet(), nullptr);
    press(*sheet, Qt::Key_Down, Qt::AltModifier);
    EXPECT_TRUE(listOpen());
    press(*sheet, Qt::Key_Down);
    press(*sheet, Qt::Key_Return);
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(bed.settingsStore->stored.outputDeviceSelection, OutputDeviceSelection::device("alsa_output.usb", "USB Headphones"));

    // The segmented choice moves with Left and Right and stops at either end.
    while (focusName(*sheet) != "originalAudioPicker") press(*sheet, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(ringShown(itemIn(*sheet, "originalAudioPicker"), "modeFocusRing"));
    for (const auto& [key, mode] : std::vector<std::pair<Qt::Key, OriginalAudioMode>>{
             {Qt::Key_Left, OriginalAudioMode::leaveAlone},
             {Qt::Key_Right, OriginalAudioMode::lower},
             {Qt::Key_Right, OriginalAudioMode::mute},
             {Qt::Key_Right, OriginalAudioMode::mute},
             {Qt::Key_Left, OriginalAudioMode::lower}}) {
        press(*sheet, key);
        EXPECT_EQ(bed.settingsStore->stored.originalAudioMode, mode);
    }

    // Space on Refresh lists the applications again.
    bed.catalog->apps = {{"org.videolan.vlc", "VLC"}};
    while (focusName(*sheet) != "refreshButton") press(*sheet, Qt::Key_Backtab, Qt::ShiftModifier);
    press(*sheet, Qt::Key_Space);
    EXPECT_EQ(itemIn(*sheet, "sourcePicker")->property("count").toInt(), 3);

    // Return where no control takes it is Done.
    press(*sheet, Qt::Key_Backtab, Qt::ShiftModifier);
    press(*sheet, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focusName(*sheet), "supportedLanguagesLink");
    press(*sheet, Qt::Key_Return);
    EXPECT_EQ(bed.openedLinks, std::vector<std::string>{platform::ShippedPages(ORVANELLE_PAGES_DIR)
                                                            .address(platform::ShippedPages::languages, "en")});
    ASSERT_NE(settingsSheet(), nullptr);
    while (focusName(*sheet) != "originalAudioPicker") press(*sheet, Qt::Key_Tab);
    press(*sheet, Qt::Key_Return);
    EXPECT_EQ(settingsSheet(), nullptr);
}

// Ctrl+Shift+C copies the translation, or the original while nothing is translated.
TEST(KeyboardWindowTest, CtrlShiftCCopiesTheTranscript) {
    WindowBed bed;
    auto& window = bed.mainWindow();
    ASSERT_TRUE(activate(window));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "nothing to copy yet";
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    bed.send(Event::inputTranscriptDelta("Guten Morgen. "));
    press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Guten Morgen. ");
    bed.send(Event::outputTranscriptDelta("Good morning. "));
    press(window, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Good morning. ");
}

// Ctrl+Q closes the window, which is how the application quits (and stops a session first).
TEST(KeyboardWindowTest, CtrlQClosesTheWindowFromEitherWindow) {
    WindowBed bed;
    auto& window = bed.mainWindow();
    ASSERT_TRUE(activate(window));
    press(window, Qt::Key_Comma, Qt::ControlModifier);
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    press(*sheet, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(settingsSheet(), nullptr);
}

// Screen readers.

// What makes an item something a user acts on.
bool isInteractive(QQuickItem* item) {
    return item->activeFocusOnTab() || item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox") ||
           item->inherits("QQuickTextInput") || item->inherits("QQuickMouseArea");
}

struct AccessibleProblem {
    std::string item;
    std::string problem;
};

void checkAccessible(QQuickItem* item, std::vector<AccessibleProblem>& problems, int& interactiveCount) {
    if (!item->isVisible()) return;
    // A picker shows its choice in a text field of its own; the picker is the control.
    if (item->parentItem() && item->parentItem()->inherits("QQuickComboBox")) return;
    if (isInteractive(item)) {
        ++interactiveCount;
        // A mouse area is the mouse's way into a control; the keyboard's is the control itself.
        QQuickItem* target = item;
        if (item->inherits("QQuickMouseArea")) {
            target = item->parentItem();
            bool reachable = false;
            for (auto* ancestor = item; ancestor; ancestor = ancestor->parentItem()) reachable |= ancestor->activeFocusOnTab();
            if (!reachable) problems.push_back({item->parentItem()->objectName().toStdString(), "only the mouse reaches it"});
        }
        const std::string name = target->objectName().isEmpty() ? target->metaObject()->className() : target->objectName().toStdString();
        auto* accessible = QAccessible::queryAccessibleInterface(target);
        if (!accessible) {
            problems.push_back({name, "no accessible interface"});
        } else {
            const auto role = accessible->role();
            if (role == QAccessible::NoRole || role == QAccessible::Client || role == QAccessible::Pane) {
                problems.push_back({name, "no role"});
            }
            if (accessible->text(QAccessible::Name).trimmed().isEmpty()) problems.push_back({name, "no name"});
        }
    }
    for (auto* child : item->childItems()) checkAccessible(child, problems, interactiveCount);
}

std::string describe(const std::vector<AccessibleProblem>& problems) {
    std::string text;
    for (const auto& [item, problem] : problems) text += item + ": " + problem + "\n";
    return text;
}

QString accessibleText(QQuickItem* item, QAccessible::Text kind) {
    auto* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return accessible ? accessible->text(kind) : QStringLiteral("<none>");
}

class AccessibleWindowTest : public testing::TestWithParam<const char*> {};

// Every state of the windows (the main one, the captions, the settings sheet), in English and in
// German: each control has a role and a name.
TEST_P(AccessibleWindowTest, EveryControlHasARoleAndAName) {
    const std::string language = GetParam();
    auto check = [&](QQuickWindow& window, const std::string& state, int expectedAtLeast) {
        std::vector<AccessibleProblem> problems;
        int interactive = 0;
        checkAccessible(window.contentItem(), problems, interactive);
        EXPECT_GE(interactive, expectedAtLeast) << state;
        EXPECT_TRUE(problems.empty()) << state << ":\n" << describe(problems);
    };
    {
        WindowBed bed(false, nullptr, language);
        check(bed.mainWindow(), "setup", 5);
        bed.item("apiKeyField")->setProperty("text", QStringLiteral("sk-short"));
        bed.item("saveCredentialButton")->setProperty("focus", true);
        QMetaObject::invokeMethod(bed.item("saveCredentialButton"), "clicked");
        ASSERT_TRUE(test::waitFor([&] { return bed.item("credentialError")->isVisible(); }));
        check(bed.mainWindow(), "setup with an error", 5);
    }
    WindowBed bed(true, nullptr, language);
    bed.catalog->apps = {{"org.videolan.vlc", "VLC"}};
    check(bed.mainWindow(), "ready", 2);
    const auto localized = [&](const char* key, const char* english) {
        return QString::fromStdString(bed.localization->format({key, english}));
    };
    auto* control = bed.item("translationControl");
    EXPECT_EQ(accessibleText(control, QAccessible::Name), localized("translation.start", "Start translation"));
    EXPECT_EQ(accessibleText(control, QAccessible::Description), localized("status.idle", "Idle"));
    EXPECT_EQ(accessibleText(bed.item("settingsButton"), QAccessible::Name),
              localized("accessibility.openSettings", "Open settings"));
    auto* chip = test::itemsNamed(bed.mainWindow(), "statusChip").at(1);
    EXPECT_EQ(accessibleText(chip, QAccessible::Name), localized("statusChip.source", "Source"));
    EXPECT_EQ(accessibleText(chip, QAccessible::Description), localized("capture.systemAudio", "System audio"));

    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    bed.send(Event::inputVolumeChanged(0.7));
    bed.send(Event::outputTranscriptDelta("Good morning. "));
    check(bed.mainWindow(), "listening", 2);
    EXPECT_EQ(accessibleText(control, QAccessible::Name), localized("translation.stop", "Stop translation"));
    EXPECT_EQ(accessibleText(control, QAccessible::Description), localized("accessibility.detectedAudio", "Audio detected"));
    EXPECT_EQ(accessibleText(bed.item("signalMeter"), QAccessible::Description), localized("accessibility.level.loud", "Loud"));

    // The captions window, with the keys so that its controls show, and the transcript's choices.
    bed.window->model().showCaptions(true);
    WindowBed::settle();
    auto* overlay = captionOverlayWindow();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(activate(*overlay));
    WindowBed::settle();
    check(*overlay, "captions", 7);
    EXPECT_EQ(accessibleText(itemIn(*overlay, "captionModeButton"), QAccessible::Name),
              QString::fromStdString(bed.localization->format(
                  {"captions.modeSwitch", "Caption mode: %@", {bed.localization->format({"captions.overlayMode.translation", "Translation"})}})));
    EXPECT_EQ(accessibleText(itemIn(*overlay, "captionArea"), QAccessible::Name), "Good morning.");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(itemIn(*overlay, "captionResizeGrip"))->role(), QAccessible::Grip);
    bed.window->model().showCaptions(false);
    WindowBed::settle();
    QMetaObject::invokeMethod(bed.item("appRoot"), "openTranscriptSave");
    WindowBed::settle();
    ASSERT_TRUE(bed.item("transcriptChoicePicker")->isVisible());
    check(bed.mainWindow(), "transcript choices", 7);
    EXPECT_EQ(accessibleText(bed.item("transcriptFormatPicker"), QAccessible::Name),
              localized("transcript.save.format", "Format"));
    QTest::keyClick(&bed.mainWindow(), Qt::Key_Escape);
    WindowBed::settle();

    bed.item("appRoot")->setProperty("isShowingSettings", true);
    WindowBed::settle();
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    check(*sheet, "settings while translating", 6);
    bed.send(Event::fatalError("The translation service closed the connection."));
    check(bed.mainWindow(), "error", 2);
    check(*sheet, "settings after an error", 9);
    EXPECT_EQ(accessibleText(itemIn(*sheet, "languagePicker"), QAccessible::Name),
              localized("settings.targetLanguage", "Target language"));
    EXPECT_EQ(accessibleText(itemIn(*sheet, "originalAudioPicker"), QAccessible::Description),
              localized("original.leaveAlone", "Leave original"));
    if (language != "en-US") {
        EXPECT_NE(accessibleText(bed.item("settingsButton"), QAccessible::Name), "Open settings") << "not translated";
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibleWindowTest, testing::Values("en-US", "de"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param) == "de" ? std::string("German") : std::string("English");
                         });

// Status changes reach a screen reader once each; the level, however often it changes, never. The
// announcer's new name and its showing again are what Qt sends over AT-SPI while a screen reader
// listens (the offscreen platform has no bridge, so the test watches the changes themselves).
TEST(ScreenReaderTest, StatusChangesAreAnnouncedOnceEach) {
    WindowBed bed;
    auto* announcer = bed.item("statusAnnouncer");
    ASSERT_NE(announcer, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(announcer)->role(), QAccessible::AlertMessage);
    QObject* attached = nullptr;
    for (auto* child : announcer->children()) {
        if (child->inherits("QQuickAccessibleAttached")) attached = child;
    }
    ASSERT_NE(attached, nullptr);
    QSignalSpy changes(attached, SIGNAL(nameChanged()));
    QSignalSpy shown(announcer, SIGNAL(visibleChanged()));
    std::vector<QString> announced;
    const auto send = [&](Event event) {
        const auto before = changes.count();
        bed.send(std::move(event));
        if (changes.count() > before) announced.push_back(attached->property("name").toString());
        EXPECT_LE(changes.count(), before + 1) << "one change is read out once";
        EXPECT_EQ(shown.count(), 2 * changes.count()) << "hidden and shown again with each new text";
        EXPECT_TRUE(announcer->isVisible());
    };

    send(Event::statusChanged(Status::connecting));
    send(Event::statusChanged(Status::listening));
    for (const double level : {0.01, 0.2, 0.5, 0.9, 0.3, 0.0, 0.7}) send(Event::inputVolumeChanged(level));
    send(Event::outputAudioReceived(4800));
    send(Event::outputTranscriptDelta("Good morning. "));
    send(Event::fatalError("The translation service closed the connection."));
    EXPECT_EQ(announced, (std::vector<QString>{"Connecting", "Listening", "The translation service closed the connection."}));
}

}  // namespace
}  // namespace orvanelle
