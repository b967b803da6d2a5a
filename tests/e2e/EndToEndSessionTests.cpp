// The user's whole job with the real binary: speech played by an application on the sound server
// is captured, reaches the fake provider service as 24 kHz PCM16, comes back as transcripts and
// translated speech, and the speech is heard on the chosen output.
#include "e2e/EndToEndTest.h"
#include "platform/network/NetworkTestSupport.h"
#include "platform/Base64.h"
#include "support/fake_auth/FakeAuthEndpoints.h"
#include "support/fake_auth/FakeAuthorizationServer.h"
#include "support/fake_auth/FakeBrowser.h"

#include <boost/asio/ip/tcp.hpp>

#include <TestResources.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace orvanelle::test {
namespace {

using namespace std::chrono_literals;

std::string delta(const std::string& type, const std::string& text) {
    return boost::json::serialize(boost::json::object{{"type", type}, {"delta", text}});
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end + 1;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

// What the realtime service does with a sentence: the source transcript word by word, then the
// translation's transcript and speech in 100 ms pieces, a little faster than they are spoken, as a
// service that is ahead of playback sends them.
void streamTranslation(FakeService& service, const std::string& heard, const std::string& translated,
                       const std::vector<std::int16_t>& speech) {
    for (const auto& word : words(heard)) service.sendText(delta("session.input_transcript.delta", word));
    const auto translatedWords = words(translated);
    constexpr std::size_t piece = 2400;
    const std::size_t pieces = (speech.size() + piece - 1) / piece;
    for (std::size_t index = 0; index < pieces; ++index) {
        if (index < translatedWords.size()) {
            service.sendText(delta("session.output_transcript.delta", translatedWords[index]));
        }
        const auto begin = index * piece;
        const auto end = std::min(speech.size(), begin + piece);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = begin; i < end; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(speech[i] & 0xff));
            bytes.push_back(static_cast<std::uint8_t>((speech[i] >> 8) & 0xff));
        }
        service.sendText(delta("session.output_audio.delta", platform::base64Encode(bytes)));
        std::this_thread::sleep_for(60ms);
    }
    for (std::size_t index = pieces; index < translatedWords.size(); ++index) {
        service.sendText(delta("session.output_transcript.delta", translatedWords[index]));
    }
}

std::string joinedDeltas(const RunningProgram& program, const std::string& event) {
    std::string text;
    for (const auto& line : jsonEvents(program.outputLines())) {
        if (line.at("event").as_string() == event) text += std::string(line.at("delta").as_string());
    }
    return text;
}

struct FileCue {
    double start;
    double end;
    std::string text;
};

// Reads a subtitle file back with Debian's Python readers (srt, webvtt), not with our code.
std::vector<FileCue> readSubtitles(const std::filesystem::path& file) {
    RunningProgram reader({std::string(ORVANELLE_TEST_SUPPORT_DIR) + "/read-subtitles", file.extension().string().substr(1), file.string()},
                          {});
    EXPECT_EQ(reader.wait(std::chrono::seconds(30)), 0) << reader.transcript();
    std::vector<FileCue> cues;
    const auto lines = reader.outputLines();
    if (lines.empty()) return cues;
    const auto parsed = boost::json::parse(lines.front());
    for (const auto& value : parsed.as_array()) {
        const auto& cue = value.as_object();
        cues.push_back({static_cast<double>(cue.at("start").to_number<std::int64_t>()) / 1000.0,
                        static_cast<double>(cue.at("end").to_number<std::int64_t>()) / 1000.0, std::string(cue.at("text").as_string())});
    }
    return cues;
}

std::string withoutSpaces(const std::string& text) {
    std::string result;
    for (const char c : text) {
        if (c != ' ' && c != '\n') result += c;
    }
    return result;
}

// The cues of a file: their texts make up the transcript, their times run forward within the run.
void expectCuesOfTranscript(const std::vector<FileCue>& cues, const std::string& transcript, double sessionSeconds) {
    ASSERT_FALSE(cues.empty());
    std::string joined;
    double previousEnd = 0.0;
    for (const auto& cue : cues) {
        joined += withoutSpaces(cue.text);
        EXPECT_LE(previousEnd, cue.start + 0.0005) << cue.text;
        EXPECT_LE(cue.start, cue.end) << cue.text;
        EXPECT_LE(cue.end, sessionSeconds) << cue.text;
        previousEnd = cue.end;
    }
    EXPECT_EQ(joined, withoutSpaces(transcript));
}

constexpr const char* heardText = "The quick brown fox jumps over the lazy dog. Every word of this sentence should arrive.";
constexpr const char* translatedText = "Der schnelle braune Fuchs springt über den faulen Hund.";

TEST_F(EndToEndTest, TranslatesWhatAnAppSaysAndPlaysTheTranslationOnTheChosenOutput) {
    const auto talk = speechFile(directory, "talk", heardText, "en-us");
    const auto talkSeconds = static_cast<double>(speechSamples24k(talk).size()) / 24000.0;
    const auto translation = speechSamples24k(speechFile(directory, "translation", translatedText, "de"));
    const auto modulesBefore = soundServerModules();

    SourceRecorder headphones(directory, "headphones.monitor");
    const auto translationFile = directory / "translation.srt";
    const auto sourceFile = directory / "source.vtt";
    const auto started = std::chrono::steady_clock::now();
    auto session = startHeadless({"--target", "de", "--source", "system", "--output", "headphones", "--transcript",
                                  translationFile.string(), "--source-transcript", sourceFile.string()});
    ASSERT_TRUE(waitForStatus(*session, "Listening")) << session->transcript();

    // The app speaks on the speakers; the service hears it.
    const auto framesBeforeTalk = service->frames().size();
    {
        FakeApp talker(talk, "Talker", "org.example.talker", "speakers");
        EXPECT_EQ(talker.wait(), 0);
    }
    std::this_thread::sleep_for(500ms);
    const auto heard = receivedAudio(*service, framesBeforeTalk);
    EXPECT_GE(static_cast<double>(heard.samples.size()), 0.9 * talkSeconds * 24000) << "24 kHz PCM16 of the talk's length";
    EXPECT_GT(rms(heard.samples), 0.02) << "speech energy";
    const auto [heardMatch, heardOffset] = bestEnvelopeMatch(envelope(heard.samples), envelope(speechSamples24k(talk)));
    EXPECT_GT(heardMatch, 0.8) << "the service heard the talk itself";

    // The translation comes back while the app is silent: none of it may be captured and sent.
    const auto framesBeforeTranslation = service->frames().size();
    streamTranslation(*service, heardText, translatedText, translation);
    std::this_thread::sleep_for(1500ms);
    const auto duringTranslation = receivedAudio(*service, framesBeforeTranslation);
    EXPECT_GT(duringTranslation.appends, 0u);
    EXPECT_LT(rms(duringTranslation.samples), 0.003) << "the translated speech went back to the service";

    stopWithCtrlC(*session);
    EXPECT_EQ(joinedDeltas(*session, "inputTranscript"), heardText);
    EXPECT_EQ(joinedDeltas(*session, "outputTranscript"), translatedText);
    const auto counters = jsonEvents(session->outputLines());
    std::int64_t translatedChunks = 0;
    for (const auto& line : counters) {
        // The counters start again from zero when the session stops.
        if (line.at("event").as_string() == "counters") {
            translatedChunks = std::max(translatedChunks, line.at("translatedAudioChunks").as_int64());
        }
    }
    EXPECT_EQ(translatedChunks, static_cast<std::int64_t>((translation.size() + 2399) / 2400));

    // The cues, as printed and as written, make up the transcripts; the usage counts what the
    // service heard and sent.
    const double sessionSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    expectCuesOfTranscript(readSubtitles(sourceFile), heardText, sessionSeconds);
    expectCuesOfTranscript(readSubtitles(translationFile), translatedText, sessionSeconds);
    std::vector<FileCue> printedCues;
    std::optional<boost::json::object> usage;
    for (const auto& line : counters) {
        if (line.at("event").as_string() == "usage") usage = line;
        if (line.at("event").as_string() == "cue" && line.at("track").as_string() == "translation") {
            printedCues.push_back({line.at("start").to_number<double>(), line.at("end").to_number<double>(),
                                   std::string(line.at("text").as_string())});
        }
    }
    const auto written = readSubtitles(translationFile);
    ASSERT_EQ(printedCues.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(printedCues[i].text, written[i].text);
        EXPECT_NEAR(printedCues[i].start, written[i].start, 0.0011);
    }
    ASSERT_TRUE(usage) << brief(*session);
    const double heardSeconds = static_cast<double>(receivedAudio(*service, 0).samples.size()) / 24000.0;
    EXPECT_NEAR(usage->at("sentSeconds").to_number<double>(), heardSeconds, heardSeconds * 0.01);
    EXPECT_NEAR(usage->at("receivedSeconds").to_number<double>(), static_cast<double>(translation.size()) / 24000.0, 0.01);

    // The translated speech was heard on the headphones, as sent.
    const auto recorded = headphones.finish();
    const auto [match, offset] = bestEnvelopeMatch(envelope(recorded), envelope(translation));
    EXPECT_GT(match, 0.9) << "recorded " << recorded.size() << " samples";
    if (std::getenv("E2E_DEBUG")) {
        std::ofstream out("/tmp/e2e-recorded.raw", std::ios::binary);
        out.write(reinterpret_cast<const char*>(recorded.data()), static_cast<std::streamsize>(recorded.size() * 2));
        std::ofstream sent("/tmp/e2e-sent.raw", std::ios::binary);
        sent.write(reinterpret_cast<const char*>(translation.data()), static_cast<std::streamsize>(translation.size() * 2));
        std::cerr << session->transcript();
    }
    expectNothingLeftBy(*session, modulesBefore);
}

std::uint16_t freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

TEST_F(EndToEndTest, AChatGPTSignInIsRefreshedAndTradedForAClientSecretOnTheWay) {
    constexpr const char* clientID = "app_0123456789abcdefABCDEFGH";
    FakeAuthorizationServer authorization(*service, clientID);
    // Expiring within the minute: the next use refreshes it first.
    authorization.setAccessTokenLifetime(30s);
    const auto refreshed = fakeJwtExpiringIn(std::chrono::hours(1), "refreshed-user");
    FakeAuthEndpoints::answerTokenRequests(*service, {FakeAuthEndpoints::tokens(refreshed, "fake-refresh-token-2")});
    FakeAuthEndpoints::answerClientSecretRequests(*service, {FakeAuthEndpoints::clientSecret("ek_end_to_end_secret")});
    environment.push_back("ORVANELLE_AUTH_HOST=localhost:" + std::to_string(service->port()));
    environment.push_back("ORVANELLE_OAUTH_CLIENT_ID=" + std::string(clientID));
    environment.push_back("ORVANELLE_OAUTH_REDIRECT_PORT=" + std::to_string(freePort()));

    auto signIn = run({"credential", "sign-in"});
    ASSERT_TRUE(signIn->waitForOutputLine([](const std::string& line) { return line.rfind("https://localhost:", 0) == 0; }, 30s))
        << signIn->transcript();
    std::string address;
    for (const auto& line : signIn->outputLines()) {
        if (line.rfind("https://localhost:", 0) == 0) address = line;
    }
    network::test::ClientLoop loop;
    FakeBrowser browser(loop.executor(), service->caFile());
    loop.run(browser.visit(address), 30s);
    ASSERT_EQ(signIn->wait(30s), 0) << signIn->transcript();

    auto session = startHeadless({"--target", "fr"});
    ASSERT_TRUE(waitForStatus(*session, "Listening")) << session->transcript();
    stopWithCtrlC(*session);

    const auto refreshes = FakeAuthEndpoints::requestsTo(*service, FakeAuthEndpoints::tokenPath);
    ASSERT_EQ(refreshes.size(), 2u) << "the code exchange, then one refresh";
    EXPECT_NE(refreshes.back().body.find("\"grant_type\":\"refresh_token\""), std::string::npos) << refreshes.back().body;
    EXPECT_NE(refreshes.back().body.find("fake-refresh-token-from-sign-in"), std::string::npos);
    const auto secrets = FakeAuthEndpoints::requestsTo(*service, FakeAuthEndpoints::clientSecretsPath);
    ASSERT_EQ(secrets.size(), 1u);
    EXPECT_EQ(secrets.front().header("Authorization"), "Bearer " + refreshed);
    const auto upgrades = service->upgradeRequests();
    ASSERT_FALSE(upgrades.empty());
    EXPECT_EQ(upgrades.back().header("Authorization"), std::string("Bearer ek_end_to_end_secret"));
}

TEST_F(EndToEndTest, TheWindowRunsASessionOnTheOffscreenPlatform) {
    const auto tone = writeToneWav(directory, 440, 30);
    FakeApp player(tone, "Player", "org.example.player");
    const auto modulesBefore = soundServerModules();
    auto window = run({"--start"}, {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(waitForAppends(0, 20, 60s)) << window->transcript();
    service->sendText(delta("session.input_transcript.delta", "hello "));
    service->sendText(delta("session.output_transcript.delta", "bonjour "));
    std::this_thread::sleep_for(500ms);

    // Closing the window's process stops the session first: the service is told.
    window->signal(SIGTERM);
    EXPECT_EQ(window->wait(60s), 0) << window->transcript();
    EXPECT_EQ(countTextFrames(*service, "session.close"), 1u);
    expectNothingLeftBy(*window, modulesBefore);
}

// Runs xdotool against the X server of DISPLAY; its output, or nothing when it failed.
std::optional<std::string> xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    RunningProgram program(command, {});
    if (program.wait(30s) != 0) return std::nullopt;
    std::string output;
    for (const auto& line : program.outputLines()) output += line;
    return output;
}

// The window whose title is exactly `title`, once it is mapped.
std::optional<std::string> windowTitled(const std::string& title) {
    return xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
}

// Gives `window` the keyboard (there is no window manager on the bed), then types `keys` into it
// as the X server's keyboard does.
void typeInto(const std::string& window, const std::vector<std::string>& keys) {
    ASSERT_TRUE(xdotool({"windowfocus", "--sync", window}));
    for (const auto& key : keys) ASSERT_TRUE(xdotool({"key", key})) << key;
}

// Whether a session was asked to speak `language`: in the client-secret request or the session's
// update, whichever carries the session's settings for the credential.
bool aSessionAskedFor(const FakeService& service, const std::string& language) {
    const auto wanted = "\"output\":{\"language\":\"" + language + "\"}";
    const auto requests = service.httpRequests();
    const auto frames = service.frames();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const FakeRequest& request) { return request.body.find(wanted) != std::string::npos; }) ||
           std::any_of(frames.begin(), frames.end(), [&](const FakeFrame& frame) {
               return frame.kind == FakeFrame::Kind::text && frame.data.find(wanted) != std::string::npos;
           });
}

// The binary's window on a real X server, driven by key events the server synthesizes (XTEST):
// Tab round to the control, Space starts, Ctrl+, opens the settings, Ctrl+Return stops, the arrow keys
// choose another target language, Escape closes, Ctrl+Return starts again with it, and Ctrl+Q
// quits after stopping the session.
TEST_F(EndToEndTest, TheWindowWorksWithXKeyEventsAlone) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/testbeds/with-xvfb";
    const auto tone = writeToneWav(directory, 440, 60);
    FakeApp player(tone, "Player", "org.example.player");
    // As in the window tests on X11: Qt's allocations at exit cannot be told apart there, and
    // libxkbcommon-x11 trips the strict string checks.
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    auto window = run({}, {}, {"QT_QPA_PLATFORM=xcb",
                               "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") +
                                   ":detect_leaks=0:strict_string_checks=0"});
    ASSERT_TRUE(window->waitForTranscript("Window shown", 60s)) << window->transcript();
    const auto main = windowTitled("Orvanelle");
    ASSERT_TRUE(main) << window->transcript();
    // The credential is read after the window shows; focus moves to the control once it is known.
    ASSERT_TRUE(window->waitForTranscript("Credential found", 30s)) << window->transcript();

    // The keys start on the control: Tab goes to the captions control, the gear and back.
    typeInto(*main, {"Tab", "Tab", "Tab", "space"});
    ASSERT_TRUE(waitForAppends(0, 5, 60s)) << brief(*window);
    EXPECT_TRUE(aSessionAskedFor(*service, "en"));

    typeInto(*main, {"ctrl+comma"});
    const auto sheet = windowTitled("Settings");
    ASSERT_TRUE(sheet) << brief(*window);
    typeInto(*sheet, {"ctrl+Return"});
    ASSERT_TRUE(eventually([&] { return countTextFrames(*service, "session.close") == 1; }, 30s)) << brief(*window);

    // Stopped, the language picker takes focus after Done; Up chooses the language before English.
    const auto settingsFile = directory / "config" / "orvanelle" / "settings.json";
    typeInto(*sheet, {"Tab", "Up"});
    EXPECT_TRUE(eventually(
        [&] {
            std::ifstream file(settingsFile);
            const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            return content.find("\"it\"") != std::string::npos;
        },
        10s))
        << brief(*window);
    typeInto(*sheet, {"Escape"});
    EXPECT_TRUE(eventually([&] { return !xdotool({"search", "--onlyvisible", "--name", "^Settings$"}); }, 10s));

    const auto appendsBefore = receivedAudio(*service).appends;
    typeInto(*main, {"ctrl+Return"});
    ASSERT_TRUE(waitForAppends(appendsBefore, 5, 60s)) << brief(*window);
    EXPECT_TRUE(aSessionAskedFor(*service, "it"));

    // Ctrl+Q stops the session before the process ends, as closing the window does.
    typeInto(*main, {"ctrl+q"});
    EXPECT_EQ(window->wait(60s), 0) << brief(*window);
    EXPECT_EQ(countTextFrames(*service, "session.close"), 2u);
}

// One object of the application as a screen reader sees it over AT-SPI (tests/support/atspi-tree).
struct AccessibleObject {
    int depth = 0;
    std::string role;
    std::string name;
    std::string description;
};

std::vector<AccessibleObject> accessibilityTree(pid_t pid) {
    RunningProgram tree({ORVANELLE_TEST_SUPPORT_DIR "/atspi-tree", std::to_string(pid)}, {});
    if (tree.wait(30s) != 0) return {};
    std::vector<AccessibleObject> objects;
    for (const auto& line : tree.outputLines()) {
        std::vector<std::string> fields;
        std::istringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
        fields.resize(4);
        objects.push_back({std::atoi(fields[0].c_str()), fields[1], fields[2], fields[3]});
    }
    return objects;
}

const AccessibleObject* findObject(const std::vector<AccessibleObject>& objects, const std::string& role,
                                   const std::string& name) {
    for (const auto& object : objects) {
        if (object.role == role && object.name == name) return &object;
    }
    return nullptr;
}

// The controls a screen reader offers that have no name. A picker's own text field stands for its
// choice and is named by the picker; Qt gives a password field no name over AT-SPI, so it must be
// described (by its hint) instead.
std::vector<std::string> unnamedControls(const std::vector<AccessibleObject>& objects) {
    static const std::set<std::string> controls{"push button", "toggle button", "radio button", "check box",
                                                "combo box", "link", "text", "password text", "entry"};
    std::vector<std::string> unnamed;
    int insidePicker = -1;
    for (const auto& object : objects) {
        if (insidePicker >= 0 && object.depth > insidePicker) continue;
        insidePicker = object.role == "combo box" ? object.depth : -1;
        if (!controls.contains(object.role)) continue;
        const auto& said = object.role == "password text" ? object.description : object.name;
        if (said.empty()) unnamed.push_back(object.role + " (" + object.description + ")");
    }
    return unnamed;
}

// What Orca reads of both windows, over the real accessibility bus, in German: every control has
// a role and a name in the user's language.
TEST_F(EndToEndTest, ScreenReadersGetEveryControlNamedInTheUsersLanguage) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/support/testbeds/with-xvfb";
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    auto window = run({}, {}, {"QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "LANGUAGE=de",
                               "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") +
                                   ":detect_leaks=0:strict_string_checks=0"});
    ASSERT_TRUE(window->waitForTranscript("Credential found", 60s)) << window->transcript();
    // The application joins the accessibility bus a moment after its window shows.
    std::vector<AccessibleObject> objects;
    ASSERT_TRUE(eventually(
        [&] {
            objects = accessibilityTree(window->pid());
            return findObject(objects, "push button", "Übersetzung starten") != nullptr;
        },
        30s))
        << window->transcript();
    EXPECT_EQ(findObject(objects, "push button", "Übersetzung starten")->description, "Bereit");
    EXPECT_NE(findObject(objects, "push button", "Einstellungen öffnen"), nullptr);
    EXPECT_NE(findObject(objects, "alert", "Startbereit"), nullptr);
    EXPECT_EQ(unnamedControls(objects), std::vector<std::string>{});

    const auto main = windowTitled("Orvanelle");
    ASSERT_TRUE(main);
    typeInto(*main, {"ctrl+comma"});
    ASSERT_TRUE(windowTitled("Einstellungen"));
    ASSERT_TRUE(eventually(
        [&] {
            objects = accessibilityTree(window->pid());
            return findObject(objects, "combo box", "Zielsprache") != nullptr;
        },
        30s));
    EXPECT_FALSE(findObject(objects, "combo box", "Zielsprache")->description.empty()) << "the language chosen";
    EXPECT_NE(findObject(objects, "push button", "Fertig"), nullptr);
    EXPECT_EQ(std::count_if(objects.begin(), objects.end(),
                            [](const AccessibleObject& object) { return object.role == "radio button"; }),
              3);
    EXPECT_EQ(unnamedControls(objects), std::vector<std::string>{});

    typeInto(*main, {"ctrl+q"});
    EXPECT_EQ(window->wait(60s), 0) << brief(*window);
}

}  // namespace
}  // namespace orvanelle::test
