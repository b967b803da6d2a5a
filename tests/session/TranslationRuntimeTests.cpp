/*
 * Runs a TranslationRuntime over scripted fakes and checks the events it emits, the order of calls
 * it makes and the lines it logs. RuntimeBed owns an io_context harness, the fakes and the
 * runtime; the fakes write to one shared call log, so order can be compared across collaborators.
 * A coroutine drains the runtime's event stream into a vector, and the helpers push input or spawn
 * a call, then run the context until idle so that assertions see a settled state. To stop between
 * two steps, a test holds a fake's gate before the call, acts while the runtime waits there, then
 * releases or fails the gate and runs the context again.
 */
#include "session/PcmInputGain.h"
#include "session/TranslationRuntime.h"

#include "platform/Localization.h"
#include "platform/Logger.h"
#include "model/TranslationRuntimeError.h"
#include "support/FakeSessionCollaborators.h"
#include "support/IoHarness.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using test::CallLog;
using testing::ElementsAre;
using Event = TranslationRuntimeEvent;

// These texts are compared in full with the runtime's fatal error events, so a change of wording
// in the runtime has to be made here too.
constexpr const char* closedUnexpectedly = "Realtime connection closed unexpectedly. Check your network and try again.";
constexpr const char* captureStopped =
    "Microphone capture stopped unexpectedly. Check your audio route and start translation again.";

// The stream is taken by value so that the coroutine frame owns the consumer end for as long as it
// waits. The vector is only pointed to and must outlive the coroutine. The loop ends when next()
// yields an empty optional, which marks the end of the stream.
asio::awaitable<void> collect(platform::AsyncStream<Event> stream, std::vector<Event>* events) {
    while (auto event = co_await stream.next()) events->push_back(std::move(*event));
}

// A loud chunk (rms well above the lift target), so the runtime sends its bytes unchanged.
Bytes loudChunk(std::int16_t value, std::size_t samples = 240) {
    // Each sample takes two bytes, so the default 240 samples make 480 bytes. Since the samples
    // are all equal, the rms is simply their magnitude: 10000 of 32767 is about 0.31, far above
    // the 0.07 target.
    Bytes bytes(samples * 2);
    for (std::size_t i = 0; i < samples; ++i) pcm16::setSample(bytes, i, value);
    return bytes;
}

// The runtime on a single-threaded io_context with scriptable fakes around it.
struct RuntimeBed {
    // The runtime gets its own strand on the harness context. The collector is spawned before any
    // start, so the first status event already has a consumer, though it runs only once a helper
    // drives the context.
    RuntimeBed() {
        settings.targetLanguageCode = "de";
        TranslationRuntime::Dependencies dependencies{credentials, audio, provider, client, refresh};
        runtime = TranslationRuntime::make(asio::make_strand(harness.io), dependencies,
                                           std::make_shared<platform::Localization>(), logSink, "test.orvanelle");
        asio::co_spawn(harness.io, collect(std::move(runtime->events()), &events), asio::detached);
    }

    // The collector holds a pointer to this object's events and the spawned lambdas capture this,
    // so a copy would leave them working on the original.
    RuntimeBed(const RuntimeBed&) = delete;
    RuntimeBed& operator=(const RuntimeBed&) = delete;

    // Opens the gates before stopping, because stop itself goes through the socket disconnect and
    // the audio stop and would wait there for good if a test left them held. The last run lets the
    // remaining coroutines finish while the members they use still exist.
    ~RuntimeBed() {
        credentials->load.releaseAll();
        provider->token.releaseAll();
        client->connecting.releaseAll();
        client->sending.releaseAll();
        client->disconnecting.releaseAll();
        audio->starting.releaseAll();
        audio->playing.releaseAll();
        audio->stopping.releaseAll();
        stop();
        runtime.reset();
        harness.runUntilIdle();
    }

    // Returns once the context is idle, which is not always when the start is complete: with a
    // gate held, the outcome is still pending and the caller checks done after releasing the gate.
    std::shared_ptr<test::IoHarness::Outcome> start() {
        auto outcome = harness.spawn([this] { return runtime->start(settings); });
        harness.runUntilIdle();
        return outcome;
    }
    // Works like start(): with the audio stop or the disconnect held, the returned outcome may
    // still be pending.
    std::shared_ptr<test::IoHarness::Outcome> stop() {
        auto outcome = harness.spawn([this] { return runtime->stop(); });
        harness.runUntilIdle();
        return outcome;
    }
    // Brings the runtime to the listening state and then clears events and calls, so later
    // assertions list just what follows. The log is kept, which is why tests of a running session
    // look at its last lines or search it. It returns void because the ASSERT macros need that.
    void startListening() {
        auto outcome = start();
        ASSERT_TRUE(outcome->done);
        ASSERT_FALSE(outcome->error);
        ASSERT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                        Event::statusChanged(TranslationStatus::listening)));
        events.clear();
        calls->clear();
    }
    // Plays the service's side: the event enters the fake client's stream and is handled as far as
    // the gates allow before this returns.
    void fromService(RealtimeTranslationEvent event) {
        client->service.yield(std::move(event));
        harness.runUntilIdle();
    }
    // Plays the microphone's side, with the same run until idle, so that one call equals one chunk
    // handled unless the send is held.
    void captured(Bytes pcm) {
        audio->capture.yield(PcmAudioChunk(std::move(pcm)));
        harness.runUntilIdle();
    }
    // Flattens each record to "level: message" and checks on the way that it carries the runtime's
    // category and the subsystem given to make().
    std::vector<std::string> logMessages() const {
        std::vector<std::string> messages;
        for (const auto& record : logSink->records()) {
            EXPECT_EQ(record.category, "runtime");
            EXPECT_EQ(record.subsystem, "test.orvanelle");
            messages.push_back(record.level + ": " + record.message);
        }
        return messages;
    }
    // The message of the last fatal error the runtime reported; empty when there was none.
    std::string lastFailureMessage() const {
        // Each fatal error overwrites the one before, so the last one remains.
        std::string message;
        for (const auto& event : events) {
            if (event.kind() == Event::Case::fatalError) message = event.text();
        }
        return message;
    }
    // Gives the description that a start failure is expected to report, from the exception the
    // start itself threw.
    static std::string failureText(const std::exception_ptr& error) {
        return platform::localizedDescription(error, platform::Localization());
    }

    // Declared first and so destroyed last: the io_context outlives the runtime, the fakes and the
    // streams whose coroutines run on it.
    test::IoHarness harness;
    // Must stand before the fakes, since their initializers below pass this pointer on and members
    // are initialized in declaration order.
    CallLog calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<test::FakeCredentialStore> credentials = std::make_shared<test::FakeCredentialStore>(calls);
    std::shared_ptr<test::FakeClientSecretProvider> provider = std::make_shared<test::FakeClientSecretProvider>(calls);
    std::shared_ptr<test::FakeRealtimeClient> client = std::make_shared<test::FakeRealtimeClient>(calls);
    std::shared_ptr<test::FakeAudioIO> audio = std::make_shared<test::FakeAudioIO>(calls);
    // A refresh that finds no credential. The tests check only that a refresh function reaches the
    // provider.
    CredentialRefresh refresh = []() -> asio::awaitable<std::optional<OpenAICredential>> { co_return std::nullopt; };
    std::shared_ptr<platform::LogSink> logSink = platform::LogSink::memory();
    TranslationSettings settings;
    std::shared_ptr<TranslationRuntime> runtime;
    std::vector<Event> events;
};

// RuntimeBed is kept apart from the gtest fixture so that table tests can also build a fresh bed
// for each case inside one test body.
class TranslationRuntimeTest : public testing::Test, public RuntimeBed {};

// Common paths: exact event sequences, calls and log lines.

TEST_F(TranslationRuntimeTest, SuccessfulStartConnectsThenStartsAudioAndListens) {
    auto outcome = start();
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::listening)));
    // The order matters: the token needs the credential, the socket needs the token, and audio
    // starts only after the socket is connected.
    EXPECT_THAT(*calls, ElementsAre("credentials.load", "provider.token", "client.connect", "audio.start"));
    // The language from the settings must reach both the token request and the connection.
    EXPECT_THAT(provider->targetLanguageCodes, ElementsAre("de"));
    EXPECT_TRUE(provider->receivedRefresh);
    EXPECT_THAT(client->connectedLanguages, ElementsAre("de"));
    EXPECT_THAT(logMessages(), ElementsAre("info: Starting translation session to de",
                                           "info: Loaded credential of kind api_key",
                                           "info: Prepared Realtime bearer token; sends session update: true",
                                           "info: Realtime translation socket connected",
                                           "info: Audio capture and playback started",
                                           "info: Translation session is listening"));
}

TEST_F(TranslationRuntimeTest, UserStopCleansUpInOrderAndReportsReady) {
    startListening();
    stop();
    // startListening cleared the earlier events, so ready is the single event a user's stop adds.
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::ready)));
    EXPECT_THAT(*calls, ElementsAre("client.disconnect", "audio.stop"));
    auto log = logMessages();
    // The log still holds the lines of the start, so just its end is compared. The size check
    // keeps the index log.size() - 2 from wrapping below zero.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "info: Cleaning up translation session");
    EXPECT_EQ(log.back(), "info: Translation session stopped");
}

// With no session running, stop still releases both resources, but audio goes first, the reverse
// of the order used for a running session, and nothing is logged.
TEST_F(TranslationRuntimeTest, StopWhileIdleReleasesAudioThenSocketAndReportsReady) {
    stop();
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::ready)));
    EXPECT_THAT(*calls, ElementsAre("audio.stop", "client.disconnect"));
    EXPECT_TRUE(logMessages().empty());
}

// The second start completes without an error, emits no second connecting event and touches none
// of the collaborators, so the running session goes on undisturbed.
TEST_F(TranslationRuntimeTest, StartWhileRunningDoesNothing) {
    startListening();
    auto outcome = start();
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(calls->empty());
}

TEST_F(TranslationRuntimeTest, MissingCredentialFailsTheStart) {
    // The store answers normally here, with an empty optional, so the runtime has to turn the
    // absence into an error of its own.
    credentials->load.respondWith([] { return std::optional<OpenAICredential>(); });
    auto outcome = start();
    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->error);
    EXPECT_THROW(std::rethrow_exception(outcome->error), TranslationRuntimeError);
    const std::string message = failureText(outcome->error);
    EXPECT_EQ(message, TranslationRuntimeError::missingCredential().what());
    EXPECT_THAT(events,
                ElementsAre(Event::statusChanged(TranslationStatus::connecting), Event::fatalError(message)));
    // Cleanup disconnects and stops audio even though neither the socket nor the audio had been
    // started.
    EXPECT_THAT(*calls, ElementsAre("credentials.load", "client.disconnect", "audio.stop"));
    // The failure is logged twice: a short reason where it is found, before the cleanup, and the
    // full description afterwards, when the start is reported as failed.
    EXPECT_THAT(logMessages(), ElementsAre("info: Starting translation session to de",
                                           "error: Translation start failed: missing credential",
                                           "info: Cleaning up translation session",
                                           "error: Translation start failed: " + message));
}

// Each start step that throws ends the start with the error's own description, after a cleanup.
TEST_F(TranslationRuntimeTest, EveryFailingStartStepReportsItsErrorAndCleansUp) {
    // The expected calls are the start steps up to and including the broken one, followed by the
    // two cleanup calls. A failing step still records its call: for the socket that gives load,
    // token, connect, then disconnect and audio stop.
    struct Case {
        const char* step;
        std::function<void(RuntimeBed&, std::exception_ptr)> breakStep;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"credential store", [](auto& t, auto e) { t.credentials->load.failWith(e); },
         {"credentials.load", "client.disconnect", "audio.stop"}},
        {"bearer token", [](auto& t, auto e) { t.provider->token.failWith(e); },
         {"credentials.load", "provider.token", "client.disconnect", "audio.stop"}},
        {"socket", [](auto& t, auto e) { t.client->connecting.failWith(e); },
         {"credentials.load", "provider.token", "client.connect", "client.disconnect", "audio.stop"}},
        {"audio", [](auto& t, auto e) { t.audio->starting.failWith(e); },
         {"credentials.load", "provider.token", "client.connect", "audio.start", "client.disconnect", "audio.stop"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.step);
        // A new bed for each case, because a scripted failure, the events and the log would
        // otherwise carry over into the next one.
        RuntimeBed fixture;
        testCase.breakStep(fixture, std::make_exception_ptr(std::runtime_error(std::string(testCase.step) + " broke")));
        auto outcome = fixture.start();
        ASSERT_TRUE(outcome->done);
        ASSERT_TRUE(outcome->error);
        EXPECT_THAT(fixture.events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                                Event::fatalError(std::string(testCase.step) + " broke")));
        EXPECT_EQ(*fixture.calls, testCase.calls);
        // The failure line comes after the cleanup line, so it is the last in the log.
        EXPECT_EQ(fixture.logMessages().back(), "error: Translation start failed: " + std::string(testCase.step) + " broke");
    }
}

// An exception whose what() is empty would show the user a blank error, so the runtime puts a
// general sentence in its place. The start still ends with the exception.
TEST_F(TranslationRuntimeTest, StartFailureWithEmptyDescriptionReportsStoppedUnexpectedly) {
    provider->token.failWith(std::make_exception_ptr(std::runtime_error("")));
    auto outcome = start();
    EXPECT_TRUE(outcome->error);
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::fatalError("Translation stopped unexpectedly.")));
}

TEST_F(TranslationRuntimeTest, AudioStartFailureDropsTheServiceEventStream) {
    audio->starting.failWith(std::make_exception_ptr(std::runtime_error("no audio")));
    // Holding the token makes the start suspend once and resume later, so the audio failure
    // happens in a resumed coroutine and not during the first run.
    provider->token.hold();
    auto outcome = start();
    provider->token.release();
    harness.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    // The consumer end was dropped, so the client's producer end is told the stream ended.
    EXPECT_EQ(client->service.yield(RealtimeTranslationEvent::ignored()), platform::StreamYieldResult::terminated);
}

// Interleavings at the suspension points of a start.

TEST_F(TranslationRuntimeTest, StopWhileTheTokenIsAwaitedEndsTheStartQuietly) {
    provider->token.hold();
    auto outcome = start();
    // Confirms that the start really is suspended in the token request; otherwise the stop below
    // would test a different moment.
    ASSERT_EQ(provider->token.waitingCount(), 1u);
    stop();
    provider->token.release();
    harness.runUntilIdle();
    // The token arrives after the stop. The start then notices that its session is over and
    // returns without an error, so the events end with ready and the connection is never
    // attempted.
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::ready)));
    EXPECT_EQ(client->connecting.callCount(), 0);
}

TEST_F(TranslationRuntimeTest, StopWhileConnectingAndConnectThenFailsIsIgnored) {
    client->connecting.hold();
    auto outcome = start();
    ASSERT_EQ(client->connecting.waitingCount(), 1u);
    stop();
    // The held connect now fails, after the user has already stopped. The failure belongs to a
    // session that no longer exists, so it is logged at info level and neither thrown nor sent as
    // a fatal error.
    client->connecting.fail(std::make_exception_ptr(TranslationRuntimeError::stopped()));
    harness.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::ready)));
    EXPECT_EQ(logMessages().back(), "info: Ignoring start failure after translation session was stopped");
    EXPECT_EQ(audio->starting.callCount(), 0);
}

TEST_F(TranslationRuntimeTest, StopWhileConnectingAndConnectThenSucceedsClosesTheStaleSocket) {
    client->connecting.hold();
    auto outcome = start();
    stop();
    // Drops the calls made by the stop itself, leaving those the resumed start makes.
    calls->clear();
    // The connect succeeds after the stop has already disconnected, so this socket was opened too
    // late for that cleanup. The start has to close it itself. Audio was not started, so no audio
    // stop follows.
    client->connecting.release();
    harness.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_THAT(*calls, ElementsAre("client.disconnect"));
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::ready)));
}

// Here the socket is connected and audio finishes starting after the stop, so the resumed start
// has two resources to give back. The stop has already reported ready, and the late teardown must
// not report it again.
TEST_F(TranslationRuntimeTest, StopWhileAudioStartsTearsDownSocketThenAudio) {
    audio->starting.hold();
    auto outcome = start();
    stop();
    calls->clear();
    audio->starting.release();
    harness.runUntilIdle();
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->error);
    EXPECT_THAT(*calls, ElementsAre("client.disconnect", "audio.stop"));
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::ready)));
}

TEST_F(TranslationRuntimeTest, StaleStartFailureAfterANewerStartIsNeverReported) {
    // The gate stays held across both starts, so two sessions wait in the same step and can be
    // ended one at a time.
    audio->starting.hold();
    auto first = start();
    stop();
    auto second = start();  // waits in audio start too, behind the first
    ASSERT_EQ(audio->starting.waitingCount(), 2u);
    // Ends the wait of the first session; the second stays held until the release below.
    audio->starting.fail(std::make_exception_ptr(std::runtime_error("first session's audio broke")));
    harness.runUntilIdle();
    ASSERT_TRUE(first->done);
    // The first start returns without an error although its audio failed, because a stop and a
    // newer start have replaced it. The event list shows the same: two complete sequences with no
    // fatal error between them.
    EXPECT_FALSE(first->error);
    audio->starting.release();
    harness.runUntilIdle();
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(second->error);
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::ready),
                                    Event::statusChanged(TranslationStatus::connecting),
                                    Event::statusChanged(TranslationStatus::listening)));
}

TEST_F(TranslationRuntimeTest, NewerStartDuringAFailedStartsCleanupWins) {
    audio->starting.failWith(std::make_exception_ptr(std::runtime_error("audio broke")));
    // Holding the disconnect keeps the first start in the middle of its cleanup, which is the
    // window in which a second start can overtake it.
    client->disconnecting.hold();
    auto first = start();  // fails in audio start and waits in the cleanup's disconnect
    ASSERT_EQ(client->disconnecting.waitingCount(), 1u);
    // Replaces the scripted failure, so the second session's audio start succeeds.
    audio->starting.respondWith([] { return test::Done{}; });
    auto second = start();  // the runtime is idle again, so this one goes ahead
    client->disconnecting.releaseAll();
    harness.runUntilIdle();
    ASSERT_TRUE(first->done);
    EXPECT_FALSE(first->error);
    ASSERT_TRUE(second->done);
    EXPECT_FALSE(second->error);
    const auto log = logMessages();
    EXPECT_NE(std::find(log.begin(), log.end(), "info: Ignoring start failure after a newer translation session began"),
              log.end());
    // The first failure must not surface as a fatal error, since the user would take it for a
    // failure of the session now running.
    for (const auto& event : events) EXPECT_NE(event.kind(), Event::Case::fatalError) << event;
    EXPECT_EQ(events.back(), Event::statusChanged(TranslationStatus::listening));
    // The stale cleanup left the newer session's audio alone.
    EXPECT_EQ(std::count(calls->begin(), calls->end(), "audio.stop"), 0);
    // The result enqueued shows that the capture stream still has a consumer, so the newer session
    // is still listening to the microphone.
    EXPECT_EQ(audio->capture.yield(PcmAudioChunk(loudChunk(10000))), platform::StreamYieldResult::enqueued);
}

// The running session.

TEST_F(TranslationRuntimeTest, CapturedAudioIsLiftedMeasuredAndSent) {
    startListening();
    Bytes quiet(480);
    for (std::size_t i = 0; i < 240; ++i) pcm16::setSample(quiet, i, 328);  // rms about 0.01: lifted to the 0.07 target
    captured(quiet);
    ASSERT_EQ(client->sent.size(), 1u);
    // A constant 328 has an rms of about 0.01. Lifting it to 0.07 of full scale gives 0.07 * 32767
    // = 2293.7, rounded to 2294.
    EXPECT_EQ(pcm16::sample(client->sent[0], 0), 2294);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind(), Event::Case::inputVolumeChanged);
    // The level is measured on the lifted samples, not the captured ones: 2294 / 32767 is about
    // 0.070, its root about 0.265, and three times that about 0.79.
    EXPECT_NEAR(events[0].level(), 3.0 * std::sqrt(2294.0 / 32767.0), 1e-9);
}

// Levels reach the event stream a few times a second, not per 20 ms chunk: the first at once, then
// once per 100 ms of audio, each chunk's level in order, and always before any other event.
TEST_F(TranslationRuntimeTest, CapturedLevelsGoOutInBatchesAheadOfEveryOtherEvent) {
    startListening();
    std::vector<Bytes> chunks;
    // The values run from 4000 to 11000 in steps of 1000, so each chunk has its own level and a
    // swapped or lost one shows. 480 samples are 960 bytes, the 20 ms of one chunk.
    for (std::int16_t i = 0; i < 8; ++i) chunks.push_back(loudChunk(static_cast<std::int16_t>(4000 + 1000 * i), 480));
    // Builds the expected event for the chunks from `from` up to but not including `to`, with the
    // same lift and level functions that production code offers.
    const auto levels = [&](std::size_t from, std::size_t to) {
        InputLevels batch;
        for (std::size_t i = from; i < to; ++i) {
            batch.add(PcmAudioChunk::levelOf(PcmInputGain::liftQuietSpeech(chunks[i])), 960);
        }
        return Event::inputVolumeChanged(batch);
    };
    captured(chunks[0]);
    EXPECT_THAT(events, ElementsAre(levels(0, 1)));
    // Chunks 1 to 4 add 4 * 20 = 80 ms, which is less than the 100 ms a batch needs.
    for (std::size_t i = 1; i < 5; ++i) captured(chunks[i]);
    EXPECT_EQ(events.size(), 1u) << "80 ms of audio are held";
    // The fifth held chunk brings the batch to 100 ms, so levels 1 to 5 go out together.
    captured(chunks[5]);
    EXPECT_THAT(events, ElementsAre(levels(0, 1), levels(1, 6)));
    events.clear();

    captured(chunks[6]);
    // The transcript pushes out the level of chunk 6 although only 20 ms are held. The stop below
    // does the same for chunk 7, before its ready status.
    fromService(RealtimeTranslationEvent::inputTranscriptDelta("Hallo"));
    captured(chunks[7]);
    stop();
    EXPECT_THAT(events, ElementsAre(levels(6, 7), Event::inputTranscriptDelta("Hallo"), levels(7, 8),
                                    Event::statusChanged(TranslationStatus::ready)));
    ASSERT_EQ(client->sent.size(), 8u) << "every chunk is still sent on its own";
}

TEST_F(TranslationRuntimeTest, ABatchHoldsAtMost16Levels) {
    startListening();
    // One sample per chunk keeps the held audio far below 100 ms, so it is the count that ends the
    // batch. The first level goes out at once, the next 16 fill one batch, and the 18th is still
    // held.
    for (int i = 0; i < 18; ++i) captured(loudChunk(9000, 1));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].inputLevels().levels().size(), InputLevels::capacity);
    // Each chunk has 2 bytes, so the batch's byte count is 2 * 16 = 32.
    EXPECT_EQ(events[1].byteCount(), 2 * static_cast<std::int64_t>(InputLevels::capacity));
}

TEST_F(TranslationRuntimeTest, StalledSocketKeepsTheNewest64ChunksAndSendsThemInOrder) {
    startListening();
    client->sending.hold();
    captured(loudChunk(10000));  // taken by the send loop, which now waits in the send
    // 65 chunks arrive while the first is stuck in the send, one more than the 64 that are kept,
    // so the oldest waiting one, 10001, is dropped.
    for (std::int16_t i = 1; i <= 65; ++i) captured(loudChunk(static_cast<std::int16_t>(10000 + i)));
    client->sending.releaseAll();
    harness.runUntilIdle();
    // The chunk already in the send plus 64 kept ones. The one at index 1 is therefore 10002 and
    // the one at index 64 is 10065, hence the extra 1 in the expected value.
    ASSERT_EQ(client->sent.size(), 65u);
    EXPECT_EQ(pcm16::sample(client->sent[0], 0), 10000);
    for (std::size_t i = 1; i < 65; ++i) EXPECT_EQ(pcm16::sample(client->sent[i], 0), 10000 + static_cast<int>(i) + 1);
}

TEST_F(TranslationRuntimeTest, ServiceEventsReachTheStreamAndPlaybackInOrder) {
    startListening();
    // With playback held, it becomes visible what is reported before the audio is played and what
    // has to wait.
    audio->playing.hold();
    fromService(RealtimeTranslationEvent::outputAudio(Bytes(10, 1)));
    // Reported before the audio is queued for playback.
    EXPECT_THAT(events, ElementsAre(Event::outputAudioReceived(10)));
    EXPECT_EQ(audio->playing.waitingCount(), 1u);
    fromService(RealtimeTranslationEvent::inputTranscriptDelta("Hallo"));
    EXPECT_EQ(events.size(), 1u);  // the event loop waits for playback before the next event
    audio->playing.releaseAll();
    harness.runUntilIdle();
    // An empty delta is still passed on, while ignored and sessionClosed produce no event.
    fromService(RealtimeTranslationEvent::outputTranscriptDelta(""));
    fromService(RealtimeTranslationEvent::ignored());
    fromService(RealtimeTranslationEvent::sessionClosed());
    EXPECT_THAT(events, ElementsAre(Event::outputAudioReceived(10), Event::inputTranscriptDelta("Hallo"),
                                    Event::outputTranscriptDelta("")));
    EXPECT_THAT(audio->played, ElementsAre(Bytes(10, 1)));
}

TEST_F(TranslationRuntimeTest, SessionClosedAloneChangesNothingUntilTheStreamEnds) {
    startListening();
    fromService(RealtimeTranslationEvent::sessionClosed());
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(calls->empty());
    // It is the end of the service stream that ends the session. No stop was asked for, so it
    // counts as an unexpected close even after a sessionClosed event.
    client->service.finish();
    harness.runUntilIdle();
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::error), Event::fatalError(closedUnexpectedly)));
}

TEST_F(TranslationRuntimeTest, FailuresWhileListeningEndTheSessionWithTheirMessage) {
    // The cause acts on a session that is already listening. The message is the one carried by the
    // service, the send error or the audio device, and a fixed sentence where that source has
    // none.
    struct Case {
        const char* name;
        std::function<void(RuntimeBed&)> cause;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"service error", [](auto& t) { t.fromService(RealtimeTranslationEvent::error("Quota exceeded")); }, "Quota exceeded"},
        {"empty service error", [](auto& t) { t.fromService(RealtimeTranslationEvent::error("")); },
         "Translation stopped unexpectedly."},
        {"service stream ends", [](auto& t) { t.client->service.finish(); }, closedUnexpectedly},
        {"send fails",
         [](auto& t) {
             // The gate is set to fail first; the captured chunk then makes the send loop run into
             // it.
             t.client->sending.failWith(std::make_exception_ptr(TranslationRuntimeError::stopped()));
             t.captured(loudChunk(5000));
         },
         "Translation stopped."},
        {"capture ends with a reason",
         [](auto& t) {
             // The reason is set before the stream is finished, so it is there when the runtime
             // handles the end of the capture.
             t.audio->unexpectedStopMessage = "The selected output device is unavailable: USB.";
             t.audio->capture.finish();
         },
         "The selected output device is unavailable: USB."},
        {"capture ends without a reason", [](auto& t) { t.audio->capture.finish(); }, captureStopped},
        {"capture ends with an empty reason",
         [](auto& t) {
             // An empty reason counts as no reason, so the user doesn't get a blank message.
             t.audio->unexpectedStopMessage = "";
             t.audio->capture.finish();
         },
         captureStopped},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RuntimeBed fixture;
        fixture.startListening();
        testCase.cause(fixture);
        // Needed for the causes that only finish a stream, since finish() is called here without
        // running the context.
        fixture.harness.runUntilIdle();
        std::vector<Event> statusEvents;
        // The send case also emits a level for its chunk, so levels are left out and one
        // expectation fits each of the cases.
        for (const auto& event : fixture.events) {
            if (event.kind() != Event::Case::inputVolumeChanged) statusEvents.push_back(event);
        }
        EXPECT_THAT(statusEvents, ElementsAre(Event::statusChanged(TranslationStatus::error),
                                              Event::fatalError(testCase.message)));
        EXPECT_NE(std::find(fixture.calls->begin(), fixture.calls->end(), "client.disconnect"), fixture.calls->end());
        EXPECT_EQ(fixture.calls->back(), "audio.stop");
        // Idle again: a new session may start at once.
        fixture.events.clear();
        // The gate of the send case would go on failing, so it is reset before the next session.
        // startListening then checks that this session starts without an error and emits just
        // connecting and listening.
        fixture.client->sending.respondWith([] { return test::Done{}; });
        fixture.startListening();
    }
}

// A service's error message is outside text: it reaches the user and the log on one line, without
// control characters and bounded, however long the service made it.
TEST_F(TranslationRuntimeTest, AServiceErrorIsShownWithoutControlCharactersAndBounded) {
    startListening();
    // The escape character vanishes between "Quota" and the space after it, and the run of \r, \n
    // and \x07 ends up as one space before the x, which gives "Quota exceeded x".
    fromService(RealtimeTranslationEvent::error("Quota\x1b exceeded\r\n\x07" + std::string(100000, 'x')));
    const std::string message = lastFailureMessage();
    EXPECT_TRUE(message.starts_with("Quota exceeded x")) << message;
    EXPECT_LE(message.size(), 210u);
    // Where char is signed, the bytes of a multi-byte UTF-8 character are negative. The test for c
    // >= 0 keeps them from being counted as control characters.
    EXPECT_EQ(std::count_if(message.begin(), message.end(), [](char c) { return c >= 0 && c < 0x20; }), 0);
}

TEST_F(TranslationRuntimeTest, FailureLogsItsMessage) {
    startListening();
    fromService(RealtimeTranslationEvent::error("Quota exceeded"));
    const auto log = logMessages();
    // The log is searched because other lines, such as those of the cleanup, may follow the
    // failure.
    EXPECT_NE(std::find(log.begin(), log.end(), "error: Translation session failed: Quota exceeded"), log.end());
}

TEST_F(TranslationRuntimeTest, StreamsEndedByTheUsersStopReportNothingButReady) {
    startListening();
    stop();
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::ready)));
    EXPECT_THAT(*calls, ElementsAre("client.disconnect", "audio.stop"));  // no unexpected-stop question
}

TEST_F(TranslationRuntimeTest, StaleLoopsStayQuietAfterANewSessionStarts) {
    startListening();
    // Copies of the stream handles keep the old session's producer ends in reach, whatever the
    // fakes hold later.
    auto oldService = client->service;
    auto oldCapture = audio->capture;
    audio->stopping.hold();
    stop();  // waits in the audio stop with the old streams still open
    // Neither yield runs the context, so the chunk and the error are both pending when the audio
    // stop is released. The chunk must not be sent and the error must not be reported.
    oldCapture.yield(PcmAudioChunk(loudChunk(3000)));
    oldService.yield(RealtimeTranslationEvent::error("late error"));
    audio->stopping.releaseAll();
    harness.runUntilIdle();
    EXPECT_THAT(events, ElementsAre(Event::statusChanged(TranslationStatus::ready)));
    EXPECT_TRUE(client->sent.empty());
}

TEST_F(TranslationRuntimeTest, UpdateSettingsReachesAudioOnlyWhileRunning) {
    // Without a session the call completes normally but reaches neither the audio nor the log.
    auto idle = harness.spawn([this] { return runtime->updateSettings(settings); });
    harness.runUntilIdle();
    EXPECT_TRUE(idle->done);
    EXPECT_TRUE(calls->empty());
    EXPECT_TRUE(logMessages().empty());

    startListening();
    // A changed mode shows that the settings passed in this call arrive, not those given to
    // start().
    settings.originalAudioMode = OriginalAudioMode::mute;
    harness.spawn([this] { return runtime->updateSettings(settings); });
    harness.runUntilIdle();
    ASSERT_EQ(audio->updates.size(), 1u);
    EXPECT_EQ(audio->updates[0].originalAudioMode, OriginalAudioMode::mute);
    EXPECT_EQ(logMessages().back(), "info: Updated live translation audio settings");
}

TEST_F(TranslationRuntimeTest, UpdateSettingsDuringTheStartReachesAudio) {
    // The start is held before audio exists, yet the update is forwarded: a session counts as
    // running from the beginning of its start.
    provider->token.hold();
    start();
    harness.spawn([this] { return runtime->updateSettings(settings); });
    harness.runUntilIdle();
    EXPECT_EQ(audio->updates.size(), 1u);
}

}  // namespace
}  // namespace orvanelle
