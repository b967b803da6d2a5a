/*
 * Drives the main window and the settings sheet as a user and a running session would, and checks
 * what they show. A test builds a WindowBed, optionally without a credential, with a sign-in
 * object or in a given language, then acts through mouse clicks or by sending runtime events.
 * Results are read back from items found by object name, and from the view model, the stores and
 * the list of opened links. Steps within a test build on each other, so their order matters. Work
 * that finishes asynchronously is awaited with waitFor before its result is checked.
 */
#include "ui/views/AudioSignalMeter.h"
#include "ui/WindowBed.h"

#include "credentials/BrowserChatGPTSignIn.h"
#include "platform/LocalizedError.h"
#include "platform/Logger.h"
#include "support/ScriptedOperation.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <gtest/gtest.h>

namespace orvanelle {
namespace {

using test::WindowBed;
using Event = TranslationRuntimeEvent;
using Status = TranslationStatus;

// A null item yields a marker text, so a failed lookup shows up as a readable mismatch instead of
// a crash.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

void click(QQuickWindow& window, QQuickItem* item) {
    // A failed assertion leaves this helper but not the test that called it; the caller goes on
    // with its next line.
    ASSERT_NE(item, nullptr);
    // The press goes to a point in the window, not to the item itself: an item of 80 by 20 at
    // scene position (10, 30) is pressed at (50, 40). It must therefore be inside the window and
    // not covered by another item.
    const auto center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, center);
    WindowBed::settle();
}

// An address handed to the opener names a page the package installs: a file:// address of a page
// the build generated into the folder that `cmake --install` copies as it is, in `language`.
void expectInstalledPage(const std::string& address, const std::string& language, const std::string& page) {
    const std::string scheme = "file://";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. Cutting the seven characters of the scheme then leaves the absolute path with its
    // leading slash.
    ASSERT_EQ(address.rfind(scheme, 0), 0u) << address;
    const std::filesystem::path file = address.substr(scheme.size());
    // The comparison is textual, so the expected path is made absolute and freed of "." and ".."
    // parts first. Symbolic links are not resolved.
    const auto expected = std::filesystem::absolute(std::filesystem::path(ORVANELLE_PAGES_DIR) / language / (page + ".html"));
    EXPECT_EQ(file, expected.lexically_normal());
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    // The folder name alone would not prove the language, so the page's own lang attribute is
    // checked as well.
    std::ifstream stream(file);
    const std::string html{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    EXPECT_NE(html.find("<html lang=\"" + language + "\">"), std::string::npos) << file;
}

// The window opens the pages in its own language.
TEST(MainWindowTest, TheLinksOpenTheInstalledPagesInTheWindowsLanguage) {
    // Each language gets a fresh bed, so its list of opened links starts empty and must hold
    // exactly one entry after the click.
    for (const std::string language : {"de", "ja", "pt"}) {
        SCOPED_TRACE(language);
        WindowBed bed(false, nullptr, language);
        click(bed.mainWindow(), bed.item("privacyLink"));
        ASSERT_EQ(bed.openedLinks.size(), 1u);
        expectInstalledPage(bed.openedLinks.front(), language, "privacy");
    }
}

std::vector<double> barFractions(WindowBed& bed) {
    std::vector<double> fractions;
    // The order of the found items is taken as the bar index, which is how expectBars pairs them
    // with the meter.
    for (auto* bar : test::itemsNamed(bed.mainWindow(), "meterBar")) {
        fractions.push_back(bar->property("heightFraction").toDouble());
    }
    return fractions;
}

void expectBars(WindowBed& bed, double level, Status status) {
    // The expected heights come from a meter built here with the same level and status. This
    // checks that the window passes the right inputs and shows the results, not that the height
    // formula itself is right.
    const AudioSignalMeter meter(level, status);
    const auto fractions = barFractions(bed);
    // The counts must agree before the loop, which uses the index of a shown bar to ask the meter
    // for its height.
    ASSERT_EQ(fractions.size(), static_cast<std::size_t>(meter.barCount()));
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        EXPECT_NEAR(fractions[i], meter.barHeightFraction(static_cast<int>(i)), 1e-9) << "bar " << i;
    }
}

TEST(MainWindowTest, WithoutCredentialTheSetupPanelShowsAndAKeyCanBeSaved) {
    // False starts the bed without a stored credential, which is what brings up the setup panel
    // instead of the translation surface.
    WindowBed bed(false);
    auto& window = bed.mainWindow();
    EXPECT_EQ(window.width(), 360);
    EXPECT_EQ(window.height(), 640);
    EXPECT_EQ(window.minimumWidth(), 340);
    EXPECT_EQ(window.maximumWidth(), 390);
    EXPECT_EQ(window.minimumHeight(), 604);
    EXPECT_EQ(window.maximumHeight(), 694);
    EXPECT_TRUE(bed.item("credentialSetupPanel")->isVisible());
    EXPECT_FALSE(bed.item("translationSurface")->isVisible());
    EXPECT_EQ(textOf(bed.item("badgeTitle")), "Not signed in");
    EXPECT_EQ(textOf(bed.item("setupTitle")), "Start translating");
    EXPECT_EQ(textOf(bed.item("headerSubtitle")), "Translate to English");
    test::saveScreenshot(window, "01-no-credential");
    click(window, bed.item("privacyLink"));
    ASSERT_EQ(bed.openedLinks.size(), 1u);
    expectInstalledPage(bed.openedLinks.front(), "en", "privacy");

    // The field is masked; paste fills it from the clipboard.
    auto* field = bed.item("apiKeyField");
    EXPECT_EQ(field->property("echoMode").toInt(), 2);  // TextInput.Password
    QGuiApplication::clipboard()->setText(QStringLiteral("sk-short"));
    click(window, bed.item("pasteButton"));
    EXPECT_EQ(textOf(field), "sk-short");

    // A refused key is explained in place and stays in the field.
    click(window, bed.item("saveCredentialButton"));
    // The refusal arrives asynchronously, so the test waits for the error to appear before reading
    // the text and the field.
    ASSERT_TRUE(test::waitFor([&] { return bed.item("credentialError")->isVisible(); }));
    EXPECT_EQ(textOf(bed.item("credentialError")), "Enter a valid OpenAI credential.");
    EXPECT_EQ(textOf(field), "sk-short");
    EXPECT_FALSE(bed.viewModel->hasCredential());
    test::saveScreenshot(window, "02-invalid-key");

    // While the save is under way the badge reads "Signing in".
    bed.credentials->saveGate.hold();
    // The gate is already held at this point, otherwise the save could finish before the
    // intermediate state is seen. The blanks and the newline around the key must not get it
    // refused.
    field->setProperty("text", QStringLiteral("  sk-live-0123456789abcdefghij\n"));
    click(window, bed.item("saveCredentialButton"));
    EXPECT_EQ(textOf(bed.item("badgeTitle")), "Signing in");
    // A new attempt removes the message of the previous one at once, before its own outcome is
    // known.
    EXPECT_FALSE(bed.item("credentialError")->isVisible());
    test::saveScreenshot(window, "03-saving");
    // Opening the gate lets the pending save complete; the panels switch once the view model has
    // the credential.
    bed.credentials->saveGate.releaseAll();
    ASSERT_TRUE(test::waitFor([&] { return bed.viewModel->hasCredential(); }));
    WindowBed::settle();
    EXPECT_EQ(textOf(bed.item("badgeTitle")), "Signed in");
    EXPECT_TRUE(bed.item("translationSurface")->isVisible());
    EXPECT_FALSE(bed.item("credentialSetupPanel")->isVisible());
    // The secret store is read directly, so the test shows that the key was written and not merely
    // held by the view model. The comment on the entry records which kind of credential it is.
    const auto stored = bed.secretItems->item(WindowBed::service, "default");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->comment, "api_key");
}

// A sign-in that reaches the browser and waits there until it is cancelled.
class WaitingSignIn final : public ChatGPTSignIn {
public:
    // The gate is held from construction on, so a sign-in suspends at its co_await however soon it
    // is started.
    WaitingSignIn() { browser.hold(); }
    [[nodiscard]] std::optional<platform::LocalizedText> unavailableReason() const override { return std::nullopt; }
    // Reports both steps, then suspends until cancellation opens the gate, and ends by throwing.
    // It never returns a credential, so the window can leave this state only through the error
    // path.
    boost::asio::awaitable<OpenAICredential> signIn(ProgressHandler progress,
                                                    platform::CancellationToken cancellation) override {
        const std::string address = "https://auth.example.test/oauth/authorize?client_id=app&state=abc";
        progress({Step::openingBrowser, address});
        progress({Step::waitingForBrowser, address});
        // Registered before the wait and kept in a local, so the registration lives in the
        // coroutine while it is suspended. The callback captures this object, which must outlive
        // the operation.
        const auto registration = cancellation.onCancel([this] { browser.releaseAll(); });
        co_await browser.call();
        throw platform::LocalizedError({"error.chatGPTSignInCancelled", "ChatGPT sign-in was cancelled."});
    }
    // The bool is just something for the operation to return; signIn discards it.
    test::ScriptedOperation<bool> browser{[] { return true; }};
};

TEST(MainWindowTest, SigningInWithChatGPTShowsProgressTheAddressAndCancels) {
    // The test keeps its own reference, declared before the bed, so the sign-in object is still
    // alive while the bed is torn down.
    auto signIn = std::make_shared<WaitingSignIn>();
    WindowBed bed(false, signIn);
    auto& window = bed.mainWindow();
    EXPECT_TRUE(bed.item("signInButton")->isVisible());
    EXPECT_FALSE(bed.item("cancelSignInButton")->isVisible());
    EXPECT_EQ(textOf(bed.item("signInButton")), "Sign in with ChatGPT");

    click(window, bed.item("signInButton"));
    // The address becomes visible once a progress report has reached the window, so this wait also
    // guards the checks that follow.
    ASSERT_TRUE(test::waitFor([&] { return bed.item("signInAddress")->isVisible(); }));
    EXPECT_EQ(textOf(bed.item("badgeTitle")), "Signing in");
    EXPECT_EQ(textOf(bed.item("signInStatus")), "Finish signing in with ChatGPT in your browser.");
    EXPECT_EQ(textOf(bed.item("signInAddress")), "https://auth.example.test/oauth/authorize?client_id=app&state=abc");
    EXPECT_FALSE(bed.item("signInButton")->isVisible());
    EXPECT_TRUE(bed.item("cancelSignInButton")->isVisible());
    // While the browser sign-in runs, an API key cannot be saved, which keeps two ways of signing
    // in from overlapping.
    EXPECT_FALSE(bed.item("saveCredentialButton")->property("enabled").toBool());
    test::saveScreenshot(window, "04-signing-in-with-chatgpt");

    // The press cancels the token, the callback opens the gate, and the coroutine resumes and
    // throws. The text of that error is what the window then shows.
    click(window, bed.item("cancelSignInButton"));
    ASSERT_TRUE(test::waitFor([&] { return bed.item("credentialError")->isVisible(); }));
    EXPECT_EQ(textOf(bed.item("credentialError")), "ChatGPT sign-in was cancelled.");
    EXPECT_FALSE(bed.item("signInAddress")->isVisible());
    EXPECT_FALSE(bed.item("signInStatus")->isVisible());
    EXPECT_TRUE(bed.item("signInButton")->isVisible());
    EXPECT_EQ(textOf(bed.item("badgeTitle")), "Not signed in");
    EXPECT_FALSE(bed.viewModel->hasCredential());
}

// The sign-in as the binary makes it from its configuration. Off, the control cannot be pressed
// and one line under it says how to turn it on; the API-key field above works either way.
TEST(MainWindowTest, ChatGPTSignInIsOffWithoutAClientIdentifierAndSaysHowToTurnItOn) {
    // One way of configuring the sign-in and what the window should make of it. The explanation
    // doubles as the expected state: a text means the button is off, an empty one means it is on.
    struct Case {
        const char* name;
        std::optional<std::string> clientID;
        // When false, the bed receives a null sign-in and clientID is not used.
        bool built;
        std::string explanation;  // empty when sign-in is on
    };
    // An identifier made of blanks counts as missing and gets the same advice as none. Without a
    // sign-in object that advice would not help, so the text points to the API key instead.
    const std::vector<Case> cases{
        {"no-client-identifier", std::nullopt, true,
         "To turn on ChatGPT sign-in, run orvanelle settings --oauth-client-id ID (or set ORVANELLE_OAUTH_CLIENT_ID) "
         "and start Orvanelle again."},
        {"blank-client-identifier", "  ", true,
         "To turn on ChatGPT sign-in, run orvanelle settings --oauth-client-id ID (or set ORVANELLE_OAUTH_CLIENT_ID) "
         "and start Orvanelle again."},
        {"no-sign-in", std::nullopt, false, "ChatGPT sign-in is not available in this build. Enter an OpenAI API key instead."},
        {"client-identifier", "app_0123456789abcdef", true, ""},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        std::shared_ptr<ChatGPTSignIn> signIn;
        if (example.built) {
            platform::AppConfiguration app;
            app.oauthClientID = example.clientID;
            // Empty collaborators are enough here, because the test never starts a sign-in that is
            // configured.
            signIn = std::make_shared<BrowserChatGPTSignIn>(
                BrowserChatGPTSignIn::Collaborators{}, BrowserChatGPTSignIn::Configuration::production(app),
                platform::Logger(platform::LogSink::memory(), "test", "oauth"));
        }
        WindowBed bed(false, signIn);
        auto* button = bed.item("signInButton");
        auto* explanation = bed.item("signInUnavailable");
        ASSERT_NE(explanation, nullptr);
        const bool off = !example.explanation.empty();
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->isEnabled(), !off);
        EXPECT_EQ(explanation->isVisible(), off);
        if (off) {
            EXPECT_EQ(textOf(explanation), QString::fromStdString(example.explanation));
        }
        // The API key comes first and stays usable.
        auto* field = bed.item("apiKeyField");
        // Both corners are mapped to the scene because y() is relative to an item's own parent. A
        // smaller scene y means higher up in the window.
        EXPECT_LT(field->mapToScene({0, 0}).y(), button->mapToScene({0, 0}).y());
        EXPECT_TRUE(field->isEnabled());
        test::saveScreenshot(bed.mainWindow(), std::string("03-sign-in-") + example.name);
        // With sign-in on, a press would start the real flow, so that case ends here.
        if (!off) continue;
        // A press on the control that is off starts nothing.
        click(bed.mainWindow(), button);
        // The view model is checked too, since a sign-in that had started might not be visible
        // yet.
        EXPECT_FALSE(bed.viewModel->isSigningInWithChatGPT());
        EXPECT_FALSE(bed.item("credentialError")->isVisible());
        EXPECT_EQ(textOf(bed.item("badgeTitle")), "Not signed in");
    }
}

TEST(MainWindowTest, ReadyShowsTheFourChipsAndTheIdleMeter) {
    // The default bed has a stored credential, so the window opens on the translation surface.
    WindowBed bed;
    EXPECT_EQ(textOf(bed.item("badgeTitle")), "Signed in");
    EXPECT_TRUE(bed.item("statusChips")->isVisible());
    EXPECT_FALSE(bed.item("transcriptArea")->isVisible());
    const auto chips = test::itemsNamed(bed.mainWindow(), "chipTitle");
    // The count is fixed before indexing. Titles and values are collected separately, and index i
    // in both lists belongs to the same chip.
    ASSERT_EQ(chips.size(), 4u);
    EXPECT_EQ(textOf(chips[0]), "OPENAI");
    EXPECT_EQ(textOf(chips[1]), "SOURCE");
    EXPECT_EQ(textOf(chips[2]), "ORIGINAL");
    EXPECT_EQ(textOf(chips[3]), "SESSION");
    const auto values = test::itemsNamed(bed.mainWindow(), "chipValue");
    EXPECT_EQ(textOf(values[0]), "OpenAI API key");
    EXPECT_EQ(textOf(values[1]), "System audio");
    EXPECT_EQ(textOf(values[2]), "Leave original");
    EXPECT_EQ(textOf(values[3]), "Ready");
    EXPECT_TRUE(bed.item("meterHeader")->isVisible());
    EXPECT_EQ(textOf(bed.item("signalText")), "Idle");
    // With no level and no session the bars must show the meter's own idle shape, which need not
    // be flat.
    expectBars(bed, 0, Status::ready);
    EXPECT_EQ(textOf(bed.item("statusTitle")), "Ready to start");
    EXPECT_EQ(textOf(bed.item("guidanceMessage")), "Click Start, then wait for Listening.");
    EXPECT_EQ(textOf(bed.item("controlTitle")), "Start translation");
    test::saveScreenshot(bed.mainWindow(), "04-ready");
}

TEST(MainWindowTest, ConnectingSwitchesToStripAndTranscriptsBeforeAnyText) {
    WindowBed bed;
    // This one status change swaps the chips for the strip and the transcripts; no text has
    // arrived yet, so the placeholder stands in for it.
    bed.send(Event::statusChanged(Status::connecting));
    EXPECT_FALSE(bed.item("statusChips")->isVisible());
    EXPECT_TRUE(bed.item("transcriptArea")->isVisible());
    EXPECT_FALSE(bed.item("meterHeader")->isVisible());
    expectBars(bed, 0, Status::connecting);
    // expectBars takes its count from the meter, so a change there would pass unnoticed; the
    // literal number pins it.
    EXPECT_EQ(barFractions(bed).size(), 21u);
    EXPECT_EQ(textOf(bed.item("controlTitle")), "Stop");
    EXPECT_EQ(textOf(bed.item("transcriptDetail")), "Auto-scrolling");
    const auto strip = test::itemsNamed(bed.mainWindow(), "stripValue");
    ASSERT_EQ(strip.size(), 3u);
    EXPECT_EQ(textOf(strip[0]), "Preparing");
    EXPECT_EQ(textOf(strip[1]), "Connecting");
    EXPECT_EQ(textOf(bed.item("transcriptPlaceholder")), "Waiting for translated speech.");
    EXPECT_EQ(bed.item("footerDot")->property("color").value<QColor>(), ui::qColor(OrvanelleColor::cream));
    test::saveScreenshot(bed.mainWindow(), "05-connecting");
}

TEST(MainWindowTest, TheMeterFollowsTheLevelWhileListening) {
    WindowBed bed;
    // The session is taken through connecting first, the order in which a real start reports its
    // states.
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));

    // Just below the threshold for a signal. Together with 0.08 further down this pins the limit:
    // 0.079 is still silence and 0.08 already counts as live.
    bed.send(Event::inputVolumeChanged(0.079));
    EXPECT_EQ(bed.window->model().meter()->signalText(), "No signal yet");
    expectBars(bed, 0.079, Status::listening);
    const auto bars = test::itemsNamed(bed.mainWindow(), "meterBar");
    // Without a signal the bars share one dimmed opacity, whatever their height.
    for (auto* bar : bars) EXPECT_DOUBLE_EQ(bar->opacity(), 0.18);
    test::saveScreenshot(bed.mainWindow(), "06-listening-no-signal");

    bed.send(Event::inputVolumeChanged(0.08));
    EXPECT_EQ(bed.window->model().meter()->signalText(), "Live signal");
    expectBars(bed, 0.08, Status::listening);
    // The same bars grow: made anew they would jump instead of animating.
    EXPECT_EQ(test::itemsNamed(bed.mainWindow(), "meterBar"), bars);

    // A level above the range is clamped: 1.7 must give the same bars as 1.0 and a level line
    // filled to exactly 1.0, not beyond.
    bed.send(Event::inputVolumeChanged(1.7));
    expectBars(bed, 1.0, Status::listening);
    EXPECT_DOUBLE_EQ(bed.item("levelFill")->property("fraction").toDouble(), 1.0);
    test::saveScreenshot(bed.mainWindow(), "07-listening-loud");
}

TEST(MainWindowTest, TranscriptsKeepTheNewestLineInView) {
    WindowBed bed;
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    bed.send(Event::inputVolumeChanged(0.4));
    bed.send(Event::outputAudioReceived(4800));
    std::string lines;
    for (int i = 1; i <= 30; ++i) {
        // The pieces are appended to one running text, so the trailing blank separates the
        // sentences and is still there at the end of the last one.
        bed.send(Event::outputTranscriptDelta("Line " + std::to_string(i) + " of the translated speech. "));
    }
    bed.send(Event::inputTranscriptDelta("Zeile eins der Rede. "));
    auto* translated = bed.item("translatedTranscript");
    std::vector<QQuickItem*> scrolls;
    // Both transcripts contain items with these names, so the search starts at the translated one
    // and not at the window.
    test::collectItems(translated, "transcriptScroll", scrolls);
    ASSERT_EQ(scrolls.size(), 1u);
    auto* scroll = scrolls.front();
    // The furthest the content can be scrolled: a text 600 high in a view of 200 has its end in
    // view at 400.
    const double bottom = scroll->property("contentHeight").toDouble() - scroll->height();
    // If the text did not overflow, the position check below would pass without any scrolling, so
    // an overflow is required first.
    ASSERT_GT(bottom, 0);
    EXPECT_NEAR(scroll->property("contentY").toDouble(), bottom, 1.0);
    std::vector<QQuickItem*> texts;
    test::collectItems(translated, "transcriptText", texts);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(textOf(texts.front()).endsWith("Line 30 of the translated speech. "));
    // The text can be selected for copying but not edited.
    EXPECT_TRUE(texts.front()->property("selectByMouse").toBool());
    EXPECT_TRUE(texts.front()->property("readOnly").toBool());
    // The original window is still short: nothing to scroll.
    std::vector<QQuickItem*> originalScrolls;
    // This side received a single sentence. Its scroll position must stay at the top, unaffected
    // by the long text beside it.
    test::collectItems(bed.item("originalTranscript"), "transcriptScroll", originalScrolls);
    EXPECT_EQ(originalScrolls.front()->property("contentY").toDouble(), 0.0);
    const auto strip = test::itemsNamed(bed.mainWindow(), "stripValue");
    EXPECT_EQ(textOf(strip[1]), "Live");
    EXPECT_EQ(textOf(bed.item("guidanceMessage")), "Translation is live.");
    test::saveScreenshot(bed.mainWindow(), "08-live-transcripts");
}

TEST(MainWindowTest, SessionChipKeepsTheCheckMarkAfterAFailure) {
    WindowBed bed;
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    // Output audio marks the session as having translated, while the lack of text lets the chips
    // come back after the failure. The test needs both.
    bed.send(Event::outputAudioReceived(4800));  // speech but no transcript
    bed.send(Event::fatalError("The translation service closed the connection."));
    EXPECT_EQ(bed.viewModel->status(), Status::error);
    ASSERT_TRUE(bed.item("statusChips")->isVisible());
    const auto icons = test::itemsNamed(bed.mainWindow(), "chipIcon");
    ASSERT_EQ(icons.size(), 4u);
    // Index 3 is the session chip. The icon keeps the mark of success while the value beside it
    // reads "Error".
    EXPECT_EQ(icons[3]->property("name").toString(), "checkmark.circle.fill");
    const auto values = test::itemsNamed(bed.mainWindow(), "chipValue");
    EXPECT_EQ(textOf(values[3]), "Error");
    EXPECT_TRUE(bed.item("errorMessage")->isVisible());
    EXPECT_EQ(textOf(bed.item("errorMessage")), "The translation service closed the connection.");
    EXPECT_EQ(textOf(bed.item("signalText")), "Error");
    test::saveScreenshot(bed.mainWindow(), "09-error-after-translation");
}

// Every Text item of our views below `item`, however deep. The labels inside Qt's own controls
// (button labels, a field's placeholder) show only the words of our tables and are left out.
void collectTextItems(QQuickItem* item, std::vector<QQuickItem*>& found) {
    // Returning here drops the label together with its children. Visibility is not tested, so
    // texts that are hidden at the moment are collected as well.
    if (item->inherits("QQuickIconLabel")) return;
    // The placeholder class derives from the plain text class, so it has to be excluded by name.
    if (item->inherits("QQuickText") && !item->inherits("QQuickPlaceholderText")) found.push_back(item);
    for (auto* child : item->childItems()) collectTextItems(child, found);
}

// A message or name from outside may hold markup; shown as rich text, an <img> in it would make
// the window fetch a remote address.
TEST(MainWindowTest, TextFromOutsideIsShownLiterallyNeverAsMarkup) {
    WindowBed bed;
    const std::string hostile = "<b>x</b> <img src=\"http://127.0.0.1:9/tracker.png\">";
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::fatalError(hostile));
    auto* message = bed.item("errorMessage");
    ASSERT_NE(message, nullptr);
    // The text must arrive unchanged, with its tags neither stripped nor escaped; what keeps it
    // harmless is the format checked next.
    EXPECT_EQ(textOf(message).toStdString(), hostile);
    constexpr int plainText = 0;  // Text.PlainText
    // Text items detect markup by default, so a view that leaves the format unset would fail here.
    EXPECT_EQ(message->property("textFormat").toInt(), plainText);

    std::vector<QQuickItem*> texts;
    collectTextItems(bed.mainWindow().contentItem(), texts);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(texts.empty());
    for (auto* text : texts) {
        // The failure message gives the object name, the parent's class and the text, since many
        // items have no name to find them by.
        EXPECT_EQ(text->property("textFormat").toInt(), plainText)
            << text->objectName().toStdString() << " in " << (text->parentItem() ? text->parentItem()->metaObject()->className() : "")
            << ": " << textOf(text).toStdString();
    }
}

TEST(MainWindowTest, TheControlTogglesTheSession) {
    WindowBed bed;  // no runtime in this bed: a start reports that
    click(bed.mainWindow(), bed.item("translationControl"));
    // The failed start is reported asynchronously; settling afterwards lets the view catch up with
    // the view model.
    ASSERT_TRUE(test::waitFor([&] { return bed.viewModel->status() == Status::error; }));
    WindowBed::settle();
    EXPECT_EQ(textOf(bed.item("errorMessage")), "Translation runtime is unavailable in this build.");
}

// The settings sheet.

QQuickWindow* settingsSheet() { return test::shownWindow("settingsSheet"); }

// Tall enough that every panel is in view, so clicks reach the lower ones.
void showWholeSheet(QQuickWindow& sheet) {
    // The width is left as it is, because the sheet limits it to between 640 and 760.
    sheet.resize(sheet.width(), 1500);
    WindowBed::settle();
}

// Searches anew on each call, so the result reflects the sheet as it is now. Null means either
// that no sheet is open or that it has no such item; with several matches the first is returned.
QQuickItem* sheetItem(const QString& name) {
    auto* sheet = settingsSheet();
    if (!sheet) return nullptr;
    auto found = test::itemsNamed(*sheet, name);
    return found.empty() ? nullptr : found.front();
}

TEST(SettingsSheetTest, OpensAsAWindowAndReturnTriggersDone) {
    WindowBed bed;
    // Set before the sheet opens, since the pickers are filled at that moment.
    bed.catalog->apps = {{"org.videolan.vlc", "VLC"}};
    bed.catalog->devices = {{"alsa_output.usb", "USB Headphones"}};
    click(bed.mainWindow(), bed.item("settingsButton"));
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width(), 700);
    EXPECT_GE(sheet->height(), 650);
    EXPECT_EQ(sheet->minimumWidth(), 640);
    EXPECT_EQ(sheet->maximumWidth(), 760);
    EXPECT_EQ(sheet->modality(), Qt::WindowModal);
    // Opening refreshed the lists.
    EXPECT_EQ(sheetItem("sourcePicker")->property("count").toInt(), 3);
    // With one device in the catalog, a count of 2 means the picker adds one entry of its own. The
    // source picker likewise adds two to the single app.
    EXPECT_EQ(sheetItem("outputPicker")->property("count").toInt(), 2);
    EXPECT_EQ(sheetItem("languagePicker")->property("count").toInt(), 13);
    EXPECT_EQ(sheetItem("languagePicker")->property("displayText").toString(), "English");
    EXPECT_TRUE(sheetItem("languagePicker")->isEnabled());
    EXPECT_FALSE(sheetItem("languageLockMessage")->isVisible());
    EXPECT_FALSE(sheetItem("sheetStopButton")->isVisible());
    EXPECT_EQ(textOf(sheetItem("credentialTitle")), "OpenAI API key");
    EXPECT_TRUE(sheetItem("clearCredentialButton")->isVisible());

    test::saveScreenshot(*sheet, "10-settings-ready");
    showWholeSheet(*sheet);
    click(*sheet, sheetItem("supportedLanguagesLink"));
    click(*sheet, sheetItem("sheetPrivacyLink"));
    // The links are recorded in the order of the clicks, so index 0 is the languages page and
    // index 1 the privacy page.
    ASSERT_EQ(bed.openedLinks.size(), 2u);
    expectInstalledPage(bed.openedLinks[0], "en", "languages");
    expectInstalledPage(bed.openedLinks[1], "en", "privacy");
    EXPECT_EQ(textOf(sheetItem("versionLine")), QStringLiteral("Orvanelle ") + QStringLiteral(ORVANELLE_VERSION));
    test::saveScreenshot(*sheet, "11-settings-ready-whole");

    sheet->requestActivate();
    // Key focus and shortcuts depend on the active window, so the key is sent only after
    // activation has been confirmed.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Return);
    WindowBed::settle();
    EXPECT_EQ(settingsSheet(), nullptr);
    // This property holds the open state. It must be cleared along with the window, or the main
    // window would still regard the sheet as shown.
    EXPECT_FALSE(bed.item("appRoot")->property("isShowingSettings").toBool());
}

TEST(SettingsSheetTest, ASessionLocksLanguageSourceOutputAndRefresh) {
    WindowBed bed;
    bed.send(Event::statusChanged(Status::connecting));
    bed.send(Event::statusChanged(Status::listening));
    click(bed.mainWindow(), bed.item("settingsButton"));
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    // These choices are fixed for a running session, so their controls are disabled as a group.
    for (const auto* name : {"languagePicker", "sourcePicker", "outputPicker", "refreshButton"}) {
        EXPECT_FALSE(sheetItem(name)->isEnabled()) << name;
    }
    // How the original audio is treated can still be changed during a session.
    EXPECT_TRUE(sheetItem("originalAudioPicker")->isEnabled());
    EXPECT_TRUE(sheetItem("languageLockMessage")->isVisible());
    EXPECT_TRUE(sheetItem("sourceLockMessage")->isVisible());
    std::vector<QString> lockTexts;
    for (const auto* name : {"languageLockMessage", "sourceLockMessage"}) {
        std::vector<QQuickItem*> texts;
        // Both messages use the same name for their inner text, so each is searched from its own
        // root.
        test::collectItems(sheetItem(name), "inlineMessageText", texts);
        lockTexts.push_back(textOf(texts.front()));
    }
    EXPECT_EQ(lockTexts[0], "Stop translation to change the target language.");
    EXPECT_EQ(lockTexts[1], "Stop translation to change the source.");
    EXPECT_TRUE(sheetItem("sheetStopButton")->isVisible());
    EXPECT_EQ(textOf(test::itemsNamed(*sheet, "pillLabel").front()), "Translating");

    // Lower and mute explain themselves; leave hides the explanation. The mode reaches the settings.
    EXPECT_FALSE(sheetItem("muteExplanation")->isVisible());
    const auto modes = test::itemsNamed(*sheet, "originalAudioMode");
    // The order is leave, lower, mute, and the clicks below rely on it.
    ASSERT_EQ(modes.size(), 3u);
    click(*sheet, modes[1]);
    // The choice is stored on the click itself, without waiting for the sheet to be closed.
    EXPECT_EQ(bed.settingsStore->stored.originalAudioMode, OriginalAudioMode::lower);
    EXPECT_TRUE(sheetItem("muteExplanation")->isVisible());
    test::saveScreenshot(*sheet, "12-settings-translating-lower");
    click(*sheet, modes[2]);
    EXPECT_TRUE(sheetItem("muteExplanation")->isVisible());
    click(*sheet, modes[0]);
    EXPECT_FALSE(sheetItem("muteExplanation")->isVisible());

    // A session that ends while the sheet is open unlocks it at once, and the pickers keep
    // their choices through the change.
    bed.send(Event::statusChanged(Status::ready));
    // No click or reopening comes between the status change and this check, so the open sheet must
    // follow the session by itself.
    EXPECT_TRUE(sheetItem("languagePicker")->isEnabled());
    EXPECT_EQ(sheetItem("languagePicker")->property("displayText").toString(), "English");
    EXPECT_EQ(sheetItem("sourcePicker")->property("displayText").toString(), "System audio");
    EXPECT_FALSE(sheetItem("sourceLockMessage")->isVisible());
    click(*sheet, sheetItem("doneButton"));
    EXPECT_EQ(settingsSheet(), nullptr);
}

TEST(SettingsSheetTest, ClearingTheCredentialReturnsToTheSetupPanel) {
    WindowBed bed;
    click(bed.mainWindow(), bed.item("settingsButton"));
    auto* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet is enlarged first because the button sits in a lower panel, where a click would
    // otherwise miss it.
    showWholeSheet(*sheet);
    click(*sheet, sheetItem("clearCredentialButton"));
    ASSERT_TRUE(test::waitFor([&] { return !bed.viewModel->hasCredential(); }));
    WindowBed::settle();
    // The sheet stays open after clearing and updates in place: title and icon change and the
    // button that was pressed disappears.
    EXPECT_EQ(textOf(sheetItem("credentialTitle")), "Not signed in");
    EXPECT_EQ(sheetItem("credentialIcon")->property("name").toString(), "exclamationmark.circle.fill");
    EXPECT_FALSE(sheetItem("clearCredentialButton")->isVisible());
    test::saveScreenshot(*sheet, "13-settings-no-credential");
    // The entry must be gone from the secret store too; otherwise the credential could come back
    // at the next start.
    EXPECT_FALSE(bed.secretItems->item(WindowBed::service, "default"));
    // Closed through the window itself rather than the Done button, after which the main window
    // must show the setup panel.
    sheet->close();
    WindowBed::settle();
    EXPECT_TRUE(bed.item("credentialSetupPanel")->isVisible());
}

}  // namespace
}  // namespace orvanelle
