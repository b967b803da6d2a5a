/*
 * Exercises a realtime translation client from open to close against scripted sockets, with time
 * limits of milliseconds instead of seconds. A test first sets what a socket reports when it
 * starts, then spawns connect, send or disconnect and runs the harness until the outcome it needs
 * is there. Open results go through the shared observer, while frames and receive failures are
 * injected on the fake task. Stream events end up in a shared record filled by a detached reader.
 * Assertions compare the sockets created, the frames sent, the events received and the in-memory
 * log.
 */
#include "realtime/WebSocketTranslationClient.h"

#include "platform/network/TransportError.h"
#include "realtime/RealtimeTranslationClientError.h"
#include "model/TranslationRuntimeError.h"
#include "support/FakeNetworkSession.h"
#include "support/IoHarness.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using network::TransportError;
using test::FakeWebSocketTask;
using testing::ElementsAre;
using Event = RealtimeTranslationEvent;

// parse() and at() throw on bad JSON or a missing type, so such a frame fails the test by
// exception rather than by a mismatch.
std::string typeOf(const std::string& frame) {
    return std::string(boost::json::parse(frame).as_object().at("type").as_string());
}

// What one connection's stream delivered, in arrival order. `ended` stays false while the stream
// is open, and also when connect failed and no reader was ever started.
struct Received {
    std::vector<Event> events;
    bool ended = false;
};

// Both parameters are taken by value so the coroutine frame owns them: it runs detached and can
// outlive the Connection that the test holds.
asio::awaitable<void> drain(platform::AsyncStream<Event> stream, std::shared_ptr<Received> received) {
    while (auto event = co_await stream.next()) received->events.push_back(std::move(*event));
    // Reached only when next() yields an empty optional; an exception from the stream would leave
    // `ended` false.
    received->ended = true;
}

// The client over a scripted network session; the test decides what each socket reports.
struct ClientBed {
    // Two retry delays allow three attempts in all, so an open that stalls every time takes at
    // least 3 * 150 + 5 + 10 = 465 ms. The configuration has to be filled in before remake(),
    // which hands it to the client.
    ClientBed() {
        configuration.webSocketURL = WebSocketTranslationClient::Configuration::translationWebSocketURL("api.example.test");
        configuration.openTimeout = 150ms;
        configuration.closeTimeout = 60ms;
        configuration.openRetryDelays = {5ms, 10ms};
        remake();
    }
    // The callback stored by onEveryOpen holds `this`, so a copied bed would share a session whose
    // callback still points at the first one.
    ClientBed(const ClientBed&) = delete;
    ClientBed& operator=(const ClientBed&) = delete;
    // Winds the client down while the harness can still run its coroutines. Held sends are
    // released first, because a test may leave one waiting and its coroutine could not finish
    // otherwise.
    ~ClientBed() {
        for (auto& task : session->tasks) task->sending.releaseAll();
        auto done = harness.spawn([this] { return client->disconnect(); });
        harness.runUntil([&] { return done->done; });
        client.reset();
        // Lets handlers that are still queued, such as readers seeing the end of their stream, run
        // before the members go away.
        harness.runUntilIdle();
    }

    // Builds the client on its own strand of the harness's io context. Session, observer and log
    // sink are the bed's shared ones, so what the tests script and inspect is what the client
    // uses.
    void remake() {
        platform::AppConfiguration app;
        app.apiHost = "api.example.test";
        client = WebSocketTranslationClient::make(asio::make_strand(harness.io), session, observer, configuration,
                                                 {app, {}, localization, logSink});
    }

    // What every socket reports when it is started, delivered through the delegate as the network
    // layer would (later, never inline).
    void onEveryOpen(std::function<void(RealtimeWebSocketOpenObserver&, std::uint64_t)> report) {
        // Replaces any earlier script and affects only sockets started afterwards, so it has to be
        // called before connect().
        session->onResume = [this, report](FakeWebSocketTask& task) {
            // The id is read now and the observer pointer is copied, so the posted handler needs
            // neither the task nor the bed when it runs.
            asio::post(harness.io, [observer = observer, report, id = task.taskIdentifier()] { report(*observer, id); });
        };
    }
    void acceptOpens() {
        onEveryOpen([](auto& delegate, auto id) { delegate.webSocketTaskDidOpen(id); });
    }
    // Reports a failed upgrade: the same badServerResponse error for each status, so that only the
    // HTTP status can make the client choose a different message or retry count.
    void refuseOpens(int status) {
        onEveryOpen([status](auto& delegate, auto id) {
            delegate.taskDidComplete(id, std::make_exception_ptr(TransportError(TransportError::Code::badServerResponse)), status);
        });
    }

    // The outcome covers the connect call alone; `received` keeps filling for as long as the
    // stream lives.
    struct Connection {
        std::shared_ptr<test::IoHarness::Outcome> outcome;
        std::shared_ptr<Received> received = std::make_shared<Received>();
    };
    // With `wait` false it returns before the connect has finished, which lets a test step in
    // while the open is still under way. The flag and the kind given to the token are derived from
    // the same argument, so they can't disagree.
    Connection connect(OpenAICredentialKind kind = OpenAICredentialKind::apiKey, bool wait = true) {
        Connection connection;
        const bool apiKey = kind == OpenAICredentialKind::apiKey;
        const RealtimeTranslationSessionToken token(apiKey ? "sk-test" : "ek-secret", apiKey, kind);
        connection.outcome = harness.spawn([this, token, received = connection.received]() -> asio::awaitable<void> {
            auto stream = co_await client->connect(token, "de");
            // The reader is spawned separately instead of awaited, so the outcome is done as soon
            // as connect returns. Awaiting it here would keep the outcome open until the stream
            // ended. If connect throws, this line is never reached.
            asio::co_spawn(harness.io, drain(std::move(stream), received), asio::detached);
        });
        if (wait) harness.runUntil([&] { return connection.outcome->done; });
        return connection;
    }
    // Only starts the disconnect; the caller runs the harness, and can deliver frames or start a
    // second disconnect in between.
    std::shared_ptr<test::IoHarness::Outcome> disconnect() {
        auto outcome = harness.spawn([this] { return client->disconnect(); });
        return outcome;
    }
    // The audio sits behind a shared_ptr owned by the lambda, so the buffer doesn't depend on this
    // function's parameter, which is gone once it returns.
    std::shared_ptr<test::IoHarness::Outcome> send(Bytes audio) {
        auto shared = std::make_shared<Bytes>(std::move(audio));
        return harness.spawn([this, shared] { return client->sendInputAudio(*shared); });
    }
    // Gives the text a user would see, resolved through the same localization object that the
    // client was given.
    std::string failure(const Connection& connection) const {
        return platform::localizedDescription(connection.outcome->error, *localization);
    }
    // Joins level and message, as in "info: Realtime translation socket opened", so one string
    // comparison checks both.
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        for (const auto& record : logSink->records()) lines.push_back(record.level + ": " + record.message);
        return lines;
    }
    // Index 0 is the first socket created, and later attempts or connects add to the list. at()
    // throws if that socket was never made.
    FakeWebSocketTask& task(std::size_t index) { return *session->tasks.at(index); }

    // Declared first and therefore destroyed last: the client's strand and the posted handlers
    // depend on its io context.
    test::IoHarness harness;
    std::shared_ptr<platform::Localization> localization = std::make_shared<platform::Localization>();
    std::shared_ptr<platform::LogSink> logSink = platform::LogSink::memory();
    std::shared_ptr<test::FakeNetworkSession> session = std::make_shared<test::FakeNetworkSession>();
    // Has to stay below `localization`, which its initializer uses, because members are
    // initialized in declaration order.
    std::shared_ptr<RealtimeWebSocketOpenObserver> observer =
        std::make_shared<RealtimeWebSocketOpenObserver>("api.example.test", localization);
    WebSocketTranslationClient::Configuration configuration;
    std::shared_ptr<WebSocketTranslationClient> client;
};

// Inheriting the bed gives each test a fresh one. Table-driven tests also create a local ClientBed
// per row, so that socket counts start from zero each time.
class RealtimeTranslationClientTest : public testing::Test, public ClientBed {};

// Pins the real limits, which the other tests replace with short ones. Two delays, 300 ms and 900
// ms, mean up to three attempts.
TEST_F(RealtimeTranslationClientTest, ProductionConfiguration) {
    platform::AppConfiguration app;
    const auto production = WebSocketTranslationClient::Configuration::production(app);
    EXPECT_EQ(production.webSocketURL, "wss://api.openai.com/v1/realtime/translations?model=gpt-realtime-translate");
    EXPECT_EQ(production.openTimeout, 10s);
    EXPECT_EQ(production.closeTimeout, 2s);
    EXPECT_THAT(production.openRetryDelays, ElementsAre(300ms, 900ms));
    EXPECT_EQ(production.idleTimeout, 40s);
}

// With an API key, connect returns only after the session update has been sent, so exactly one
// frame is there before any audio.
TEST_F(RealtimeTranslationClientTest, ApiKeyOpenSendsTheSessionUpdateFirstWithItsHeaders) {
    acceptOpens();
    auto connection = connect(OpenAICredentialKind::apiKey);
    ASSERT_TRUE(connection.outcome->done);
    ASSERT_FALSE(connection.outcome->error) << failure(connection);
    ASSERT_EQ(session->tasks.size(), 1u);
    const auto& request = task(0).request;
    EXPECT_EQ(request.url, "wss://api.example.test/v1/realtime/translations?model=gpt-realtime-translate");
    EXPECT_THAT(request.headers, testing::Contains(std::pair<std::string, std::string>("Authorization", "Bearer sk-test")));
    ASSERT_EQ(task(0).sentFrames.size(), 1u);
    EXPECT_EQ(typeOf(task(0).sentFrames[0]), "session.update");
    auto sent = send(Bytes{1, 2, 3});
    harness.runUntil([&] { return sent->done; });
    EXPECT_EQ(typeOf(task(0).sentFrames.back()), "session.input_audio_buffer.append");
    // The first line shows that connect runs the disconnect step even on a client that has no
    // socket yet. Sending the audio adds no line of its own.
    EXPECT_THAT(log(), ElementsAre("info: Disconnecting Realtime translation socket", "info: Opening Realtime translation socket",
                                   "info: Realtime translation socket opened",
                                   "info: Sent Realtime translation session update"));
}

// With this credential kind the client sends no session update, so the socket is still silent
// after connect and the audio becomes frame 0.
TEST_F(RealtimeTranslationClientTest, ClientSecretOpenSendsAudioFirst) {
    acceptOpens();
    auto connection = connect(OpenAICredentialKind::chatGPTAccessToken);
    ASSERT_FALSE(connection.outcome->error);
    EXPECT_TRUE(task(0).sentFrames.empty());
    auto sent = send(Bytes{1, 2});
    harness.runUntil([&] { return sent->done; });
    ASSERT_EQ(task(0).sentFrames.size(), 1u);
    EXPECT_EQ(typeOf(task(0).sentFrames[0]), "session.input_audio_buffer.append");
}

// 401, 403 and 404 fail on the first attempt, while 429, 500 and 503 use all three. The 500 row
// carries the sign-in credential and expects a text that speaks of ChatGPT sign-in.
TEST_F(RealtimeTranslationClientTest, RefusedUpgradesGiveTheirMessageAfterTheAllowedAttempts) {
    struct Case {
        int status;
        OpenAICredentialKind kind;
        std::string message;
        std::size_t attempts;
    };
    const std::vector<Case> cases = {
        {401, OpenAICredentialKind::apiKey, "OpenAI rejected the saved login. Check your API key or sign in again.", 1},
        {403, OpenAICredentialKind::chatGPTAccessToken, "OpenAI rejected the saved login. Check your API key or sign in again.", 1},
        {429, OpenAICredentialKind::apiKey, "OpenAI Realtime is rate-limited right now. Try again in a minute.", 3},
        {503, OpenAICredentialKind::apiKey, "OpenAI Realtime is unavailable right now. Try again in a moment.", 3},
        {500, OpenAICredentialKind::chatGPTAccessToken,
         "OpenAI is rejecting ChatGPT sign-in translation sessions right now. Restart Orvanelle and try again.", 3},
        {404, OpenAICredentialKind::apiKey, "Could not connect to OpenAI Realtime (HTTP 404).", 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.status);
        ClientBed bed;
        bed.refuseOpens(testCase.status);
        auto connection = bed.connect(testCase.kind);
        ASSERT_TRUE(connection.outcome->done);
        ASSERT_TRUE(connection.outcome->error);
        // The type is checked as well as the text, since callers can tell a client error from a
        // stopped translation by its class.
        EXPECT_THROW(std::rethrow_exception(connection.outcome->error), RealtimeTranslationClientError);
        EXPECT_EQ(bed.failure(connection), testCase.message);
        EXPECT_EQ(bed.session->tasks.size(), testCase.attempts);
        // A socket that never became ready is shut at once, before any retry.
        for (const auto& task : bed.session->tasks) {
            EXPECT_THAT(task->cancelledWith, ElementsAre(std::make_pair(1000, std::string("Stopped"))));
        }
    }
}

// Here there is no HTTP status, so the transport code alone decides. Failed name lookups and a
// failed secure connection give up after one attempt; a host that can't be reached is tried three
// times. The last two rows share a message but not an attempt count.
TEST_F(RealtimeTranslationClientTest, TransportFailuresBeforeTheOpen) {
    struct Case {
        TransportError::Code code;
        std::string message;
        std::size_t attempts;
    };
    const std::vector<Case> cases = {
        {TransportError::Code::cannotFindHost,
         "Could not resolve api.example.test. Check VPN, DNS, or network settings and try again.", 1},
        {TransportError::Code::dnsLookupFailed,
         "Could not resolve api.example.test. Check VPN, DNS, or network settings and try again.", 1},
        {TransportError::Code::cannotConnectToHost, "Could not reach api.example.test. Check the network and try again.", 3},
        {TransportError::Code::secureConnectionFailed, "Could not reach api.example.test. Check the network and try again.", 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        ClientBed bed;
        bed.onEveryOpen([code = testCase.code](auto& delegate, auto id) {
            // The empty optional stands for a failure that came before any HTTP response.
            delegate.taskDidComplete(id, std::make_exception_ptr(TransportError(code)), std::nullopt);
        });
        auto connection = bed.connect();
        ASSERT_TRUE(connection.outcome->error);
        EXPECT_EQ(bed.failure(connection), testCase.message);
        EXPECT_EQ(bed.session->tasks.size(), testCase.attempts);
    }
}

// Leaves the session without a script, so only the open timeout can end each attempt.
TEST_F(RealtimeTranslationClientTest, StalledUpgradeTimesOutOnEveryAttempt) {
    // Nothing is ever reported.
    const auto start = std::chrono::steady_clock::now();
    auto connection = connect();
    ASSERT_TRUE(connection.outcome->done);
    EXPECT_EQ(failure(connection), "Could not connect to OpenAI Realtime. Check the network and try again.");
    EXPECT_EQ(session->tasks.size(), 3u);
    // Three timeouts and both retry delays: 450 + 15 = 465 ms. Only a lower bound is checked, so a
    // slow machine can't fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * configuration.openTimeout + 15ms);
}

// A close during the open is final even though retries are configured. A usable reason becomes the
// whole message; a missing, empty or undecodable one falls back to the code, printed with a
// thousands separator, so 1008 reads 1,008. In the last row 0xC3 announces a two-byte character,
// but 0x28 can't continue it.
TEST_F(RealtimeTranslationClientTest, CloseBeforeOpenIsNotRetried) {
    struct Case {
        int code;
        std::optional<std::string> reason;
        std::string message;
    };
    const std::vector<Case> cases = {
        {4000, std::string("Session expired"), "Session expired"},
        {1008, std::nullopt, "Realtime translation socket closed before opening (1,008)."},
        {1011, std::string(), "Realtime translation socket closed before opening (1,011)."},
        {1002, std::string("\xC3\x28"), "Realtime translation socket closed before opening (1,002)."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.code);
        ClientBed bed;
        // The row is captured by value because the script is stored in the session and runs later
        // from a posted handler.
        bed.onEveryOpen([testCase](auto& delegate, auto id) { delegate.webSocketTaskDidClose(id, testCase.code, testCase.reason); });
        auto connection = bed.connect();
        ASSERT_TRUE(connection.outcome->error);
        EXPECT_EQ(bed.failure(connection), testCase.message);
        EXPECT_EQ(bed.session->tasks.size(), 1u);
    }
}

TEST_F(RealtimeTranslationClientTest, DisconnectDuringTheSessionUpdateStopsTheConnect) {
    acceptOpens();
    // Wraps the accepting script: the capture copies the old onResume before the assignment
    // replaces it. Sending is held before the open is reported, so the session update is certain
    // to get stuck.
    session->onResume = [this, report = session->onResume](FakeWebSocketTask& task) {
        task.sending.hold();
        report(task);
    };
    auto connection = connect(OpenAICredentialKind::apiKey, false);
    // The check for an empty list comes first because task(0) throws until the socket exists. One
    // waiting send is the session update.
    harness.runUntil([&] { return !session->tasks.empty() && task(0).sending.waitingCount() == 1; });
    // The close goes out while the update is still being sent; the service never confirms it, so
    // the disconnect gives up after its time limit and drops the socket.
    auto stopped = disconnect();
    // The second waiting send is the close request. Releasing only the newest lets it pass while
    // the update stays blocked.
    harness.runUntil([&] { return task(0).sending.waitingCount() == 2; });
    task(0).sending.releaseNewest();
    harness.runUntil([&] { return stopped->done; });
    // The disconnect doesn't wait for the pending connect, which is still blocked on its update
    // and learns of the stop only once that send is released.
    EXPECT_FALSE(connection.outcome->done);
    task(0).sending.releaseAll();
    harness.runUntil([&] { return connection.outcome->done; });
    ASSERT_TRUE(connection.outcome->error);
    EXPECT_THROW(std::rethrow_exception(connection.outcome->error), TranslationRuntimeError);
    EXPECT_EQ(failure(connection), "Translation stopped.");
    // Checks only the first cancel, the one made when the close limit ran out; further cancels of
    // the same socket are allowed.
    EXPECT_EQ(task(0).cancelledWith.front(), std::make_pair(network::abnormalClosure, std::string()));
}

// Replacing a connection cancels the old socket with 1000 "Stopped", unlike a disconnect() that
// goes unconfirmed, which uses abnormalClosure.
TEST_F(RealtimeTranslationClientTest, SecondConnectCancelsTheFirstSocketAndEndsItsStream) {
    acceptOpens();
    auto first = connect();
    ASSERT_FALSE(first.outcome->error);
    auto second = connect();
    ASSERT_FALSE(second.outcome->error);
    // The second connect being done doesn't mean the first reader has seen its end yet, so the
    // queue is drained before the check.
    harness.runUntilIdle();
    EXPECT_THAT(task(0).cancelledWith, ElementsAre(std::make_pair(1000, std::string("Stopped"))));
    EXPECT_TRUE(first.received->ended);
    EXPECT_FALSE(second.received->ended);
    EXPECT_TRUE(task(1).cancelledWith.empty());
}

// Five frames give four events: the invalid binary frame and the non-JSON text together account
// for a single ignored event. Neither they nor a service error end the stream, as the audio
// delivered last still arrives, with AQID turned into the bytes 1, 2, 3.
TEST_F(RealtimeTranslationClientTest, ReceivedFramesBecomeEventsAndBinaryMustBeUtf8) {
    acceptOpens();
    auto connection = connect();
    task(0).deliverText(R"({"type":"session.input_transcript.delta","delta":"Hallo"})");
    task(0).deliverBinary(R"({"type":"error","error":{"message":"Quota exceeded"}})");
    task(0).deliverBinary("\xFF\xFE{\"type\":\"error\"}");
    task(0).deliverText("not json");
    task(0).deliverText(R"({"type":"session.output_audio.delta","delta":"AQID"})");
    harness.runUntilIdle();
    EXPECT_THAT(connection.received->events,
                ElementsAre(Event::inputTranscriptDelta("Hallo"), Event::error("Quota exceeded"), Event::ignored(),
                            Event::outputAudio(Bytes{1, 2, 3})));
    EXPECT_FALSE(connection.received->ended);
    const auto lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "error: Realtime translation error event: Quota exceeded"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "debug: Received translated audio chunk: 3 bytes"), lines.end());
}

// The reader gets the failure as an ordinary error event followed by a normal end of stream, not
// as an exception from next().
TEST_F(RealtimeTranslationClientTest, ReceiveFailureBecomesOneErrorEventThenTheEnd) {
    acceptOpens();
    auto connection = connect();
    task(0).failReceive(std::make_exception_ptr(TransportError(TransportError::Code::networkConnectionLost)));
    harness.runUntilIdle();
    EXPECT_THAT(connection.received->events, ElementsAre(Event::error("The network connection was lost.")));
    EXPECT_TRUE(connection.received->ended);
    EXPECT_EQ(log().back(), "error: Realtime translation receive loop failed: The network connection was lost.");
}

TEST_F(RealtimeTranslationClientTest, ConfirmedCloseEndsTheStreamAndDisconnectAtOnce) {
    acceptOpens();
    auto connection = connect(OpenAICredentialKind::chatGPTAccessToken);
    auto stopped = disconnect();
    // Waits until the close request is out, so that the confirmation answers it. It is frame 0
    // because this credential kind sends no session update.
    harness.runUntil([&] { return task(0).sentFrames.size() == 1; });
    EXPECT_EQ(typeOf(task(0).sentFrames[0]), "session.close");
    const auto start = std::chrono::steady_clock::now();
    task(0).deliverText(R"({"type":"session.closed"})");
    harness.runUntil([&] { return stopped->done; });
    // Finishing in less than the 60 ms limit shows that the confirmation, not the timeout, ended
    // the wait. The socket is then cancelled with the normal code 1000.
    EXPECT_LT(std::chrono::steady_clock::now() - start, configuration.closeTimeout);
    EXPECT_THAT(connection.received->events, ElementsAre(Event::sessionClosed()));
    EXPECT_TRUE(connection.received->ended);
    EXPECT_THAT(task(0).cancelledWith, ElementsAre(std::make_pair(1000, std::string("Stopped"))));
    const auto lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "info: Realtime translation session closed"), lines.end());
}

// A missing confirmation is no error for the caller: the disconnect succeeds after 60 ms, and only
// a debug line and the abnormal close code tell of it.
TEST_F(RealtimeTranslationClientTest, UnconfirmedCloseGivesUpAfterTheCloseTimeout) {
    acceptOpens();
    auto connection = connect(OpenAICredentialKind::chatGPTAccessToken);
    const auto start = std::chrono::steady_clock::now();
    auto stopped = disconnect();
    harness.runUntil([&] { return stopped->done; });
    EXPECT_GE(std::chrono::steady_clock::now() - start, configuration.closeTimeout);
    EXPECT_FALSE(stopped->error);
    EXPECT_THAT(task(0).cancelledWith, ElementsAre(std::make_pair(network::abnormalClosure, std::string())));
    const auto lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "debug: Realtime translation session close did not complete before socket shutdown: Realtime "
                        "translation session did not close before the socket timeout."),
              lines.end());
}

// A service that stopped reading: the close request waits behind audio that never leaves, and the
// one close limit still ends the disconnect, dropping the socket.
TEST_F(RealtimeTranslationClientTest, ACloseRequestStuckBehindAudioEndsWithinTheCloseLimit) {
    acceptOpens();
    auto connection = connect(OpenAICredentialKind::chatGPTAccessToken);
    task(0).sending.hold();
    auto stuck = send(Bytes{1, 2});
    harness.runUntil([&] { return task(0).sending.waitingCount() == 1; });

    const auto start = std::chrono::steady_clock::now();
    auto stopped = disconnect();
    // The explicit 2 s cap makes a disconnect that never ends fail here. The audio stays held
    // throughout, and the bed's destructor releases it.
    ASSERT_TRUE(harness.runUntil([&] { return stopped->done; }, 2s));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, configuration.closeTimeout);
    EXPECT_LT(took, 1s);
    EXPECT_FALSE(stopped->error);
    EXPECT_THAT(task(0).cancelledWith, ElementsAre(std::make_pair(network::abnormalClosure, std::string())));
    EXPECT_TRUE(connection.received->ended);
}

// The service's reason for closing reaches the user in the same words whichever of the receive
// loop and an audio send hears of the close first.
TEST_F(RealtimeTranslationClientTest, APeerCloseWithAReasonIsToldInTheServicesWords) {
    struct Case {
        const char* name;
        int code;
        std::optional<std::string> reason;
        std::string expected;
    };
    const std::string generic = "Realtime connection closed unexpectedly. Check your network and try again.";
    const std::vector<Case> cases = {
        {"policy with reason", 1008, std::string("Fake policy refusal."), "Fake policy refusal."},
        {"control characters removed", 4000, std::string("Session\x07 expired"), "Session expired"},
        {"reason capped", 4000, std::string(300, 'r'), std::string(199, 'r') + "\xE2\x80\xA6"},
        {"no reason", 1000, std::nullopt, generic},
        {"empty reason", 1011, std::string(), generic},
        {"invalid UTF-8", 1002, std::string("\xC3\x28"), generic},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ClientBed bed;
        bed.acceptOpens();
        auto connection = bed.connect(OpenAICredentialKind::chatGPTAccessToken);
        const auto closed = std::make_exception_ptr(TransportError::closedByPeer(testCase.code, testCase.reason));
        // Set before the send is spawned, so that the audio meets the failure; the receive side
        // then gets the same exception.
        bed.task(0).sending.failWith(closed);
        auto sent = bed.send(Bytes{1, 2});
        bed.task(0).failReceive(closed);
        bed.harness.runUntilIdle();
        ASSERT_TRUE(sent->error);
        EXPECT_EQ(platform::localizedDescription(sent->error, *bed.localization), testCase.expected);
        // Both paths hear of the close, yet the stream carries one error event, so a failed send
        // adds none of its own.
        EXPECT_THAT(connection.received->events, ElementsAre(Event::error(testCase.expected)));
    }
}

// The second call starts while the first may still be waiting for a confirmation that never comes.
// Both finish, but the service sees one close request.
TEST_F(RealtimeTranslationClientTest, DisconnectTwiceSendsOneCloseAndIdleDisconnectIsHarmless) {
    auto idle = disconnect();
    harness.runUntil([&] { return idle->done; });
    EXPECT_FALSE(idle->error);

    acceptOpens();
    auto connection = connect(OpenAICredentialKind::chatGPTAccessToken);
    auto first = disconnect();
    auto second = disconnect();
    harness.runUntil([&] { return first->done && second->done; });
    EXPECT_THAT(task(0).sentFrames, ElementsAre(R"({"type":"session.close"})"));
}

// Sending before any connect gives the same error type as a connect that was stopped, so a caller
// can treat both as a stopped translation.
TEST_F(RealtimeTranslationClientTest, SendingWithoutASocketIsStopped) {
    auto sent = send(Bytes{1, 2});
    harness.runUntilIdle();
    ASSERT_TRUE(sent->error);
    EXPECT_THROW(std::rethrow_exception(sent->error), TranslationRuntimeError);
}

// Unlike a close by the peer, whose reason is turned into user text, a lost connection reaches the
// sender as the TransportError itself.
TEST_F(RealtimeTranslationClientTest, SendErrorsArePassedOn) {
    acceptOpens();
    auto connection = connect(OpenAICredentialKind::chatGPTAccessToken);
    task(0).sending.failWith(std::make_exception_ptr(TransportError(TransportError::Code::networkConnectionLost)));
    auto sent = send(Bytes{1, 2});
    harness.runUntilIdle();
    ASSERT_TRUE(sent->error);
    EXPECT_THROW(std::rethrow_exception(sent->error), TransportError);
}

}  // namespace
}  // namespace orvanelle
