/*
 * Tests the view model in three setups: over a real runtime with fake collaborators, with no
 * runtime, and fed directly from an event stream. Input goes in through the fakes or the feed, the
 * harness runs the io context until idle, and the view model's getters are read afterwards.
 * ViewModelBed owns the shared parts; make() must come before listen(), and listen() before events
 * or audio that belong to a session. Fakes with a hold keep a step waiting, which lets a test look
 * at states in between.
 */
#include "viewmodel/TranslationViewModel.h"

#include "platform/GraphemeText.h"
#include "session/PcmInputGain.h"
#include "model/TranslationRuntimeError.h"
#include "credentials/SecretServiceCredentialStore.h"
#include "support/FakeSessionCollaborators.h"
#include "support/FixedCatalog.h"
#include "support/InMemorySecretItemStore.h"
#include "support/IoHarness.h"
#include "support/TemporaryDirectory.h"

#include <boost/asio/strand.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvanelle {
namespace {

namespace asio = boost::asio;
using testing::ElementsAre;
using Event = TranslationRuntimeEvent;
using Property = TranslationViewModel::Property;
using test::FixedCatalog;

// Keeps settings in memory and counts the saves, so a test can tell reading from writing back.
class MemorySettingsStore final : public SettingsStore {
public:
    [[nodiscard]] TranslationSettings read() const override { return stored; }
    void save(const TranslationSettings& settings) override {
        stored = settings;
        ++saves;
    }
    TranslationSettings stored;
    int saves = 0;
};

// The view model over a real runtime whose collaborators are scripted fakes.
struct ViewModelBed {
    // The stored language is set before any view model exists, because settings are read at
    // construction. Passing false leaves the runtime null, and the view model has to cope with
    // that.
    explicit ViewModelBed(bool withRuntime = true) {
        settingsStore->stored.targetLanguageCode = "de";
        if (withRuntime) {
            runtime = TranslationRuntime::make(asio::make_strand(harness.io), {credentials, audio, provider, client, nullptr},
                                               localization, platform::LogSink::memory(), "test");
        }
    }
    ViewModelBed(const ViewModelBed&) = delete;
    ViewModelBed& operator=(const ViewModelBed&) = delete;
    // The order matters. Held credential reads are released first so that tasks waiting on them
    // can end, then a running session is stopped and drained. The view model goes before the
    // runtime it was given, and the last run drains what their end leaves behind while the io
    // context still exists.
    ~ViewModelBed() {
        credentials->load.releaseAll();
        if (viewModel && viewModel->isTranslating()) viewModel->stopTranslationSession();
        harness.runUntilIdle();
        viewModel.reset();
        runtime.reset();
        harness.runUntilIdle();
    }

    TranslationViewModel& make() {
        viewModel = TranslationViewModel::make(harness.io.get_executor(),
                                               {settingsStore, credentials, runtime, catalog, localization, {"en-US"}, nullptr});
        // Added after construction but before the harness runs, so `notified` holds notices from
        // the start-up tasks, not those sent while constructing.
        viewModel->addObserver([this](Property property) { notified.push_back(property); });
        harness.runUntilIdle();
        return *viewModel;
    }
    // Needs make() first and a session that is not running, since toggling a running one would
    // stop it. The assertion ends this helper, not the calling test.
    void listen() {
        viewModel->toggleTranslation();
        harness.runUntilIdle();
        ASSERT_EQ(viewModel->status(), TranslationStatus::listening);
    }
    // Delivers an event as the runtime would.
    void emitFromService(RealtimeTranslationEvent event) {
        client->service.yield(std::move(event));
        harness.runUntilIdle();
    }

    // First member, so it is destroyed after everything that runs on its io context.
    test::IoHarness harness;
    // The fakes below take this log in their initializers, so it must be declared above them.
    test::CallLog calls = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<test::FakeCredentialStore> credentials = std::make_shared<test::FakeCredentialStore>(calls);
    std::shared_ptr<test::FakeClientSecretProvider> provider = std::make_shared<test::FakeClientSecretProvider>(calls);
    std::shared_ptr<test::FakeRealtimeClient> client = std::make_shared<test::FakeRealtimeClient>(calls);
    std::shared_ptr<test::FakeAudioIO> audio = std::make_shared<test::FakeAudioIO>(calls);
    std::shared_ptr<MemorySettingsStore> settingsStore = std::make_shared<MemorySettingsStore>();
    std::shared_ptr<FixedCatalog> catalog = std::make_shared<FixedCatalog>();
    std::shared_ptr<platform::Localization> localization = std::make_shared<platform::Localization>();
    std::shared_ptr<TranslationRuntime> runtime;
    std::shared_ptr<TranslationViewModel> viewModel;
    std::vector<Property> notified;
};

// The bed is a base class here, which gives each test a fresh one and runs its teardown. Tests
// that need no runtime build a ViewModelBed(false) of their own instead.
class TranslationViewModelTest : public testing::Test, public ViewModelBed {};

TEST_F(TranslationViewModelTest, ConstructionReadsSettingsCredentialAndOptions) {
    catalog->apps = {{"org.example.player", "Player"}};
    catalog->devices = {{"usb-1", "USB Speakers"}};
    auto& model = make();
    EXPECT_EQ(model.settings().targetLanguageCode, "de");
    // Loading must not write the settings back.
    EXPECT_EQ(settingsStore->saves, 0);
    EXPECT_TRUE(model.hasCredential());
    EXPECT_EQ(model.credentialKind(), OpenAICredentialKind::apiKey);
    EXPECT_EQ(model.credentialModeTitle(), "OpenAI API key");
    // Apps from the catalog sit between the two fixed entries, system audio first and microphone
    // last.
    EXPECT_THAT(model.captureSourceOptions(),
                ElementsAre(CaptureSource::systemAudio(), CaptureSource::selectedApp("org.example.player", "Player"),
                            CaptureSource::microphone()));
    EXPECT_THAT(model.outputDeviceOptions(),
                ElementsAre(OutputDeviceSelection::systemDefault(), OutputDeviceSelection::device("usb-1", "USB Speakers")));
    EXPECT_EQ(model.status(), TranslationStatus::ready);
    EXPECT_EQ(model.statusTitle(), "Ready to start");
    EXPECT_EQ(model.sessionGuidanceMessage(), "Click Start, then wait for Listening.");
}

// Stored choices the catalog no longer lists are still offered, so the current selection can
// always be found among the options. The missing app is placed ahead of the apps that are present.
TEST_F(TranslationViewModelTest, VanishedSelectionsStayAmongTheOptions) {
    settingsStore->stored.captureSource = CaptureSource::selectedApp("org.example.gone", "Gone");
    settingsStore->stored.outputDeviceSelection = OutputDeviceSelection::device("usb-9", "Unplugged");
    catalog->apps = {{"org.example.player", "Player"}};
    auto& model = make();
    EXPECT_THAT(model.captureSourceOptions(),
                ElementsAre(CaptureSource::systemAudio(), CaptureSource::selectedApp("org.example.gone", "Gone"),
                            CaptureSource::selectedApp("org.example.player", "Player"), CaptureSource::microphone()));
    EXPECT_THAT(model.outputDeviceOptions(),
                ElementsAre(OutputDeviceSelection::systemDefault(), OutputDeviceSelection::device("usb-9", "Unplugged")));
}

TEST_F(TranslationViewModelTest, SessionStateFollowsTheRuntime) {
    auto& model = make();
    listen();
    EXPECT_TRUE(model.isTranslating());
    EXPECT_EQ(model.statusTitle(), "Listening");
    EXPECT_EQ(model.sessionGuidanceMessage(), "Listening to this computer's audio.");
    emitFromService(RealtimeTranslationEvent::inputTranscriptDelta("Hallo "));
    emitFromService(RealtimeTranslationEvent::outputTranscriptDelta("Hello "));
    // The count goes up per event, whatever its size: these 8 bytes make one chunk.
    emitFromService(RealtimeTranslationEvent::outputAudio(Bytes(8, 0)));
    EXPECT_EQ(model.latestInputTranscript(), "Hallo ");
    EXPECT_EQ(model.latestOutputTranscript(), "Hello ");
    EXPECT_EQ(model.translatedAudioChunksReceived(), 1);
    EXPECT_EQ(model.sessionGuidanceMessage(), "Translation is live.");

    // Toggling a running session stops it. An ordinary stop clears the transcripts and counters,
    // unlike a failure, which leaves the transcript readable.
    model.toggleTranslation();
    harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::ready);
    EXPECT_EQ(model.latestInputTranscript(), "");
    EXPECT_EQ(model.latestOutputTranscript(), "");
    EXPECT_EQ(model.translatedAudioChunksReceived(), 0);
    EXPECT_FALSE(model.lastErrorMessage());
}

TEST_F(TranslationViewModelTest, FailureKeepsTranscriptsUntilTheNextStart) {
    auto& model = make();
    listen();
    emitFromService(RealtimeTranslationEvent::outputTranscriptDelta("Hello"));
    emitFromService(RealtimeTranslationEvent::error("Quota exceeded"));
    EXPECT_EQ(model.status(), TranslationStatus::error);
    EXPECT_EQ(model.lastErrorMessage(), "Quota exceeded");
    EXPECT_EQ(model.latestOutputTranscript(), "Hello");
    EXPECT_EQ(model.sessionGuidanceMessage(), "Check the message below.");

    // Holding the audio start keeps the new session in connecting, which shows that the old error
    // and transcript go at the start and not when listening is reached.
    audio->starting.hold();
    model.toggleTranslation();  // from error, toggling starts again
    harness.runUntilIdle();
    EXPECT_FALSE(model.lastErrorMessage());
    EXPECT_EQ(model.latestOutputTranscript(), "");
    EXPECT_EQ(model.status(), TranslationStatus::connecting);
    audio->starting.releaseAll();
    harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::listening);
}

TEST_F(TranslationViewModelTest, FailedStartsShowTheirMessage) {
    // The load succeeds but finds nothing, which is not the same as a load that fails. The runtime
    // turns it into its missing-credential error, and the view model shows that text unchanged.
    credentials->load.respondWith([] { return std::optional<OpenAICredential>(); });
    auto& model = make();
    model.toggleTranslation();
    harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::error);
    EXPECT_EQ(model.lastErrorMessage(), std::string(TranslationRuntimeError::missingCredential().what()));
}

// Without a runtime, a start must end in a visible error instead of doing nothing, and a stop must
// still lead from that error back to ready.
TEST(TranslationViewModelWithoutRuntimeTest, StartReportsTheMissingRuntimeAndStopIsReady) {
    ViewModelBed bed(false);
    auto& model = bed.make();
    model.toggleTranslation();
    bed.harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::error);
    EXPECT_EQ(model.lastErrorMessage(), "Translation runtime is unavailable in this build.");
    model.stopTranslationSession();
    bed.harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::ready);
}

// Builds 16-bit PCM with one repeated value, two bytes per sample. The default of 240 samples is
// 10 ms at the rate these tests use, where 2400 samples make 100 ms.
Bytes constantSamples(std::int16_t value, std::size_t count = 240) {
    Bytes bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) pcm16::setSample(bytes, i, value);
    return bytes;
}

TEST_F(TranslationViewModelTest, AudibleChunksAreCountedFromTheLevelOn) {
    auto& model = make();
    listen();
    struct Case {
        std::int16_t sample;  // below the lift's silence floor, so the level is 3 * sqrt(sample / 32767)
        std::int64_t counted;
    };
    // 100 ms chunks: each one's level reaches the view model on its own.
    constexpr std::size_t samples = 2400;
    // The rows straddle a level of 0.08: sample 23 gives 3 * sqrt(23 / 32767), about 0.0795, and
    // is not counted, while 24 gives about 0.0812 and is. The counts add up over the rows, so
    // their order matters.
    for (const auto& [sample, counted] : std::vector<Case>{{23, 0}, {24, 1}, {20000, 2}}) {
        SCOPED_TRACE(sample);
        audio->capture.yield(PcmAudioChunk(constantSamples(sample, samples)));
        harness.runUntilIdle();
        // The expected level comes from the samples after the quiet-speech lift, so the view must
        // show the lifted level and not the raw one.
        EXPECT_NEAR(model.inputVolume(),
                    PcmAudioChunk::levelOf(PcmInputGain::liftQuietSpeech(constantSamples(sample, samples))), 1e-12);
        EXPECT_EQ(model.capturedAudioChunksReceived(), counted);
    }
}

// The runtime reports levels in batches; the one it still held when the stop came arrives after the
// view stopped showing activity, and the session's usage counts it all the same.
TEST_F(TranslationViewModelTest, AudioSentJustBeforeTheStopCountsTowardsTheSession) {
    auto& model = make();
    listen();
    // Seven chunks make 140 ms. The first is reported alone and the next five together, 6 * 0.02 =
    // 0.12 s, which leaves the seventh held when the stop comes.
    for (int i = 0; i < 7; ++i) {
        audio->capture.yield(PcmAudioChunk(Bytes(960, 0x10)));  // 20 ms each
        harness.runUntilIdle();
    }
    EXPECT_NEAR(model.sessionSentSeconds(), 0.12, 1e-9) << "the first chunk, then a batch of five";
    model.stopTranslationSession();
    harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::ready);
    // The stop flushes the held chunk: 0.12 + 0.02 = 0.14 s.
    EXPECT_NEAR(model.sessionSentSeconds(), 0.14, 1e-9);
    EXPECT_EQ(model.capturedAudioChunksReceived(), 0) << "the view shows nothing of it";
}

TEST_F(TranslationViewModelTest, TranscriptsKeepTheNewest8192Characters) {
    auto& model = make();
    listen();
    std::string text;
    // Cycling through the alphabet makes neighbouring characters differ, so a cut in the wrong
    // place shows up in the comparison.
    for (int i = 0; i < 8192; ++i) text += static_cast<char>('a' + i % 26);
    emitFromService(RealtimeTranslationEvent::outputTranscriptDelta(text));
    EXPECT_EQ(model.latestOutputTranscript(), text);
    emitFromService(RealtimeTranslationEvent::outputTranscriptDelta("!"));
    // The text was exactly at the limit, so one more character pushes out the oldest one.
    EXPECT_EQ(model.latestOutputTranscript(), text.substr(1) + "!");

    // One delta longer than the limit, in characters of several bytes and code points.
    std::string accented;
    // Each character is 3 bytes and 2 code points, so a limit counted in bytes or code points
    // would keep too little. Of the 8200 characters the first 8 are dropped.
    for (int i = 0; i < 8200; ++i) accented += "e\xCC\x81";  // e + combining acute: one character
    emitFromService(RealtimeTranslationEvent::inputTranscriptDelta(accented));
    EXPECT_EQ(platform::graphemeCount(model.latestInputTranscript()), 8192u);
    // The kept text must begin with a whole character, not with an accent cut off from its letter.
    EXPECT_EQ(model.latestInputTranscript().substr(0, 3), "e\xCC\x81");
}

TEST_F(TranslationViewModelTest, ActivityAfterTheStopBeganChangesNothing) {
    auto& model = make();
    listen();
    // Copied while the session runs, so the late events below go in through this session's own
    // feed.
    auto service = client->service;
    // Holds the stop half done; both late events arrive in that gap, where neither the transcript
    // nor the error may reach the view.
    audio->stopping.hold();
    model.stopTranslationSession();
    harness.runUntilIdle();
    service.yield(RealtimeTranslationEvent::outputTranscriptDelta("late"));
    service.yield(RealtimeTranslationEvent::error("late failure"));
    harness.runUntilIdle();
    audio->stopping.releaseAll();
    harness.runUntilIdle();
    EXPECT_EQ(model.status(), TranslationStatus::ready);
    EXPECT_EQ(model.latestOutputTranscript(), "");
    EXPECT_FALSE(model.lastErrorMessage());
}

TEST_F(TranslationViewModelTest, SettingsArePersistedAndAudioChangesReachTheRunningSession) {
    auto& model = make();
    model.setTargetLanguageCode("EN");  // not a code of the table: the fallback language
    EXPECT_EQ(model.settings().targetLanguageCode, "en");
    // The store receives the code after the fallback was applied, not the text that was passed in.
    EXPECT_EQ(settingsStore->stored.targetLanguageCode, "en");
    listen();
    model.setTargetLanguageCode("fr");
    harness.runUntilIdle();
    // A language change is saved but sends no update to the audio side of the running session; the
    // audio mode change below does.
    EXPECT_TRUE(audio->updates.empty());
    model.setOriginalAudioMode(OriginalAudioMode::lower);
    harness.runUntilIdle();
    // Asserted, not just expected, because the next line indexes into the list.
    ASSERT_EQ(audio->updates.size(), 1u);
    EXPECT_EQ(audio->updates[0].originalAudioMode, OriginalAudioMode::lower);
    EXPECT_EQ(settingsStore->stored.originalAudioMode, OriginalAudioMode::lower);
    EXPECT_NE(std::find(notified.begin(), notified.end(), Property::settings), notified.end());
}

TEST_F(TranslationViewModelTest, AStatusReadOvertakenByAClearIsDropped) {
    // Must come before make(), since construction already starts the credential read.
    credentials->load.hold();
    auto& model = make();  // the start-up read waits
    model.clearCredential();
    harness.runUntilIdle();
    EXPECT_FALSE(model.hasCredential());
    EXPECT_FALSE(model.isCredentialBusy());
    EXPECT_TRUE(credentials->cleared);
    credentials->load.releaseAll();  // the late answer says a key is stored
    harness.runUntilIdle();
    // The read began before the clear, so its answer is out of date. Taking it would show a
    // credential that the user has just removed.
    EXPECT_FALSE(model.hasCredential());
    EXPECT_EQ(model.credentialModeTitle(), "No credential");
}

// A read that throws counts as no credential, and the exception's own text is passed on to the
// user.
TEST_F(TranslationViewModelTest, UnreadableCredentialShowsTheStoresMessage) {
    credentials->load.failWith(std::make_exception_ptr(std::runtime_error("Could not access the saved OpenAI credential.")));
    auto& model = make();
    EXPECT_FALSE(model.hasCredential());
    EXPECT_EQ(model.credentialErrorMessage(), "Could not access the saved OpenAI credential.");
}

// Saving an entered credential through the real store: refused input is explained and nothing is
// stored; a status read that was under way when the save began cannot undo it.
TEST(TranslationViewModelCredentialTest, SavingFollowsTheRulesOfClearing) {
    ViewModelBed bed(false);
    auto secretItems = std::make_shared<test::InMemorySecretItemStore>(bed.harness.io.get_executor());
    auto store = std::make_shared<SecretServiceCredentialStore>("tests.openai-credential", "default", secretItems);
    // Built by hand because make() would pass the fake store. No observer is added, so `notified`
    // stays empty here.
    bed.viewModel = TranslationViewModel::make(bed.harness.io.get_executor(),
                                               {bed.settingsStore, store, nullptr, bed.catalog, bed.localization, {"en"}, nullptr});
    auto& model = *bed.viewModel;
    bed.harness.runUntilIdle();
    EXPECT_FALSE(model.hasCredential());

    model.saveCredential(OpenAICredential(OpenAICredentialKind::apiKey, "sk-short"));
    // Busy is set by the call itself, before the harness runs, and must drop again even when the
    // input is refused.
    EXPECT_TRUE(model.isCredentialBusy());
    bed.harness.runUntilIdle();
    EXPECT_FALSE(model.isCredentialBusy());
    EXPECT_FALSE(model.hasCredential());
    EXPECT_EQ(model.credentialErrorMessage(), "Enter a valid OpenAI credential.");
    EXPECT_EQ(secretItems->itemCount(), 0u);

    model.refreshCredentialStatus();  // reads "nothing stored" while the save runs
    // Called straight after the refresh with no harness run between them, so both are under way
    // together. The blanks and the line break around the key do not make it invalid.
    model.saveCredential(OpenAICredential(OpenAICredentialKind::apiKey, "  sk-live-0123456789abcdefghij\n"));
    // The message from the refused attempt goes as soon as a new save begins, before its result is
    // known.
    EXPECT_FALSE(model.credentialErrorMessage());
    bed.harness.runUntilIdle();
    EXPECT_TRUE(model.hasCredential());
    EXPECT_EQ(model.credentialKind(), OpenAICredentialKind::apiKey);
    EXPECT_EQ(model.credentialModeTitle(), "OpenAI API key");
    EXPECT_FALSE(model.isCredentialBusy());
    ASSERT_EQ(secretItems->itemCount(), 1u);
}

// The month's usage is kept as the session goes and at its end; a session limit stops the session
// once that many minutes of audio were sent and says why.
TEST_F(TranslationViewModelTest, UsageIsKeptForTheMonthAndTheLimitStopsTheSession) {
    test::TemporaryDirectory folder;
    auto ledger = std::make_shared<UsageLedger>(folder.path(), platform::Logger(platform::LogSink::memory(), "test", "usage"));
    // Puts 60 s of sent audio in the month, so the checks below can tell the month's total from
    // the session's.
    ledger->add({60.0, 30.0}, std::chrono::system_clock::now());  // an earlier session this month
    // Built by hand because make() sets neither a ledger nor a session limit. The result goes into
    // the bed's own viewModel, so listen() and the teardown still work.
    TranslationViewModel::Dependencies dependencies{settingsStore, credentials, runtime, catalog, localization, {"en-US"}, nullptr};
    dependencies.usageLedger = ledger;
    dependencies.captionSettings = [] {
        CaptionSettings settings;
        settings.sessionLimitMinutes = 1;
        return settings;
    };
    viewModel = TranslationViewModel::make(harness.io.get_executor(), std::move(dependencies));
    harness.runUntilIdle();
    auto& model = *viewModel;
    listen();
    auto sendSeconds = [&](int seconds) {
        // One at a time, as capture hands them over: the streams between keep only the newest.
        for (int i = 0; i < seconds * 50; ++i) {
            audio->capture.yield(PcmAudioChunk(Bytes(960, 0x10)));
            harness.runUntilIdle();
        }
    };
    sendSeconds(45);
    EXPECT_TRUE(model.isTranslating());
    // The runtime reports sent audio in batches of 100 ms: the last few chunks may still be held.
    EXPECT_NEAR(model.sessionSentSeconds(), 45.0, 0.1);
    // The month shown includes the running session: 60 + 45 = 105 s.
    EXPECT_NEAR(model.monthUsage().sentSeconds, 105.0, 0.1);
    // Half a minute of audio was written to the month's file before the session ended.
    EXPECT_GE(ledger->month(std::chrono::system_clock::now()).sentSeconds, 90.0);

    // 45 + 16 = 61 s, one second past the limit of one minute, so the stop falls within this call.
    sendSeconds(16);
    // Reaching the limit ends in the error state, not in ready, so that the reason stays visible.
    EXPECT_EQ(model.status(), TranslationStatus::error);
    EXPECT_EQ(model.lastErrorMessage(), "The session stopped: it reached its limit of 1 minutes.");
    EXPECT_NEAR(model.sessionSentSeconds(), 60.0, 0.5);  // what came after the limit was not sent on
    const auto month = ledger->month(std::chrono::system_clock::now());
    // Compared closely, unlike the checks during the session: once it has ended, the file must
    // hold its whole usage, added once to the earlier 60 s.
    EXPECT_NEAR(month.sentSeconds, 60.0 + model.sessionSentSeconds(), 1e-6);
    EXPECT_NEAR(month.sentSeconds, model.monthUsage().sentSeconds, 1e-6);
}

// Events fed straight to the view model, including values the runtime never produces.
TEST(TranslationViewModelEventTest, HandlesEveryEventAsItsRuleSays) {
    ViewModelBed bed(false);
    // The view model reads `stream` where a runtime's events would come in, and the test writes to
    // `feed`.
    auto [stream, feed] = platform::AsyncStream<TranslationRuntimeEvent>::make();
    auto& model = *(bed.viewModel = TranslationViewModel::make(
                         bed.harness.io.get_executor(),
                         {bed.settingsStore, bed.credentials, nullptr, bed.catalog, bed.localization, {"en"},
                          std::make_shared<platform::AsyncStream<TranslationRuntimeEvent>>(std::move(stream))}));
    auto send = [&](TranslationRuntimeEvent event) {
        feed.yield(std::move(event));
        bed.harness.runUntilIdle();
    };
    send(Event::inputVolumeChanged(0.5));  // not accepted before a session
    EXPECT_EQ(model.inputVolume(), 0.0);
    // From connecting on, activity is accepted; the same kind of event was ignored just above.
    send(Event::statusChanged(TranslationStatus::connecting));
    struct Case {
        double level;
        double shown;
        std::int64_t counted;
    };
    // A level of exactly 0.08 counts as audible. Negative and NaN levels are shown as 0 and add
    // nothing; NaN has to be replaced, since it compares unequal even to itself. The counts carry
    // over from row to row.
    const std::vector<Case> cases = {{0.079, 0.079, 0}, {0.08, 0.08, 1}, {-0.5, 0.0, 1},
                                     {std::numeric_limits<double>::quiet_NaN(), 0.0, 1}};
    for (const auto& [level, shown, counted] : cases) {
        SCOPED_TRACE(level);
        send(Event::inputVolumeChanged(level));
        EXPECT_EQ(model.inputVolume(), shown);
        EXPECT_EQ(model.capturedAudioChunksReceived(), counted);
    }
    // Three emoji joined by two zero-width joiners: 18 bytes and 5 code points, but one character
    // on screen.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string longText(8191, 'a');
    send(Event::outputTranscriptDelta(longText));
    send(Event::outputTranscriptDelta(family + "b"));  // 8193 characters: the first goes
    // 8191 + 1 + 1 = 8193 characters, so one "a" is dropped and 8190 remain. Counting the emoji by
    // bytes or code points would drop more.
    EXPECT_EQ(model.latestOutputTranscript(), std::string(8190, 'a') + family + "b");
    send(Event::fatalError(""));
    EXPECT_EQ(model.status(), TranslationStatus::error);
    EXPECT_EQ(model.lastErrorMessage(), "Translation stopped unexpectedly.");
    send(Event::outputTranscriptDelta("late"));  // no longer accepted after the failure
    EXPECT_EQ(model.latestOutputTranscript(), std::string(8190, 'a') + family + "b");
    // Ready clears the transcript that the failure had left standing.
    send(Event::statusChanged(TranslationStatus::ready));
    EXPECT_EQ(model.latestOutputTranscript(), "");
    // Ends the stream so that the view model's read loop can finish before the bed is torn down.
    feed.finish();
    bed.harness.runUntilIdle();
}

// A session's transcripts become cues on its clock; they outlive the stop and go with the next start.
TEST(TranslationViewModelEventTest, CuesAndUsageFollowTheSessionsAudio) {
    ViewModelBed bed(false);
    auto [stream, feed] = platform::AsyncStream<TranslationRuntimeEvent>::make();
    // Starts well away from zero, so a cue time that was not taken relative to the session would
    // stand out.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours{2};
    TranslationViewModel::Dependencies dependencies{bed.settingsStore, bed.credentials, nullptr, bed.catalog, bed.localization,
                                                    {"en"}, std::make_shared<platform::AsyncStream<TranslationRuntimeEvent>>(std::move(stream))};
    // Reads `now` by reference, so time moves only when the test adds to it.
    dependencies.clock = [&now] { return now; };
    auto& model = *(bed.viewModel = TranslationViewModel::make(bed.harness.io.get_executor(), std::move(dependencies)));
    int usageChanges = 0;
    model.addObserver([&](Property property) { usageChanges += property == Property::usage ? 1 : 0; });
    auto send = [&](TranslationRuntimeEvent event) {
        feed.yield(std::move(event));
        bed.harness.runUntilIdle();
    };
    const std::int64_t chunk = 960;  // 20 ms
    // The second round expects the same numbers although the clock has moved on 5 s, so cue times,
    // cue numbers and usage must all start afresh. Its first checks also show that the cues of the
    // first round are gone once connecting begins.
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        send(Event::statusChanged(TranslationStatus::connecting));
        EXPECT_TRUE(model.cues().empty());
        EXPECT_EQ(model.sessionSentSeconds(), 0.0);
        send(Event::statusChanged(TranslationStatus::listening));
        // Drops the notices caused by the start, so that the count below covers the audio alone.
        usageChanges = 0;
        // 150 chunks of 20 ms make 3 s of sent audio, while the clock stands still.
        for (int i = 0; i < 150; ++i) send(Event::inputVolumeChanged(0.3, chunk));  // 3 s heard
        EXPECT_EQ(usageChanges, 3);  // once per whole second, not per chunk
        send(Event::inputTranscriptDelta("Guten Tag."));
        send(Event::inputTranscriptDelta(" Wie geht"));
        // The full stop closed the first sentence into a cue. The rest stays open as text, without
        // its leading space.
        EXPECT_EQ(model.openCueText(CueTrack::source), "Wie geht");
        now += std::chrono::seconds{4};
        // 960 bytes are 20 ms, so 48,000 bytes are one second of translated audio.
        send(Event::outputAudioReceived(48'000));
        send(Event::outputTranscriptDelta("Good day."));
        now += std::chrono::seconds{1};
        // The end of the session closes whatever is still open, which turns "Wie geht" into the
        // second source cue.
        send(Event::statusChanged(TranslationStatus::ready));
        ASSERT_EQ(model.cues().size(), 3u);
        // The start of 3000 ms comes from the audio sent, because the clock had not moved when
        // this text arrived.
        EXPECT_EQ(model.cues()[0], (Cue{CueTrack::source, 1, std::chrono::milliseconds{3000}, std::chrono::milliseconds{4000}, "Guten Tag."}));
        EXPECT_EQ(model.cues()[1].text, "Wie geht");
        // Starts at the 4 s the clock had reached. It is number 1 although two source cues exist,
        // so the tracks are numbered separately.
        EXPECT_EQ(model.cues()[2], (Cue{CueTrack::translation, 1, std::chrono::seconds{4}, std::chrono::seconds{5}, "Good day."}));
        EXPECT_DOUBLE_EQ(model.sessionSentSeconds(), 3.0);
        EXPECT_DOUBLE_EQ(model.sessionReceivedSeconds(), 1.0);
        EXPECT_TRUE(model.openCueText(CueTrack::source).empty());
    }
    feed.finish();
    bed.harness.runUntilIdle();
}

}  // namespace
}  // namespace orvanelle
