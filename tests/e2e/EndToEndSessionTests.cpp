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

#include <csignal>
#include <fstream>
#include <iostream>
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

constexpr const char* heardText = "The quick brown fox jumps over the lazy dog. Every word of this sentence should arrive.";
constexpr const char* translatedText = "Der schnelle braune Fuchs springt über den faulen Hund.";

TEST_F(EndToEndTest, TranslatesWhatAnAppSaysAndPlaysTheTranslationOnTheChosenOutput) {
    const auto talk = speechFile(directory, "talk", heardText, "en-us");
    const auto talkSeconds = static_cast<double>(speechSamples24k(talk).size()) / 24000.0;
    const auto translation = speechSamples24k(speechFile(directory, "translation", translatedText, "de"));
    const auto modulesBefore = soundServerModules();

    SourceRecorder headphones(directory, "headphones.monitor");
    auto session = startHeadless({"--target", "de", "--source", "system", "--output", "headphones"});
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

}  // namespace
}  // namespace orvanelle::test
