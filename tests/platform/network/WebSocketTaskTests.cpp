// WebSocket tasks of the Beast session against the fake service over real loopback sockets.

#include "platform/network/NetworkTestSupport.h"
#include "support/TemporaryDirectory.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::network::test {
namespace {

using orvanelle::test::FakeFrame;
using orvanelle::test::FakeService;
using orvanelle::test::FakeServiceOptions;
using Kind = DelegateEvent::Kind;
using Code = TransportError::Code;
using Clock = std::chrono::steady_clock;

constexpr std::size_t mebibyte = 1024 * 1024;

// Adds the common steps of these tests to the loopback fixture: start a task, wait for the
// delegate, extract the transport error. Tasks run on the client loop's thread while the test
// thread waits, so results are read through futures, the delegate's recorded events or the
// service's own waits.
class WebSocketTaskTest : public LoopbackServiceTest {
protected:
    // Starts a task on `url` and waits until the delegate hears it opened.
    std::shared_ptr<WebSocketTask> openTask(const std::string& url, const Headers& headers = {}) {
        return openTaskOn(*session, url, headers);
    }
    std::shared_ptr<WebSocketTask> openTask() { return openTask(service.webSocketURL()); }

    // Takes the session as an argument so that tests with their own CA or environment can reuse
    // it. The wait works for sessions from makeSession, because they report to the fixture's one
    // delegate. A failure to open is recorded but not fatal: the task is returned either way, and
    // the calling test goes on.
    std::shared_ptr<WebSocketTask> openTaskOn(NetworkSession& on, const std::string& url, const Headers& headers = {}) {
        auto task = on.webSocketTask(WebSocketRequest(url, headers, 10s));
        task->resume();
        auto opened = delegate->waitFor(task->taskIdentifier(), Kind::opened);
        if (!opened) ADD_FAILURE() << "the task did not open; completion: " << describeCompletion(*task);
        return task;
    }

    std::string describeCompletion(const WebSocketTask& task) {
        // A limit of 0 ms looks at the events recorded so far without blocking, which suits a
        // message about something that has already gone wrong.
        auto completion = delegate->waitFor(task.taskIdentifier(), Kind::completed, 0ms);
        if (!completion) return "none";
        auto failure = transportFailure(completion->error);
        return failure ? failure->detail() : "no transport error";
    }

    // A task to the service through `on` ends with the secure-connection failure.
    void expectRefusedAsUntrusted(NetworkSession& on) {
        // The task is resumed without openTaskOn, which would record a failure when the open does
        // not come.
        auto task = on.webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s));
        task->resume();
        auto failure = completionFailure(*task);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), Code::secureConnectionFailed) << failure->detail();
    }

    // Waits for the task's completion and returns its transport error.
    std::optional<TransportError> completionFailure(const WebSocketTask& task, std::chrono::milliseconds limit = 10s) {
        auto completion = delegate->waitFor(task.taskIdentifier(), Kind::completed, limit);
        // Two different outcomes return nothing: a missing completion, which records a failure
        // here, and a completion without a transport error, which does not. Callers that expect an
        // error therefore still need to assert that they got one.
        if (!completion) {
            ADD_FAILURE() << "the task did not complete";
            return std::nullopt;
        }
        return transportFailure(completion->error);
    }

    // An open task whose peer reads nothing, with a receive waiting and a 16 MiB send stuck
    // behind the full socket buffer.
    struct StalledTask {
        std::shared_ptr<WebSocketTask> task;
        std::future<WebSocketMessage> receive;
        std::future<void> stalledSend;
    };
    // Must return a value, so it can use only non-fatal checks; callers test HasFailure() before
    // they go on.
    StalledTask stallASend() {
        // Set before the open, so the peer never starts reading this connection.
        service.ignoreFrames(true);
        StalledTask stalled{openTask(), {}, {}};
        stalled.receive = loop.start(stalled.task->receive());
        stalled.stalledSend = loop.start(stalled.task->send(std::string(16 * mebibyte, 'x')));
        // Gives the loop time to fill the socket buffers. The zero wait that follows then shows
        // that the 16,777,216-byte send is still unfinished, which the cancel tests rely on.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(stalled.stalledSend.wait_for(0ms), std::future_status::timeout) << "the send should be stuck";
        return stalled;
    }

    // Finds the close frame even when other frames came first. Each round asks for one frame more
    // than the last and then searches all frames so far: with two text frames ahead of the close,
    // rounds one and two find nothing and round three returns it. The rounds share one deadline,
    // so many frames cannot stretch the wait beyond `limit`.
    std::optional<FakeFrame> closeFrameSeenByService(std::chrono::milliseconds limit = 5s) {
        auto deadline = Clock::now() + limit;
        for (std::size_t count = 1; Clock::now() < deadline; ++count) {
            if (!service.waitForFrames(count, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))) break;
            auto frames = service.frames();
            auto close = std::find_if(frames.begin(), frames.end(), [](const FakeFrame& frame) { return frame.kind == FakeFrame::Kind::close; });
            if (close != frames.end()) return *close;
        }
        return std::nullopt;
    }
};

TEST_F(WebSocketTaskTest, OpenSendsTheCallersHeadersAndTheHostNameForSni) {
    const std::string target = "/v1/realtime/translations?model=gpt-realtime-translate";
    Headers headers{{"Authorization", "Bearer sk-test"}, {"User-Agent", "Orvanelle/0.1.0 (test)"}, {"X-Extra", "one"}};

    auto task = openTask(service.webSocketURL(target), headers);

    auto upgrades = service.upgradeRequests();
    ASSERT_EQ(upgrades.size(), 1u);
    const auto& upgrade = upgrades[0];
    EXPECT_EQ(upgrade.target, target);
    EXPECT_EQ(upgrade.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(upgrade.header("X-Extra"), "one");
    EXPECT_EQ(upgrade.header("Host"), "localhost:" + std::to_string(service.port()));
    // Counted over the raw header list, because a lookup by name yields one value and would not
    // reveal a second User-Agent line.
    auto userAgents = std::count_if(upgrade.headers.begin(), upgrade.headers.end(),
                                    [](const auto& header) { return header.first == "User-Agent"; });
    EXPECT_EQ(userAgents, 1) << "the caller's User-Agent replaces the default";
    EXPECT_EQ(upgrade.header("User-Agent"), "Orvanelle/0.1.0 (test)");
    // The name comes from the TLS handshake, not from the HTTP request, so it is compared apart
    // from the Host header and carries no port.
    EXPECT_EQ(upgrade.serverName, "localhost");
}

TEST_F(WebSocketTaskTest, AnAddressLiteralIsVerifiedAgainstTheCertificateAndSentWithoutSni) {
    // Same service and same CA as the default URL, only addressed by number. That the task opens
    // shows the certificate was accepted for the address; TLS allows only DNS names in the server
    // name extension, hence the empty value below.
    auto task = openTask("wss://127.0.0.1:" + std::to_string(service.port()) + "/");

    auto upgrades = service.upgradeRequests();
    ASSERT_EQ(upgrades.size(), 1u);
    EXPECT_EQ(upgrades[0].serverName, std::nullopt);
}

TEST_F(WebSocketTaskTest, ReceivesTextAndBinaryMessagesWithTheirKind) {
    auto task = openTask();
    // The length is needed because the first byte is zero: without it the constructor would stop
    // there and make an empty string.
    const std::string binary("\x00\x01\xfe\xff", 4);
    service.sendText(R"({"type":"session.created"})");
    service.sendBinary(binary);

    auto first = loop.run(task->receive());
    auto second = loop.run(task->receive());

    EXPECT_EQ(first, (WebSocketMessage{WebSocketMessage::Kind::text, R"({"type":"session.created"})"}));
    EXPECT_EQ(second, (WebSocketMessage{WebSocketMessage::Kind::binary, binary}));
}

TEST_F(WebSocketTaskTest, ConcurrentSendsAreWrittenOneAtATimeInOrder) {
    auto task = openTask();
    std::vector<std::string> texts;
    std::vector<std::future<void>> sends;
    // Sixteen messages of 262,144 bytes, 4 MiB together, each filled with its own letter from 'a'
    // to 'p'. Pieces of two messages mixed in one frame, or frames out of order, would show up as
    // a wrong letter. The sends are started one after another on the loop's single thread without
    // waiting for earlier ones.
    for (char letter = 'a'; letter < 'a' + 16; ++letter) {
        texts.push_back(std::string(256 * 1024, letter));
        sends.push_back(loop.start(task->send(texts.back())));
    }
    for (auto& send : sends) {
        ASSERT_EQ(send.wait_for(10s), std::future_status::ready);
        EXPECT_NO_THROW(send.get());
    }

    ASSERT_TRUE(service.waitForFrames(texts.size(), 10s));
    auto frames = service.frames();
    // An exact count: more frames than sends would mean that a message was split or repeated.
    ASSERT_EQ(frames.size(), texts.size());
    for (std::size_t index = 0; index < texts.size(); ++index) {
        EXPECT_EQ(frames[index].kind, FakeFrame::Kind::text);
        EXPECT_EQ(frames[index].data, texts[index]) << "frame " << index;
    }
}

TEST_F(WebSocketTaskTest, SendBeforeTheOpenWaitsForIt) {
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s));
    // Started before resume(), so there is no connection yet; the send must be held and then
    // finish once the upgrade is done.
    auto send = loop.start(task->send("early"));
    task->resume();

    ASSERT_EQ(send.wait_for(10s), std::future_status::ready);
    EXPECT_NO_THROW(send.get());
    ASSERT_TRUE(service.waitForFrames(1, 5s));
    EXPECT_EQ(service.frames()[0].data, "early");
}

TEST_F(WebSocketTaskTest, MessagesUpToSixteenMebibytesArriveAndALargerOneFailsOnlyThatTask) {
    auto task = openTask();
    // Exactly at the limit, 16 * 1,048,576 = 16,777,216 bytes, and so accepted; the second message
    // is one byte longer and must fail. The receives get 30 s, as this much data can take longer
    // than the usual 10 s on a slow machine.
    service.sendBinary(std::string(16 * mebibyte, 'a'));
    auto largest = loop.run(task->receive(), 30s);
    EXPECT_EQ(largest.data.size(), 16 * mebibyte);

    service.sendBinary(std::string(16 * mebibyte + 1, 'b'));
    auto tooBig = loop.start(task->receive());
    ASSERT_EQ(tooBig.wait_for(30s), std::future_status::ready);
    // transportFailure calls get(), which uses up the future, so it can be asked just once and its
    // result is kept.
    auto failure = transportFailure(tooBig);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::other);
    EXPECT_EQ(failure->detail(), "message too big");
    auto completion = completionFailure(*task);
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Code::other);
    auto close = closeFrameSeenByService();
    ASSERT_TRUE(close);
    // 1009 is the WebSocket close code for a message too big to process: the peer is told why, not
    // merely cut off.
    EXPECT_EQ(close->closeCode, 1009);

    // A second task on the same session shows that the failure stayed with the first one.
    auto next = openTask();
    EXPECT_NE(next->taskIdentifier(), task->taskIdentifier());
    service.sendText("still here");
    EXPECT_EQ(loop.run(next->receive()).data, "still here");
}

TEST_F(WebSocketTaskTest, InvalidUtf8InATextFrameFailsTheConnection) {
    auto task = openTask();
    // Neither byte can occur anywhere in UTF-8, so the text frame is invalid whatever surrounds
    // them.
    service.sendText(std::string("\xff\xfe", 2));

    auto receive = loop.start(task->receive());
    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    auto failure = transportFailure(receive);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::other);
    auto close = closeFrameSeenByService();
    ASSERT_TRUE(close);
    // 1007 is the close code for data that does not match the message type, such as text that is
    // not UTF-8.
    EXPECT_EQ(close->closeCode, 1007);
}

// The fake's realtime answers, which end-to-end runs of the application rely on.
TEST_F(WebSocketTaskTest, TheFakeServiceEchoesAudioAppendsAndAnswersSessionCloseWhenAskedTo) {
    service.echoTranscripts(true);
    auto task = openTask();

    // One append produces three messages in a fixed order: input transcript, output transcript,
    // then the same audio sent back. All three must be received here, or the later receive would
    // get a leftover instead of waiting.
    loop.run(task->send(R"({"type":"session.input_audio_buffer.append","audio":"AAAA"})"));
    EXPECT_EQ(loop.run(task->receive()).data, R"({"type":"session.input_transcript.delta","delta":"heard 1 "})");
    EXPECT_EQ(loop.run(task->receive()).data, R"({"type":"session.output_transcript.delta","delta":"said 1 "})");
    EXPECT_EQ(loop.run(task->receive()).data, R"({"type":"session.output_audio.delta","delta":"AAAA"})");

    service.answerSessionClose(false);
    loop.run(task->send(R"({"type":"session.close"})"));
    // Two frames in all, the append and the close request. Waiting for them proves the request
    // arrived, so the silence checked next is the service's choice and not a delay.
    ASSERT_TRUE(service.waitForFrames(2, 5s));
    auto unanswered = loop.start(task->receive());
    EXPECT_EQ(unanswered.wait_for(300ms), std::future_status::timeout);
    // Ends the receive that would otherwise stay pending, and checks that cancelling releases it.
    task->cancel(1000, "Stopped");
    EXPECT_EQ(unanswered.wait_for(5s), std::future_status::ready);
}

struct PeerClose {
    int code;
    std::optional<std::string> reason;
};

class PeerCloseTest : public WebSocketTaskTest, public testing::WithParamInterface<PeerClose> {};

TEST_P(PeerCloseTest, TheDelegateHearsOpenCloseCompleteAndThePendingReceiveFails) {
    // Scripted before the open, so the close may arrive before or after the receive starts; the
    // expected result is the same in both cases.
    service.closeAfterUpgrade(GetParam().code, GetParam().reason);
    auto task = openTask();

    auto receive = loop.start(task->receive());
    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    auto failure = transportFailure(receive);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::closedByPeer);
    EXPECT_EQ(failure->closeCode(), GetParam().code);
    EXPECT_EQ(failure->closeReason(), GetParam().reason);

    ASSERT_TRUE(delegate->waitFor(task->taskIdentifier(), Kind::completed));
    auto events = delegate->events(task->taskIdentifier());
    // Fatal on mismatch, because events[1] and events[2] are read by position afterwards.
    ASSERT_THAT(kinds(events), testing::ElementsAre(Kind::opened, Kind::closed, Kind::completed));
    EXPECT_EQ(events[1].closeCode, GetParam().code);
    EXPECT_EQ(events[1].reason, GetParam().reason);
    EXPECT_EQ(events[2].error, nullptr) << "a close frame ends the task cleanly";
    EXPECT_EQ(events[2].httpStatus, std::nullopt);

    // Whatever comes later fails the same way, and the delegate hears nothing more.
    auto later = loop.start(task->send("too late"));
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
    auto laterFailure = transportFailure(later);
    ASSERT_TRUE(laterFailure);
    EXPECT_EQ(laterFailure->code(), Code::closedByPeer);
    // An absence cannot be waited for, so a late callback gets 100 ms to turn up before the events
    // are counted again.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(delegate->events(task->taskIdentifier()).size(), 3u);
}

// The test name depends only on whether there is a reason. A third value would repeat one of the
// two names, which GoogleTest rejects, so the generator would have to change with it.
INSTANTIATE_TEST_SUITE_P(Closes, PeerCloseTest,
                         testing::Values(PeerClose{4001, "session expired"}, PeerClose{1000, std::nullopt}),
                         [](const auto& instance) { return instance.param.reason ? "WithReason" : "WithoutReason"; });

// Reading runs from the open on: the service's close ends the task while nobody receives, and a
// later receive or send hears its code and reason.
TEST_F(WebSocketTaskTest, APeerCloseIsSeenWithoutAPendingReceive) {
    service.closeAfterUpgrade(1008, std::string("Fake policy refusal."));
    auto task = openTask();

    auto completion = delegate->waitFor(task->taskIdentifier(), Kind::completed, 5s);
    // No receive was ever started, so this completion can come only from the task's own reading.
    ASSERT_TRUE(completion) << "the close was not seen";
    EXPECT_EQ(completion->error, nullptr);
    auto later = loop.start(task->send("after the close"));
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
    auto failure = transportFailure(later);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::closedByPeer);
    EXPECT_EQ(failure->closeCode(), 1008);
    EXPECT_EQ(failure->closeReason(), "Fake policy refusal.");
}

// Messages that arrive while nobody receives wait, in order, ahead of the close that followed them.
TEST_F(WebSocketTaskTest, MessagesReadAheadAreReceivedInOrderBeforeTheClose) {
    auto task = openTask();
    service.sendText("one");
    service.sendText("two");
    service.closeSessions(4000, std::string("bye"));
    // Waiting for the completion first makes sure that both texts and the close were read before
    // anyone asked. Receiving earlier would test live delivery instead of the stored messages.
    ASSERT_TRUE(delegate->waitFor(task->taskIdentifier(), Kind::completed, 5s));

    EXPECT_EQ(loop.run(task->receive()).data, "one");
    EXPECT_EQ(loop.run(task->receive()).data, "two");
    auto closed = loop.start(task->receive());
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    auto failure = transportFailure(closed);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->closeReason(), "bye");
}

// Pings: a service that answers nothing is lost within the idle limit; a quiet one that answers
// them stays open however long it says nothing.
TEST_F(WebSocketTaskTest, AServiceThatAnswersNothingIsLostAfterTheIdleLimit) {
    service.ignoreFrames(true);
    // The last argument is the idle limit, 400 ms here so that the test ends quickly; the 10 s
    // before it covers the opening only.
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s, 400ms));
    task->resume();
    ASSERT_TRUE(delegate->waitFor(task->taskIdentifier(), Kind::opened));
    // Taken after the open, so the time spent on connecting and the handshake does not count
    // towards the 3 s bound.
    auto start = Clock::now();

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::networkConnectionLost);
    EXPECT_LT(Clock::now() - start, 3s);
}

TEST_F(WebSocketTaskTest, AQuietServiceThatAnswersPingsStaysOpen) {
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s, 400ms));
    task->resume();
    ASSERT_TRUE(delegate->waitFor(task->taskIdentifier(), Kind::opened));

    // Nothing may complete for 1500 ms, more than three times the 400 ms idle limit. The exchange
    // after it shows that the connection still works in both directions rather than merely not
    // having been reported as lost.
    EXPECT_FALSE(delegate->waitFor(task->taskIdentifier(), Kind::completed, 1500ms));
    loop.run(task->send(R"({"type":"session.close"})"));
    EXPECT_EQ(loop.run(task->receive()).data, R"({"type":"session.closed"})");
}

class RefusedUpgradeTest : public WebSocketTaskTest, public testing::WithParamInterface<int> {};

TEST_P(RefusedUpgradeTest, ReportsBadServerResponseWithTheStatus) {
    service.refuseUpgrades(GetParam());
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s));
    task->resume();

    auto failure = completionFailure(*task);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::badServerResponse);
    auto events = delegate->events(task->taskIdentifier());
    // A refused upgrade never counts as opened, and without a WebSocket there is no close to
    // report: completion is the single callback, and it carries the HTTP status.
    ASSERT_THAT(kinds(events), testing::ElementsAre(Kind::completed));
    EXPECT_EQ(events[0].httpStatus, GetParam());
}

// Without a name generator the tests are numbered by position, so 401 is case 0 and 503 is case 4.
INSTANTIATE_TEST_SUITE_P(Statuses, RefusedUpgradeTest, testing::Values(401, 403, 404, 429, 503));

struct Stall {
    const char* name;
    // A member function of the service, called on the fixture's instance before the task starts;
    // it picks the stage at which the opening hangs.
    void (FakeService::*script)();
};

class StalledOpenTest : public WebSocketTaskTest, public testing::WithParamInterface<Stall> {};

TEST_P(StalledOpenTest, TimesOutAtTheRequestTimeout) {
    (service.*GetParam().script)();
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 300ms));
    // Read before resume(), so the measured time includes the whole timeout and the lower bound of
    // 300 ms holds. That bound shows the task waited its full time instead of failing early for
    // another reason.
    auto start = Clock::now();
    task->resume();

    auto failure = completionFailure(*task, 5s);
    auto elapsed = Clock::now() - start;
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::timedOut);
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
}

INSTANTIATE_TEST_SUITE_P(Stalls, StalledOpenTest,
                         testing::Values(Stall{"TcpAcceptedNoTls", &FakeService::neverUpgrade},
                                           Stall{"UpgradeUnanswered", &FakeService::neverAnswerUpgrade}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WebSocketTaskTest, AClosedPortCannotBeConnectedTo) {
    // A bound socket that does not listen: connections to its port are refused, and no one else
    // can take the port meanwhile.
    boost::asio::io_context scratch;
    // Port 0 lets the system choose a free port, which is read back for the URL. The socket has to
    // outlive the task's attempt, since closing it would release the port.
    boost::asio::ip::tcp::socket holder(scratch, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    auto url = "wss://127.0.0.1:" + std::to_string(holder.local_endpoint().port()) + "/";
    auto task = session->webSocketTask(WebSocketRequest(url, {}, 10s));
    task->resume();

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::cannotConnectToHost);
}

TEST_F(WebSocketTaskTest, ANameUnderInvalidIsNotFoundWithoutALookup) {
    // The .invalid top-level domain is reserved and never resolves. The expected code is the
    // definite "not found", not the lookup failure a machine without a working resolver could
    // give.
    auto task = session->webSocketTask(WebSocketRequest("wss://orvanelle-test.invalid/", {}, 10s));
    auto start = Clock::now();
    task->resume();

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::cannotFindHost);
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(WebSocketTaskTest, AnUntrustedCertificateFailsBeforeAnyFrame) {
    expectRefusedAsUntrusted(*makeSession(""));
    // The handshake fails on both sides separately, so the service is given time to notice before
    // its request and frame lists are checked for being empty.
    EXPECT_TRUE(service.waitForFailedTlsHandshakes(1, 5s));
    EXPECT_TRUE(service.upgradeRequests().empty());
    EXPECT_TRUE(service.frames().empty());
}

// Sets an environment variable for one test and puts back what was there.
class ScopedVariable {
public:
    // A null value means the variable is to be absent. The old value is copied before the change,
    // because setenv may invalidate the pointer getenv returned. The environment belongs to the
    // whole process, so whatever should see the new value has to be made while this object lives.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        // An absent variable is kept apart from one set to an empty text: the former is removed
        // again, the latter is set again.
        if (before_) {
            setenv(name_.c_str(), before_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> before_;
};

// The roots are found by subject hash in the certificate folder, as `openssl rehash` links them,
// without reading a bundle: a CA that is only linked there is trusted, and one that is only in a
// file of the folder under another name is not.
TEST_F(WebSocketTaskTest, TheSystemRootsAreLookedUpByHashInTheCertificateFolder) {
    // Closes the file on every way out, including a failed assertion; unique_ptr does not call the
    // deleter when fopen returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> pem(std::fopen(service.caFile().c_str(), "r"), &std::fclose);
    ASSERT_TRUE(pem);
    // With null for the target, OpenSSL allocates the certificate and the caller owns it, hence
    // X509_free.
    std::unique_ptr<X509, void (*)(X509*)> ca(PEM_read_X509(pem.get(), nullptr, nullptr, nullptr), &X509_free);
    ASSERT_TRUE(ca);
    char hash[16];
    // OpenSSL looks for a file named by the eight-digit hexadecimal subject hash plus a counter
    // that starts at 0. A hash of 0x1a2b gives "00001a2b.0". The name takes 10 characters and a
    // terminator, 11 of the 16 bytes.
    std::snprintf(hash, sizeof hash, "%08lx.0", X509_subject_name_hash(ca.get()));

    const orvanelle::test::TemporaryDirectory linked;
    std::filesystem::create_symlink(service.caFile(), linked.path() / hash);
    const orvanelle::test::TemporaryDirectory unlinked;
    std::filesystem::create_symlink("/etc/ssl/certs/" + std::string(hash), unlinked.path() / hash);  // dangling: no such root
    std::filesystem::copy_file(service.caFile(), unlinked.path() / "service-ca.pem");

    // Covers both blocks below: a bundle named in the environment of the test run could otherwise
    // decide the outcome instead of the folder.
    const ScopedVariable noBundle("SSL_CERT_FILE", nullptr);
    {
        // Alive while the session is made and while it connects, so it makes no difference at
        // which of these moments the folder is read. The old value is back before the second block
        // sets its own.
        const ScopedVariable folder("SSL_CERT_DIR", linked.path().c_str());
        auto trusting = makeSession("");
        openTaskOn(*trusting, service.webSocketURL());
    }
    {
        // The same certificate is present here, but under a name that does not come from its hash,
        // so the lookup must miss it.
        const ScopedVariable folder("SSL_CERT_DIR", unlinked.path().c_str());
        expectRefusedAsUntrusted(*makeSession(""));
    }
}

TEST_F(WebSocketTaskTest, ACertificateForAnotherHostFailsEvenFromATrustedAuthority) {
    FakeServiceOptions options;
    options.certificateHost = "service.example";
    FakeService elsewhere(options);
    // The session trusts this service's own CA, which leaves the host name as the reason for the
    // refusal.
    auto trusting = makeSession(elsewhere.caFile());
    auto task = trusting->webSocketTask(WebSocketRequest(elsewhere.webSocketURL(), {}, 10s));
    task->resume();

    auto failure = completionFailure(*task);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::secureConnectionFailed) << failure->detail();
    EXPECT_TRUE(elsewhere.upgradeRequests().empty());
}

TEST(TlsConfiguration, AMissingExtraCaFileFailsAtOnce) {
    try {
        TlsConfiguration configuration(std::string("/nonexistent/orvanelle/ca.pem"));
        // Reached only if the constructor did not throw. FAIL() records the failure and returns
        // from the test; it does not rely on the catch below.
        FAIL() << "the configuration was made";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), Code::secureConnectionFailed);
    }
}

TEST_F(WebSocketTaskTest, CancelSendsTheCloseFrameAndFailsThePendingReceive) {
    auto task = openTask();
    auto receive = loop.start(task->receive());
    std::this_thread::sleep_for(50ms);  // the receive is waiting on the socket

    task->cancel(1000, "Stopped");

    ASSERT_EQ(receive.wait_for(5s), std::future_status::ready);
    auto failure = transportFailure(receive);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::cancelled);
    auto close = closeFrameSeenByService();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->closeCode, 1000);
    EXPECT_EQ(close->data, "Stopped");
    auto completion = completionFailure(*task);
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Code::cancelled);
    // A close started on this side is not reported as closed, unlike one from the peer: the
    // delegate goes from opened straight to completed, with the cancelled error.
    EXPECT_THAT(kinds(delegate->events(task->taskIdentifier())), testing::ElementsAre(Kind::opened, Kind::completed));

    auto later = loop.start(task->send("after cancel"));
    ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
    auto laterFailure = transportFailure(later);
    ASSERT_TRUE(laterFailure);
    EXPECT_EQ(laterFailure->code(), Code::cancelled);
}

// A peer that reads nothing: our close frame waits behind a send that cannot finish, and no
// answer comes.
TEST_F(WebSocketTaskTest, CancelDoesNotWaitLongForAPeerThatNeverAnswersTheClose) {
    auto [task, receive, stalledSend] = stallASend();
    // The checks inside stallASend do not stop the test; without a really stuck send the timings
    // below would mean nothing.
    ASSERT_FALSE(HasFailure());

    auto start = Clock::now();
    task->cancel(1000, "Stopped");

    ASSERT_EQ(receive.wait_for(500ms), std::future_status::ready) << "a pending receive fails at once";
    ASSERT_EQ(stalledSend.wait_for(500ms), std::future_status::ready) << "so does a send in flight";
    auto sendFailure = transportFailure(stalledSend);
    ASSERT_TRUE(sendFailure);
    EXPECT_EQ(sendFailure->code(), Code::cancelled);
    auto completion = completionFailure(*task, 5s);
    auto elapsed = Clock::now() - start;
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Code::cancelled);
    // Completion is reported apart from the pending operations: those fail within 500 ms, while
    // the task itself still gives the peer time to answer. The lower bound shows that this wait
    // took place, the upper one that it is limited.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 3s);
}

// Giving up on a peer: no close frame, no wait, even behind a send that cannot finish.
TEST_F(WebSocketTaskTest, CancelWithAbnormalClosureDropsTheConnectionAtOnce) {
    auto [task, receive, stalledSend] = stallASend();
    ASSERT_FALSE(HasFailure());

    auto start = Clock::now();
    // This code selects the immediate path. The bound of 500 ms below lies under the 900 ms that
    // an ordinary cancel needs at least with the same stalled peer.
    task->cancel(abnormalClosure, "");

    auto completion = completionFailure(*task, 5s);
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Code::cancelled);
    EXPECT_LT(Clock::now() - start, 500ms);
    ASSERT_EQ(stalledSend.wait_for(1s), std::future_status::ready);
    ASSERT_EQ(receive.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(transportFailure(stalledSend)->code(), Code::cancelled);
}

TEST_F(WebSocketTaskTest, CancelDuringConnectAbortsIt) {
    service.neverUpgrade();
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s));
    task->resume();
    // Makes sure the cancel falls between the TCP connection and the upgrade; without this wait it
    // could come before any connection existed and test a different case.
    ASSERT_TRUE(service.waitForConnections(1, 5s));

    auto start = Clock::now();
    task->cancel(1001, "");

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::cancelled);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_THAT(kinds(delegate->events(task->taskIdentifier())), testing::ElementsAre(Kind::completed));
}

TEST_F(WebSocketTaskTest, CancelBeforeResumeCompletesWithoutConnecting) {
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {}, 10s));
    // The order is the point: resume() on a task already cancelled must not start a connection,
    // yet the delegate still has to hear a completion.
    task->cancel(1000, "Stopped");
    task->resume();

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::cancelled);
    // Waits the full 200 ms when all is well, since a connection could otherwise arrive just after
    // the check.
    EXPECT_FALSE(service.waitForConnections(1, 200ms));
}

TEST_F(WebSocketTaskTest, AReleasedTaskFinishesItsPendingReceive) {
    auto task = openTask();
    // Saved first, because the pointer is empty after the reset and the delegate's events are
    // found by this number.
    auto identifier = task->taskIdentifier();
    auto receive = loop.start(task->receive());
    // Drops the test's reference while the receive is pending. The running operation has to keep
    // what it needs alive, so that the later close still reaches both the receive and the
    // delegate.
    task.reset();
    std::this_thread::sleep_for(50ms);

    service.closeSessions(4000, "bye");

    ASSERT_EQ(receive.wait_for(5s), std::future_status::ready);
    auto failure = transportFailure(receive);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::closedByPeer);
    auto closed = delegate->waitFor(identifier, Kind::closed, 5s);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->reason, "bye");
}

// Refusals that must come before any connection: no lookup, no socket.
struct Refusal {
    const char* name;
    std::string url;
    Code code;
};

class RefusedRequestTest : public WebSocketTaskTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedRequestTest, FailsAtOnceWithoutConnecting) {
    auto task = session->webSocketTask(WebSocketRequest(GetParam().url, {}, 10s));
    auto start = Clock::now();
    task->resume();

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), GetParam().code);
    // The elapsed time stands in for "no connection was tried", since the fake service cannot see
    // attempts made to foreign addresses.
    EXPECT_LT(Clock::now() - start, 1s) << "a connection to the address would take the request's 10 s timeout";
}

// Unencrypted ws is refused for any host that is not loopback, by name or by number, as a
// secure-connection failure; a wrong scheme or text that is no URL gives the general code. The
// addresses come from ranges reserved for documentation. Plain ws to loopback is allowed, as the
// "Plain" transport case shows.
INSTANTIATE_TEST_SUITE_P(
    Urls, RefusedRequestTest,
    testing::Values(Refusal{"PlainToADocumentationAddress", "ws://192.0.2.1/", Code::secureConnectionFailed},
                      Refusal{"PlainToAName", "ws://example.com/realtime", Code::secureConnectionFailed},
                      Refusal{"PlainToAnIpv6Address", "ws://[2001:db8::1]:8080/", Code::secureConnectionFailed},
                      Refusal{"HttpSchemeForASocket", "https://localhost/", Code::other},
                      Refusal{"NotAUrl", "realtime", Code::other}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(WebSocketTaskTest, ALineBreakInAHeaderIsRefused) {
    // Written out as it stands, the value would end its line and begin a second header, so the
    // request must fail before a socket is opened.
    auto task = session->webSocketTask(WebSocketRequest(service.webSocketURL(), {{"Authorization", "Bearer a\r\nX-Injected: 1"}}, 10s));
    task->resume();

    auto failure = completionFailure(*task, 5s);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::other);
    EXPECT_FALSE(service.waitForConnections(1, 200ms));
}

// Both kinds of transport, for what differs between them underneath.
class TransportKindTest : public WebSocketTaskTest, public testing::WithParamInterface<bool> {
protected:
    // GoogleTest sets the parameter before it constructs the fixture, so it can be read here. The
    // TLS choice belongs to the service's options, which is why these tests use their own service
    // instead of the inherited one.
    TransportKindTest() {
        FakeServiceOptions options;
        options.tls = GetParam();
        target = std::make_unique<FakeService>(options);
    }
    std::unique_ptr<FakeService> target;
};

TEST_P(TransportKindTest, ExchangesMessagesOverLoopback) {
    auto trusting = makeSession(target->caFile());
    auto task = openTaskOn(*trusting, target->webSocketURL());

    loop.run(task->send(R"({"type":"session.close"})"));

    EXPECT_EQ(loop.run(task->receive()).data, R"({"type":"session.closed"})");
}

TEST_P(TransportKindTest, ADroppedConnectionFailsTheReceiveAndCompletesWithTheError) {
    auto trusting = makeSession(target->caFile());
    auto task = openTaskOn(*trusting, target->webSocketURL());
    auto receive = loop.start(task->receive());
    // Lets the receive reach its waiting state, so that the drop hits a pending operation.
    std::this_thread::sleep_for(50ms);

    target->dropConnections();

    ASSERT_EQ(receive.wait_for(5s), std::future_status::ready);
    auto failure = transportFailure(receive);
    ASSERT_TRUE(failure);
    // A drop without a close frame can surface as end of file, a reset or, under TLS, a truncated
    // stream. The classification gives all three this one code, so both transports share the
    // expectation. With no close frame, the delegate hears no closed event either.
    EXPECT_EQ(failure->code(), Code::networkConnectionLost);
    auto completion = completionFailure(*task);
    ASSERT_TRUE(completion);
    EXPECT_EQ(completion->code(), Code::networkConnectionLost);
    EXPECT_THAT(kinds(delegate->events(task->taskIdentifier())), testing::ElementsAre(Kind::opened, Kind::completed));
}

// Bool() supplies false and then true, so the plain transport runs first.
INSTANTIATE_TEST_SUITE_P(Transports, TransportKindTest, testing::Bool(),
                         [](const auto& instance) { return instance.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace orvanelle::network::test
