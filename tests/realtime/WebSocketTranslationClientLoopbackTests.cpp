// The realtime client over real sockets: Beast and OpenSSL against the fake service on loopback.
#include "platform/network/BeastNetworkSession.h"
#include "realtime/WebSocketTranslationClient.h"
#include "support/fake_service/FakeService.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Event = RealtimeTranslationEvent;
using test::FakeFrame;
using test::FakeService;

std::string typeOf(const std::string& frame) {
    // at() throws when the type is missing, so such a frame fails the test instead of comparing as
    // an empty name.
    return std::string(boost::json::parse(frame).as_object().at("type").as_string());
}

// Blocks the calling thread, so it must not run on the io thread, which has to finish the
// coroutine behind the future. get() rethrows what the coroutine threw; connect() relies on that
// to return the failure. The limit turns a hang into a failed test.
template <typename T>
T await(std::future<T>& future, std::chrono::milliseconds limit = 10s) {
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("timed out waiting for the client");
    return future.get();
}

// Collects a stream's events on the io thread.
struct Collector {
    // Guards the events, which the io thread appends while the test thread copies them. snapshot()
    // returns a copy, so assertions run without holding the lock.
    std::mutex mutex;
    std::vector<Event> events;
    // Fulfilled when the stream ends. A second set_value() would throw, so each stream needs a
    // collector of its own.
    std::promise<void> ended;

    std::vector<Event> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
};

// Runs the client on one background io thread while the test body blocks on futures in its own
// thread. A test prepares a FakeService, calls makeClient() and then connect(). The service is a
// local of the test, so it is already gone when TearDown() disconnects the client.
class RealtimeClientLoopbackTest : public testing::Test {
protected:
    // The work guard keeps run() from returning while no coroutine is pending, as before the first
    // connect.
    void SetUp() override { thread = std::thread([this] { io.run(); }); }

    // The order matters: the disconnect needs the io thread running, and that thread can leave
    // run() only after the work guard is released. Joining before work.reset() would wait forever.
    void TearDown() override {
        if (client) {
            auto done = asio::co_spawn(io, client->disconnect(), asio::use_future);
            // The wait is bounded and the result is not read, so a failed disconnect cannot throw
            // out of the teardown.
            done.wait_for(10s);
        }
        client.reset();
        work.reset();
        thread.join();
    }

    void makeClient(const FakeService& service, bool trustTheService = true,
                    std::chrono::milliseconds openTimeout = 10s, std::chrono::milliseconds closeTimeout = 2s,
                    std::chrono::milliseconds idleTimeout = 40s) {
        platform::AppConfiguration app;
        // The host is given by name because it also reaches the service as the TLS server name,
        // which the first test expects to be "localhost".
        app.apiHost = "localhost:" + std::to_string(service.port());
        // The session and the client get the same observer object, so they share what it holds.
        auto observer = std::make_shared<RealtimeWebSocketOpenObserver>(app.apiHost, localization);
        // Without the CA file the service's certificate is not trusted; the test of the refused
        // certificate depends on that.
        auto tls = std::make_shared<network::TlsConfiguration>(
            trustTheService ? std::optional<std::string>(service.caFile()) : std::nullopt);
        auto session = std::make_shared<network::BeastNetworkSession>(io.get_executor(), tls, observer);
        // The two pauses allow two retries, so three attempts in all. They add up to the 90ms that
        // the retry test sets as its lower bound.
        WebSocketTranslationClient::Configuration configuration{
            WebSocketTranslationClient::Configuration::translationWebSocketURL(app.apiHost), openTimeout, closeTimeout,
            {30ms, 60ms}, idleTimeout};
        client = WebSocketTranslationClient::make(asio::make_strand(io), session, observer, configuration,
                                                 {app, {}, localization, platform::LogSink::memory()});
    }

    // Connects and, on success, collects the stream's events.
    std::exception_ptr connect(OpenAICredentialKind kind = OpenAICredentialKind::apiKey) {
        const bool apiKey = kind == OpenAICredentialKind::apiKey;
        const RealtimeTranslationSessionToken token(apiKey ? "sk-test" : "ek-secret", apiKey, kind);
        const std::string language = "de";
        auto future = asio::co_spawn(io, client->connect(token, language), asio::use_future);
        try {
            // The collecting coroutine goes on after this function returns, so it shares ownership
            // of the stream. It also takes its own pointer to the collector, so a test may later
            // replace the member without redirecting a running stream.
            auto stream = std::make_shared<platform::AsyncStream<Event>>(await(future));
            asio::co_spawn(
                io,
                [stream, collector = collector]() -> asio::awaitable<void> {
                    // An empty result marks the end of the stream; until then the coroutine
                    // suspends and leaves the io thread free.
                    while (auto event = co_await stream->next()) {
                        std::lock_guard lock(collector->mutex);
                        collector->events.push_back(std::move(*event));
                    }
                    collector->ended.set_value();
                },
                asio::detached);
            return nullptr;
        } catch (...) {
            // The failure is returned rather than rethrown, so a test can check for null on
            // success or pass it to describe().
            return std::current_exception();
        }
    }
    std::string describe(const std::exception_ptr& error) const {
        return platform::localizedDescription(error, *localization);
    }
    void sendAudio(const Bytes& audio) {
        // Returning from here shows that the client finished the send, not that the service has
        // read it; tests that need the latter use waitForFrames().
        auto future = asio::co_spawn(io, client->sendInputAudio(audio), asio::use_future);
        await(future);
    }
    // The time taken is how the tests tell a confirmed stop from one given up on at the close
    // timeout.
    std::chrono::milliseconds disconnect() {
        const auto start = std::chrono::steady_clock::now();
        auto future = asio::co_spawn(io, client->disconnect(), asio::use_future);
        await(future);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    bool streamEnded(std::chrono::milliseconds limit = 5s) {
        // The future is shared and only waited on, so this can be asked repeatedly. False means no
        // more than that the limit passed.
        return ended.wait_for(limit) == std::future_status::ready;
    }
    // What the user reads when the session ends on its own: the failed connect's text, or the
    // error event that ends the stream.
    std::string endingText(std::exception_ptr connectFailure) {
        if (connectFailure) return describe(connectFailure);
        if (!streamEnded()) return "(the session did not end)";
        const auto events = collector->snapshot();
        // Exactly one event is required, so an extra sessionClosed or a second error shows up as a
        // mismatch in the compared text.
        if (events.size() != 1 || events[0].kind() != Event::Case::error) return "(not one error event)";
        return events[0].text();
    }
    // Sends audio without waiting until a send stays unfinished: the socket's buffers are full.
    void fillTheSendBuffers() {
        const Bytes chunk(48000, 0x11);  // one second of 24 kHz PCM16
        // The bound is 400 × 48,000 = 19.2 million bytes of audio, about 25.6 million once in
        // base64. If that much goes through, the test fails instead of looping on.
        for (int sent = 0; sent < 400; ++sent) {
            auto future = asio::co_spawn(io, client->sendInputAudio(chunk), asio::use_future);
            if (future.wait_for(500ms) == std::future_status::timeout) {
                // The unfinished send is kept so that the disconnect test can check that stopping
                // ends it too.
                stuckSends.push_back(std::move(future));
                return;
            }
        }
        FAIL() << "the sends never stalled";
    }

    asio::io_context io;
    // Held in an optional so that TearDown() can release it before joining the thread.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    std::thread thread;
    std::shared_ptr<platform::Localization> localization = std::make_shared<platform::Localization>();
    std::shared_ptr<WebSocketTranslationClient> client;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
    // Must be declared after the collector, whose promise it reads while the members are
    // initialised. A promise gives out its future only once, so replacing the collector means
    // replacing this as well.
    std::shared_future<void> ended = collector->ended.get_future().share();
    std::vector<std::future<void>> stuckSends;
};

TEST_F(RealtimeClientLoopbackTest, SessionOpensSendsAudioAndClosesCleanly) {
    FakeService service;
    service.acceptUpgrades();
    makeClient(service);
    // A null result means the connection succeeded, so ASSERT_FALSE passes on success.
    ASSERT_FALSE(connect(OpenAICredentialKind::apiKey));
    sendAudio(Bytes{1, 2, 3, 4});
    // The two frames are the session.update sent on connecting and the audio just appended.
    ASSERT_TRUE(service.waitForFrames(2, 5s));

    const auto upgrade = service.upgradeRequests().at(0);
    EXPECT_EQ(upgrade.target, "/v1/realtime/translations?model=gpt-realtime-translate");
    EXPECT_EQ(upgrade.header("Authorization"), "Bearer sk-test");
    EXPECT_THAT(upgrade.header("User-Agent").value_or(""), testing::StartsWith("Orvanelle/"));
    EXPECT_EQ(upgrade.serverName, "localhost");
    const auto frames = service.frames();
    EXPECT_EQ(typeOf(frames.at(0).data), "session.update");
    EXPECT_EQ(typeOf(frames.at(1).data), "session.input_audio_buffer.append");

    // The close timeout is 2s here, so a stop that ran into it would take longer than the bound
    // below.
    const auto took = disconnect();
    EXPECT_LT(took, 1500ms);  // confirmed by the service, not given up on
    EXPECT_TRUE(streamEnded());
    EXPECT_THAT(collector->snapshot(), testing::ElementsAre(Event::sessionClosed()));
    // The closing frames may arrive after disconnect() has returned, so they are waited for. The
    // four are update, audio, session.close and the WebSocket close frame.
    ASSERT_TRUE(service.waitForFrames(4, 5s));
    const auto closing = service.frames();
    EXPECT_EQ(typeOf(closing.at(2).data), "session.close");
    EXPECT_EQ(closing.at(3).kind, FakeFrame::Kind::close);
    EXPECT_EQ(closing.at(3).closeCode, 1000);
    EXPECT_EQ(closing.at(3).data, "Stopped");
}

TEST_F(RealtimeClientLoopbackTest, RefusedUpgradesAreRetriedOnlyWhenTransient) {
    struct Case {
        int status;
        std::size_t attempts;
        std::string message;
    };
    // Three attempts are the first try and one retry after each of the two pauses; 401 and 404
    // must end after the first.
    const std::vector<Case> cases = {
        {401, 1, "OpenAI rejected the saved login. Check your API key or sign in again."},
        {404, 1, "Could not connect to OpenAI Realtime (HTTP 404)."},
        {429, 3, "OpenAI Realtime is rate-limited right now. Try again in a minute."},
        {503, 3, "OpenAI Realtime is unavailable right now. Try again in a moment."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.status);
        FakeService service;
        service.refuseUpgrades(testCase.status);
        makeClient(service);
        const auto start = std::chrono::steady_clock::now();
        const auto error = connect();
        ASSERT_TRUE(error);
        EXPECT_EQ(describe(error), testCase.message);
        EXPECT_EQ(service.upgradeRequests().size(), testCase.attempts);
        if (testCase.attempts == 3) {
            EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);  // both pauses
        }
    }
}

TEST_F(RealtimeClientLoopbackTest, StalledUpgradeTimesOutOnEachAttempt) {
    FakeService service;
    service.neverAnswerUpgrade();
    makeClient(service, true, 300ms);
    const auto start = std::chrono::steady_clock::now();
    const auto error = connect();
    ASSERT_TRUE(error);
    EXPECT_EQ(describe(error), "Could not connect to OpenAI Realtime. Check the network and try again.");
    EXPECT_EQ(service.upgradeRequests().size(), 3u);
    // Three attempts of 300ms each make 900ms; the pauses of 30ms and 60ms come on top and leave
    // some slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST_F(RealtimeClientLoopbackTest, CloseRightAfterTheUpgradeEndsTheSessionThroughTheReceiveLoop) {
    FakeService service;
    service.closeAfterUpgrade(4000, std::string("Session expired"));
    makeClient(service);
    // The upgrade itself was accepted, so connect() succeeds, and the early close has to reach the
    // user through the stream.
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    ASSERT_TRUE(streamEnded());
    EXPECT_THAT(collector->snapshot(), testing::ElementsAre(Event::error("Session expired")));
}

// The service's close reason is what the user reads, whether the close comes before anything is
// received (with or without the session update in flight) or in the middle of the audio.
TEST_F(RealtimeClientLoopbackTest, TheServicesCloseReasonIsWhatTheUserReads) {
    for (auto kind : {OpenAICredentialKind::apiKey, OpenAICredentialKind::chatGPTAccessToken}) {
        SCOPED_TRACE(kind == OpenAICredentialKind::apiKey ? "right after the upgrade, update sent" : "right after the upgrade");
        FakeService service;
        service.closeAfterUpgrade(1008, std::string("Fake policy refusal."));
        makeClient(service);
        // Each session needs a new promise and future, put in place before connect() hands the
        // collector to its coroutine. The old promise may already be fulfilled.
        collector = std::make_shared<Collector>();
        ended = collector->ended.get_future().share();
        // Depending on timing, the close can fail connect() or end the stream afterwards.
        // endingText() reads the message from either, so the test holds for both.
        EXPECT_EQ(endingText(connect(kind)), "Fake policy refusal.");
    }
    SCOPED_TRACE("mid-session");
    FakeService service;
    service.acceptUpgrades();
    makeClient(service);
    collector = std::make_shared<Collector>();
    ended = collector->ended.get_future().share();
    ASSERT_FALSE(connect(OpenAICredentialKind::apiKey));
    sendAudio(Bytes(4800, 0x22));
    service.closeSessions(1008, std::string("Fake policy refusal."));
    EXPECT_EQ(endingText(nullptr), "Fake policy refusal.");
}

// A service that stops reading: the close request cannot leave behind the audio stuck in the full
// buffers, and the stop still ends within the close limit.
TEST_F(RealtimeClientLoopbackTest, DisconnectFromAServiceThatStoppedReadingEndsWithinTheCloseLimit) {
    test::FakeServiceOptions options;
    // A small receive buffer on the service's side fills early, so the sends stall after less
    // data.
    options.receiveBufferBytes = 4096;
    FakeService service(options);
    service.acceptUpgrades();
    makeClient(service);
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    // Reading stops only after connecting, because the service has to read the upgrade request
    // first.
    service.pauseReading(true);
    fillTheSendBuffers();

    const auto start = std::chrono::steady_clock::now();
    auto future = asio::co_spawn(io, client->disconnect(), asio::use_future);
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << "the disconnect waited behind the stuck audio";
    const auto took = std::chrono::steady_clock::now() - start;
    // The default close limit of 2s applies, and the bound leaves 100ms of slack. Finishing much
    // sooner would mean that the stop did not wait for a confirmation.
    EXPECT_GE(took, 1900ms);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(streamEnded(1s));
    // Ready covers success and failure alike; get() is not called, so it does not matter which way
    // the send ended.
    for (auto& stuck : stuckSends) EXPECT_EQ(stuck.wait_for(1s), std::future_status::ready) << "the stuck send was not ended";
}

// Pings find a service that went silent; a quiet service that answers them keeps its session.
TEST_F(RealtimeClientLoopbackTest, AServiceThatAnswersNothingIsLostAfterTheIdleLimit) {
    FakeService service;
    service.ignoreFrames(true);
    // The last argument shortens the idle limit from the default 40s to 400ms, so the loss falls
    // well inside the 3s bound below.
    makeClient(service, true, 10s, 2s, 400ms);
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(streamEnded(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_THAT(collector->snapshot(), testing::ElementsAre(Event::error("The network connection was lost.")));
}

TEST_F(RealtimeClientLoopbackTest, AQuietServiceThatAnswersPingsKeepsTheSession) {
    FakeService service;
    service.acceptUpgrades();
    makeClient(service, true, 10s, 2s, 400ms);
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    EXPECT_FALSE(streamEnded(1500ms)) << "ended after nearly four idle limits of silence";
    EXPECT_TRUE(collector->snapshot().empty());
    // Sending once more shows that the connection still works, not just that no end was reported.
    // With an access token this audio is the first frame the service gets.
    sendAudio(Bytes{1, 2, 3, 4});
    EXPECT_TRUE(service.waitForFrames(1, 5s));
}

TEST_F(RealtimeClientLoopbackTest, UntrustedCertificateIsRefusedAndNothingIsSent) {
    FakeService service;
    service.acceptUpgrades();
    makeClient(service, false);
    const auto error = connect();
    ASSERT_TRUE(error);
    EXPECT_EQ(describe(error), "Could not reach localhost:" + std::to_string(service.port()) +
                                   ". Check the network and try again.");
    // The connection fails before the upgrade request goes out, so the service never sees the
    // Authorization header.
    EXPECT_TRUE(service.upgradeRequests().empty());
    EXPECT_TRUE(service.frames().empty());
}

TEST_F(RealtimeClientLoopbackTest, ServiceFramesBecomeEventsBinaryAsText) {
    FakeService service;
    service.acceptUpgrades();
    makeClient(service);
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    service.sendText(R"({"type":"session.output_transcript.delta","delta":"Guten Tag"})");
    service.sendBinary(R"({"type":"error","message":"Quota exceeded"})");
    // These bytes are neither UTF-8 nor JSON and yield no event. The audio sent next still
    // arrives, so neither they nor the error event before them end the session.
    service.sendBinary(std::string("\xFF\xFE\xFD", 3));
    service.sendText(R"({"type":"session.output_audio.delta","delta":"AAEC"})");
    // The stream stays open, so there is no end to wait for; this polls for up to 200 × 10ms = 2s.
    // If events are missing by then, the assertion below shows what did arrive.
    for (int i = 0; i < 200 && collector->snapshot().size() < 3; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_THAT(collector->snapshot(), testing::ElementsAre(Event::outputTranscriptDelta("Guten Tag"),
                                                              Event::error("Quota exceeded"),
                                                              Event::outputAudio(Bytes{0, 1, 2})));
}

TEST_F(RealtimeClientLoopbackTest, DroppedConnectionBecomesAnErrorEvent) {
    FakeService service;
    service.acceptUpgrades();
    makeClient(service);
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    service.dropConnections();
    ASSERT_TRUE(streamEnded());
    const auto events = collector->snapshot();
    ASSERT_EQ(events.size(), 1u);
    // Only the kind is checked, so the wording of the error is left open.
    EXPECT_EQ(events[0].kind(), Event::Case::error);
}

TEST_F(RealtimeClientLoopbackTest, UnconfirmedCloseGivesUpAfterTheCloseTimeout) {
    FakeService service;
    service.acceptUpgrades();
    service.answerSessionClose(false);
    // The close timeout of 400ms is also the lower bound below: with no answer, the stop has to
    // wait it out in full.
    makeClient(service, true, 10s, 400ms);
    ASSERT_FALSE(connect(OpenAICredentialKind::chatGPTAccessToken));
    const auto took = disconnect();
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 3s);
    // Given up on: the connection is dropped rather than closed with a handshake.
    ASSERT_TRUE(service.waitForFrames(1, 5s));
    // The one frame so far is session.close, as an access token sends no update and no audio was
    // sent. A WebSocket close frame would be the second.
    EXPECT_FALSE(service.waitForFrames(2, 300ms));
}

}  // namespace
}  // namespace orvanelle
