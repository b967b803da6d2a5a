/*
 * Drives the audio service against an in-memory sound server and checks three outlets: the calls
 * and streams the server sees, the chunk stream handed to the consumer, and the error text meant
 * for the user. Each coroutine of the service is wrapped in a fixture helper that spawns it on the
 * harness's io context and runs that context until the call finishes, so the tests read as plain
 * sequences. A typical test prepares clients, sinks or a failure on the server, starts a session,
 * delivers frames or ends the session, then compares server state. Tables of parameters repeat one
 * test body over failures, modes, processing styles and endings.
 */
#include "audio/SoundServerAudioIO.h"
#include "audio/TranslationAudioIOError.h"
#include "model/PcmAudioChunk.h"
#include "platform/Logger.h"
#include "platform/LocalizedError.h"
#include "support/InMemorySoundServer.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using platform::AsyncStream;
using platform::audio::CaptureRequest;
using platform::audio::SoundServerError;
using test::InMemorySoundServer;
using test::IoHarness;
using Kind = SoundServerError::Kind;
using Operation = SoundServerError::Operation;

// Stream names: the translation, and the re-played original of everything played.
const std::string translated = "Orvanelle";
// The capture of the whole system and its re-play share this name. A selected app's capture is
// named after the app instead, as in "Orvanelle Firefox".
const std::string original = "Orvanelle System audio";

// With the defaults a session follows the default output, which opens no sink subscription, and
// re-plays nothing. Tests that need a watcher must pass a device; tests that need re-played pieces
// must pass the lower mode.
TranslationSettings settingsWith(CaptureSource source,
                                 OutputDeviceSelection output = OutputDeviceSelection::systemDefault(),
                                 OriginalAudioMode mode = OriginalAudioMode::leaveAlone) {
    TranslationSettings settings;
    settings.captureSource = std::move(source);
    settings.outputDeviceSelection = std::move(output);
    settings.originalAudioMode = mode;
    return settings;
}

// 10 ms of 48 kHz stereo float at a constant value.
std::vector<float> stereoDelivery(float value = 0.5F, std::size_t frames = 480) {
    // Left and right are interleaved, so 480 frames take 960 values. After conversion to 24 kHz
    // mono the same 10 ms is 240 samples, the count the chunk tests expect.
    return std::vector<float>(2 * frames, value);
}

class AudioServiceTest : public testing::Test {
protected:
    void SetUp() override {
        server->addClient({7, 500, "org.mozilla.firefox", "Firefox", "firefox", true});
        server->addClient({8, 501, "org.mozilla.firefox", "Firefox", "firefox", true});
        // VLC is known to the server but differs from the Firefox clients in its last flag, and a
        // start that selects it is expected to fail as not playing.
        server->addClient({9, 600, "org.videolan.vlc", "VLC", "vlc", false});
        server->addSink({"speakers", "Speakers", 2});
        // The ID and the display name differ on purpose, so a test can tell which of the two ends
        // up in a request or a message.
        server->addSink({"usb", "USB Speakers", 2});
        makeService();
    }

    // The short default intervals let a slow poll fire many times within one test. Calling this
    // again builds the new service before the old one is destroyed, so do it before starting a
    // session: destroying a service releases the session it holds.
    void makeService(OutputDeviceWatcher::Timing timing = {20ms, 20ms}) {
        service = std::make_unique<SoundServerAudioIO>(server, io.io.get_executor(), localization, collation,
                                                       SoundServerAudioIO::Options{"app.orvanelle", timing}, logs);
    }

    // The stream, or the error text of a failed start.
    std::variant<AsyncStream<PcmAudioChunk>, std::string> start(TranslationSettings settings) {
        // This text stays in place if the coroutine does not complete, so a hang shows up as a
        // named error and not as an empty stream.
        std::variant<AsyncStream<PcmAudioChunk>, std::string> result = std::string("start never finished");
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            try {
                result = co_await service->start(settings);
            } catch (const std::exception&) {
                // The conversion has to happen inside the handler, where current_exception still
                // refers to the caught error. Tests therefore compare the localized text, not the
                // exception type.
                result = platform::localizedDescription(std::current_exception(), localization);
            }
        });
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }));
        return result;
    }

    // GoogleTest's fatal assertions need a function returning void, so a failed start is recorded
    // as a non-fatal failure and an empty stream is returned; the test carries on from there.
    AsyncStream<PcmAudioChunk> startOK(TranslationSettings settings) {
        auto result = start(std::move(settings));
        if (auto* error = std::get_if<std::string>(&result)) {
            ADD_FAILURE() << "start failed: " << *error;
            return {};
        }
        return std::move(std::get<AsyncStream<PcmAudioChunk>>(result));
    }

    // An unexpected success comes back as the word "started", so the caller's comparison fails
    // with readable text instead of std::get throwing.
    std::string startFailure(TranslationSettings settings) {
        auto result = start(std::move(settings));
        if (!std::holds_alternative<std::string>(result)) return "started";
        return std::get<std::string>(result);
    }

    // A fatal assertion here leaves just this helper, not the calling test, which goes on with its
    // next line. The same holds for play and update.
    void stop() {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { co_await service->stop(); });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }));
    }

    // Reading takes the message away, which is why tests call this twice: first for the text, then
    // for nullopt.
    std::optional<std::string> consume() {
        std::optional<std::string> message;
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            message = co_await service->consumeUnexpectedStopErrorMessage();
        });
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }));
        return message;
    }

    // The next element of the stream: a chunk, or nothing when it ended. Fails after `limit`.
    std::optional<PcmAudioChunk> next(AsyncStream<PcmAudioChunk>& stream, std::chrono::milliseconds limit = 2s) {
        std::optional<PcmAudioChunk> chunk;
        bool finished = false;
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            chunk = co_await stream.next();
            // Reached when next() returns normally, with a chunk or with the end of the stream. An
            // empty result with no recorded failure therefore means the stream ended; one that
            // follows a timeout comes with the failure below.
            finished = true;
        });
        EXPECT_TRUE(io.runUntil([&] { return finished; }, limit)) << "the stream yielded nothing";
        return chunk;
    }

    // Waits until the service has taken the audio, so callers may look at the playback's pieces
    // straight afterwards.
    void play(Bytes audio) {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { co_await service->playTranslatedAudio(audio); });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }));
    }

    void update(TranslationSettings settings) {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { co_await service->updateSettings(settings); });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }));
    }

    // The counts come from the server and the last check from the service, so a stream left open
    // is caught even when the service already considers itself idle.
    void expectNothingRunning() {
        EXPECT_EQ(server->liveCaptures(), 0);
        EXPECT_EQ(server->livePlaybacks(), 0);
        EXPECT_EQ(server->liveSubscriptions(), 0);
        EXPECT_FALSE(service->isActive());
    }

    // Other log records are filtered out, which lets tests compare the exact list of lines and
    // their order.
    std::vector<std::string> droppedLines() const {
        std::vector<std::string> lines;
        for (const auto& record : logs->records()) {
            if (record.message.find("Dropped") != std::string::npos) lines.push_back(record.message);
        }
        return lines;
    }

    IoHarness io;
    std::shared_ptr<InMemorySoundServer> server = std::make_shared<InMemorySoundServer>();
    platform::Localization localization;
    std::shared_ptr<const platform::TextCollation> collation = std::make_shared<platform::TextCollation>("en_US");
    std::shared_ptr<platform::LogSink> logs = platform::LogSink::memory();
    // Members are destroyed in reverse order of declaration, so the service goes first, while the
    // io context it took its executor from is still alive. Keep it last.
    std::unique_ptr<SoundServerAudioIO> service;
};

TEST_F(AudioServiceTest, StopEndsTheCaptureBeforeThePlaybacksAndFindsNothingTheSecondTime) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb", "USB"),
                                       OriginalAudioMode::lower));
    // Clearing the log after the start leaves just the calls made by the stop. Comparing the whole
    // vector then checks both the order and that nothing extra was called.
    server->clearCalls();
    stop();
    // The sink watch ends first, then the capture, then the playbacks. With the capture gone
    // before the re-play, no further frames can come in for a playback that is already closed.
    EXPECT_EQ(server->calls(), (std::vector<std::string>{"watchSinks.end", "capture.stop", "playback.stop " + original,
                                                         "playback.stop " + translated}));
    EXPECT_FALSE(next(stream)) << "the capture stream ends with the stop";
    expectNothingRunning();

    server->clearCalls();
    stop();
    // A second stop must not reach the server at all, so stopping an idle service is harmless.
    EXPECT_TRUE(server->calls().empty());
}

TEST_F(AudioServiceTest, TheMicrophoneHasNoReplayAndStopsInTheSameOrder) {
    // Lower is chosen because with system audio it would re-play the original; the microphone must
    // ignore it. The default output is used, so no watch ending appears among the stop calls.
    auto stream = startOK(settingsWith(CaptureSource::microphone(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::lower));
    EXPECT_EQ(server->lastCapture()->kind, CaptureRequest::Kind::microphone);
    EXPECT_EQ(server->livePlaybacks(), 1) << "the room is heard already; nothing re-plays the microphone";
    server->clearCalls();
    stop();
    EXPECT_EQ(server->calls(), (std::vector<std::string>{"capture.stop", "playback.stop " + translated}));
    expectNothingRunning();
}

TEST_F(AudioServiceTest, StartsInARowNeverHoldTwoCaptures) {
    // There is no stop between these starts, so each start has to end the session before it. The
    // peak counters would reveal even a brief overlap that the live counts at the end would miss.
    auto first = startOK(settingsWith(CaptureSource::systemAudio()));
    auto second = startOK(settingsWith(CaptureSource::selectedApp("org.mozilla.firefox", "Firefox")));
    auto third = startOK(settingsWith(CaptureSource::microphone()));
    auto fourth = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_EQ(server->mostCapturesAtOnce(), 1);
    // Two is the speech and the re-play of one session. Overlapping sessions would push the peak
    // higher.
    EXPECT_EQ(server->mostPlaybacksAtOnce(), 2);
    EXPECT_EQ(server->liveCaptures(), 1);
    EXPECT_FALSE(next(first));
    EXPECT_FALSE(next(third));
}

// One row of the failed-start table. The call field picks which server call fails, while the error
// carries its own kind and operation; the expected message depends on that error together with the
// settings, which supply app and device names.
struct FailingCall {
    const char* name;
    const char* call;
    SoundServerError error;
    TranslationSettings settings;
    const char* expected;  // the English message
};

class AudioServiceFailedStart : public AudioServiceTest, public testing::WithParamInterface<FailingCall> {};

TEST_P(AudioServiceFailedStart, ReleasesEverythingBeforeTheErrorArrives) {
    const auto& step = GetParam();
    // The failure is armed before the start, so it hits the first matching call the service makes,
    // possibly after other streams were opened. Those are what must be released.
    server->failNext(step.call, step.error);
    EXPECT_EQ(startFailure(step.settings), step.expected);
    // Checked the moment the error is back, before any later work could clean up.
    expectNothingRunning();
}

// The error for a sink that vanishes at playback carries "usb", yet the user's message must show
// "USB Speakers" from these settings.
const auto usb = OutputDeviceSelection::device("usb", "USB Speakers");
const auto firefox = CaptureSource::selectedApp("org.mozilla.firefox", "Firefox");

// Plain failures quote the server's text after the colon, while refused access, a missing
// microphone, a lost sink and a stopped server have fixed wording. A failure to read or watch the
// sinks is reported as a failed capture. Row names become test names, so they must be unique and
// hold just letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioServiceFailedStart,
    testing::Values(
        FailingCall{"NoServer", "capture", {Kind::failed, Operation::captureEverything, 6, "Connection refused"},
                    settingsWith(CaptureSource::systemAudio(), usb),
                    "Could not start capturing this computer's audio: Connection refused."},
        FailingCall{"AppCaptureFails", "capture", {Kind::failed, Operation::captureApplications, 6, "Connection refused"},
                    settingsWith(firefox), "Could not start capturing the audio of Firefox: Connection refused."},
        FailingCall{"MicrophoneBusy", "capture", {Kind::failed, Operation::captureMicrophone, 17, "Timeout"},
                    settingsWith(CaptureSource::microphone()), "Could not start recording the microphone: Timeout."},
        FailingCall{"Refused", "capture", {Kind::accessDenied, Operation::captureEverything, 1, "Access denied"},
                    settingsWith(CaptureSource::systemAudio(), usb),
                    "The sound server refused access to the audio. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it audio access, then start translation again."},
        FailingCall{"MicrophoneRefused", "capture", {Kind::accessDenied, Operation::captureMicrophone, 1, "Access denied"},
                    settingsWith(CaptureSource::microphone()),
                    "The sound server refused access to the microphone. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it microphone access, then start translation again."},
        FailingCall{"NoMicrophone", "capture", {Kind::noMicrophone, Operation::captureMicrophone, 5, "No such entity"},
                    settingsWith(CaptureSource::microphone()), "No microphone is available for translation."},
        FailingCall{"PlaybackFails", "play", {Kind::failed, Operation::play, 6, "Connection refused"},
                    settingsWith(CaptureSource::systemAudio(), usb),
                    "Could not play the translated speech: Connection refused."},
        FailingCall{"SinkGoneAtPlay", "play", {Kind::sinkUnavailable, Operation::play, 0, "usb"},
                    settingsWith(CaptureSource::systemAudio(), usb),
                    "The selected output device is unavailable: USB Speakers. Choose another output and start translation again."},
        FailingCall{"SinksUnreadable", "sinks", {Kind::failed, Operation::readSinks, 6, "Connection refused"},
                    settingsWith(CaptureSource::systemAudio(), usb),
                    "Could not start capturing this computer's audio: Connection refused."},
        FailingCall{"ClientsUnreadable", "clients", {Kind::serverStopped, Operation::readClients, 7, "Connection terminated"},
                    settingsWith(firefox), "The sound server stopped. Start translation again when audio is back."},
        FailingCall{"NoSinkEvents", "watchSinks", {Kind::failed, Operation::readSinks, 6, "Connection refused"},
                    settingsWith(CaptureSource::systemAudio(), usb),
                    "Could not start capturing this computer's audio: Connection refused."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AudioServiceTest, AnAppThatIsNotPlayingFailsWithItsNameBeforeAnythingStarts) {
    EXPECT_EQ(startFailure(settingsWith(CaptureSource::selectedApp("org.videolan.vlc", "VLC"))),
              "VLC is not playing audio now. Start playback in it, then start translation again.");
    // This app is unknown to the server and has an empty display name, so the message falls back
    // to its application ID.
    EXPECT_EQ(startFailure(settingsWith(CaptureSource::selectedApp("org.example.gone", ""))),
              "org.example.gone is not playing audio now. Start playback in it, then start translation again.");
    // Peak counts of zero show that no stream was opened even for a moment, which live counts
    // could not prove.
    EXPECT_EQ(server->mostCapturesAtOnce(), 0);
    EXPECT_EQ(server->mostPlaybacksAtOnce(), 0);
}

TEST_F(AudioServiceTest, AMissingOutputFailsBeforeAnythingStarts) {
    // The sink is not on the server, so its name can come just from the settings. The expected
    // text is built by the error type, which pins the choice of error here and leaves the wording
    // to the failure table.
    EXPECT_EQ(startFailure(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("gone", "Old Headset"))),
              TranslationAudioIOError::outputDeviceUnavailable("Old Headset").what());
    EXPECT_EQ(server->mostCapturesAtOnce(), 0);
    EXPECT_EQ(server->mostPlaybacksAtOnce(), 0);
}

TEST_F(AudioServiceTest, PlaybacksGoToTheChosenSinkAsMonoAtTwentyFourKilohertzWithBoundedQueues) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_EQ(server->playback(translated)->request.sink, std::nullopt) << "the default output is followed";
    // The second start ends the first session. The old stream object is released afterwards, by
    // this assignment, when the new session is already running.
    stream = startOK(settingsWith(CaptureSource::systemAudio(), usb, OriginalAudioMode::lower));
    const auto speech = server->playback(translated);
    const auto replay = server->playback(original);
    ASSERT_TRUE(speech && replay);
    EXPECT_EQ(speech->request.sink, "usb");
    EXPECT_EQ(replay->request.sink, "usb");
    EXPECT_EQ(speech->request.format, (platform::audio::FrameFormat{24'000, 1}));
    EXPECT_EQ(replay->request.format, (platform::audio::FrameFormat{24'000, 1}));
    EXPECT_EQ(speech->request.queueLimitFrames, 240'000U) << "ten seconds of speech";
    EXPECT_EQ(replay->request.queueLimitFrames, 12'000U) << "half a second of the original";
    EXPECT_FLOAT_EQ(speech->gain, 1.0F);
}

// What a mode asks of the server: whether the captured originals are silenced at their source, and
// how loud the re-play is.
struct ModeCase {
    OriginalAudioMode mode;
    bool silenced;
    float replayGain;
};

class AudioServiceModes : public AudioServiceTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(AudioServiceModes, EverythingPlayedIsCapturedAndTheOriginalTreatedAsTheModeSays) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       GetParam().mode));
    const auto request = server->lastCapture();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, CaptureRequest::Kind::everythingElse);
    EXPECT_TRUE(request->appIDs.empty());
    EXPECT_EQ(request->silenceOriginals, GetParam().silenced);
    EXPECT_EQ(request->streamName, original);
    // The re-play stream exists in all three modes, at gain 0 when it should not be heard. That
    // leaves room to change the mode during a session without opening a stream.
    EXPECT_FLOAT_EQ(server->playback(original)->gain, GetParam().replayGain);
    EXPECT_FLOAT_EQ(server->playback(translated)->gain, 1.0F);
}

// Left alone, the original still sounds by itself, so a re-play would double it. Lower silences it
// and re-plays it at 0.2; mute silences it and re-plays nothing audible.
INSTANTIATE_TEST_SUITE_P(Table, AudioServiceModes,
                         testing::Values(ModeCase{OriginalAudioMode::leaveAlone, false, 0.0F},
                                         ModeCase{OriginalAudioMode::lower, true, 0.2F},
                                         ModeCase{OriginalAudioMode::mute, true, 0.0F}));

TEST_F(AudioServiceTest, ASelectedAppIsCapturedByItsApplicationID) {
    auto stream = startOK(settingsWith(firefox, OutputDeviceSelection::systemDefault(), OriginalAudioMode::mute));
    const auto request = server->lastCapture();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->kind, CaptureRequest::Kind::applications);
    // The fixture has two Firefox clients with this ID, and the request must still name it once.
    EXPECT_EQ(request->appIDs, (std::vector<std::string>{"org.mozilla.firefox"}));
    EXPECT_TRUE(request->silenceOriginals);
    EXPECT_EQ(request->streamName, "Orvanelle Firefox");
}

TEST_F(AudioServiceTest, DeliveriesBecomeChunksAtTwentyFourKilohertz) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    ASSERT_TRUE(server->deliver(stereoDelivery(0.5F)));
    const auto chunk = next(stream);
    ASSERT_TRUE(chunk);
    // 480 frames at 48 kHz halve to 240 at 24 kHz. Both channels hold 0.5, so the mono mix is 0.5
    // too, and 0.5 * 32768 = 16384.
    EXPECT_EQ(pcm16::sampleCount(chunk->pcm16), 240U);
    EXPECT_EQ(pcm16::sample(chunk->pcm16, 0), 16384);
    // The level has to match the converted samples in the chunk, not the float frames that came
    // in.
    EXPECT_DOUBLE_EQ(chunk->level, PcmAudioChunk::levelOf(chunk->pcm16));
    EXPECT_TRUE(server->playback(original)->pieces.empty()) << "nothing is re-played with the original left alone";
}

// Whether the server lets deliveries carry the work or a thread of ours takes it over, each
// delivery becomes one chunk and one re-played piece, in order, and none after the stop.
class AudioServiceProcessing : public AudioServiceTest, public testing::WithParamInterface<bool> {};

TEST_P(AudioServiceProcessing, EachDeliveryBecomesAChunkAndAReplayedPieceUntilTheStop) {
    server->processFramesOnDelivery(GetParam());
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::lower));
    const std::vector<float> levels{0.5F, -0.25F, 0.125F};
    // All three deliveries go in before any chunk is read, so the stream has to hold them and keep
    // their order.
    for (const float level : levels) ASSERT_TRUE(server->deliver(stereoDelivery(level)));
    // The count can be checked right here just when the delivery itself does the work. In the
    // queued case the pieces may arrive later, and the wait further down covers them.
    if (GetParam()) {
        EXPECT_EQ(server->playback(original)->pieces.size(), 3U) << "re-played before deliver returned";
    }
    for (const float level : levels) {
        const auto chunk = next(stream);
        ASSERT_TRUE(chunk);
        EXPECT_EQ(pcm16::sampleCount(chunk->pcm16), 240U);
        // The levels are powers of two, so scaling is exact and the cast loses nothing: 16384,
        // -8192 and 4096. Distinct values also expose swapped chunks.
        EXPECT_EQ(pcm16::sample(chunk->pcm16, 0), static_cast<std::int16_t>(level * 32768.0F));
    }
    EXPECT_TRUE(io.runUntil([&] { return server->playback(original)->pieces.size() == 3U; }));
    stop();
    // A stopped capture refuses the frames, so neither a fourth piece nor a fourth chunk may
    // follow.
    EXPECT_FALSE(server->deliver(stereoDelivery(0.5F)));
    EXPECT_EQ(server->playback(original)->pieces.size(), 3U);
    EXPECT_FALSE(next(stream));
}

INSTANTIATE_TEST_SUITE_P(OnDeliveryOrQueued, AudioServiceProcessing, testing::Bool());

TEST_F(AudioServiceTest, MicrophoneFramesBecomeChunksAtTwentyFourKilohertz) {
    auto stream = startOK(settingsWith(CaptureSource::microphone()));
    ASSERT_TRUE(server->deliver(std::vector<float>(1024, 0.25F), {48'000, 1}));
    const auto chunk = next(stream);
    ASSERT_TRUE(chunk);
    // 512 frames at 24 kHz, less the resampler's few milliseconds of delay on the first piece.
    EXPECT_GE(pcm16::sampleCount(chunk->pcm16), 400U);
    // The range leaves room for 112 missing samples, about 4.7 ms at 24 kHz. More than 512 would
    // mean that samples were added.
    EXPECT_LE(pcm16::sampleCount(chunk->pcm16), 512U);
    stop();
    EXPECT_FALSE(server->deliver(std::vector<float>(1024, 0.25F), {48'000, 1}));
    EXPECT_FALSE(next(stream));
}

TEST_F(AudioServiceTest, LowerReplaysQuietlyAndSwitchingToMuteSilencesAtOnce) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::lower));
    ASSERT_TRUE(server->deliver(stereoDelivery()));
    ASSERT_TRUE(next(stream));
    EXPECT_EQ(server->playback(original)->pieces.size(), 1U);

    update(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(), OriginalAudioMode::mute));
    // The gain silences whatever is still queued, and the unchanged piece count below shows that
    // new frames are no longer re-played either. Both are needed for silence at once.
    EXPECT_FLOAT_EQ(server->playback(original)->gain, 0.0F);
    EXPECT_FLOAT_EQ(server->playback(translated)->gain, 1.0F);
    ASSERT_TRUE(server->deliver(stereoDelivery()));
    ASSERT_TRUE(next(stream)) << "capture goes on";
    EXPECT_EQ(server->playback(original)->pieces.size(), 1U) << "nothing is re-played after the switch";

    // Back to lower: the quiet re-play resumes; the capture stays as started.
    update(settingsWith(CaptureSource::microphone(), usb, OriginalAudioMode::lower));
    ASSERT_TRUE(server->deliver(stereoDelivery()));
    ASSERT_TRUE(next(stream));
    EXPECT_EQ(server->playback(original)->pieces.size(), 2U);
    EXPECT_FLOAT_EQ(server->playback(original)->gain, 0.2F);
    // The last update named the microphone and the USB output, but an update must not open another
    // capture; the running one keeps delivering.
    EXPECT_EQ(server->mostCapturesAtOnce(), 1);
}

TEST_F(AudioServiceTest, TranslatedSpeechPlaysOnlyWhileActive) {
    play(Bytes{0x00, 0x80, 0xFF, 0x7F});
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_TRUE(server->playback(translated)->pieces.empty()) << "speech that came while idle is dropped";

    // One byte is half a sample and an empty buffer is none, so neither may produce a piece.
    play(Bytes{0x01});
    play(Bytes{});
    EXPECT_TRUE(server->playback(translated)->pieces.empty());
    // Three bytes hold one whole sample, 0x8000 little-endian or -32768, which becomes -1.0. The
    // odd byte is dropped and not carried over: the next call yields exactly its own three
    // samples.
    play(Bytes{0x00, 0x80, 0xFF});
    play(Bytes{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00});
    const auto speech = server->playback(translated);
    ASSERT_EQ(speech->pieces.size(), 2U);
    ASSERT_EQ(speech->pieces[0].size(), 1U);
    EXPECT_FLOAT_EQ(speech->pieces[0][0], -1.0F);
    ASSERT_EQ(speech->pieces[1].size(), 3U);
    EXPECT_FLOAT_EQ(speech->pieces[1][1], 32767.0F / 32768.0F);
    EXPECT_FLOAT_EQ(speech->pieces[1][2], 0.0F);

    stop();
    play(Bytes{0x00, 0x10});
    // The playback can still be inspected after the stop, and its count shows that late speech was
    // discarded.
    EXPECT_EQ(server->playback(translated)->pieces.size(), 2U);
}

// PCM16 of `frames` samples counting up, so the kept part can be told from the dropped part.
Bytes countingSpeech(std::size_t frames) {
    Bytes pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // Wrapping at 30'000 keeps every value within the positive 16-bit range. The two lines
        // below store the low byte first, as the service reads it.
        const auto value = static_cast<std::uint16_t>(i % 30'000);
        pcm[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return pcm;
}

// A burst of speech longer than may wait is cut to its newest ten seconds before it is converted,
// the playback's queue drops its oldest past ten seconds, and both losses are noted once per
// session in the log, never shown.
TEST_F(AudioServiceTest, TranslatedSpeechWaitingToPlayIsCappedAtTenSecondsAndTheDropLogged) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    // Bytes go in, samples come out: at two bytes a sample and 24'000 samples a second, one second
    // is 48'000 bytes.
    struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t enqueuedFrames;
    };
    const std::vector<Case> cases{
        {"one second plays whole", 48'000, 24'000},
        {"ten seconds plays whole", 480'000, 240'000},
        {"sixty seconds in one go", 60 * 48'000, 240'000},
        {"a 16 MiB delta", 16u << 20, 240'000},
    };
    // The cases share one session and one queue, so their order matters to the logged total: each
    // later piece is long enough to push out everything queued before it.
    for (const auto& each : cases) {
        const Bytes speech = countingSpeech(each.bytes / 2);
        play(speech);
        const auto playback = server->playback(translated);
        ASSERT_TRUE(playback && !playback->pieces.empty()) << each.name;
        const auto& piece = playback->pieces.back();
        EXPECT_EQ(piece.size(), each.enqueuedFrames) << each.name;
        // The newest part is the one kept.
        EXPECT_FLOAT_EQ(piece.back(), static_cast<float>(pcm16::sample(speech, each.bytes / 2 - 1)) / 32768.0F)
            << each.name;
        std::size_t queued = 0;
        for (const auto& waiting : playback->pieces) queued += waiting.size();
        EXPECT_LE(queued, 240'000U) << each.name << ": never more than ten seconds wait";
    }
    EXPECT_TRUE(droppedLines().empty()) << "noted at the end of the session, not with each piece";
    // The stop writes the total. At 24 samples per millisecond the delta loses 8'148'608 / 24 =
    // 339'525 ms, the minute 50'000 and the queue 21'000, which adds up to 410'525.
    stop();
    // Cut before playback: 50 s of the minute and 8'388'608 - 240'000 samples of the delta
    // (389'525 ms); dropped from the queue's front: 1 s, 10 s and 10 s (21'000 ms).
    EXPECT_EQ(droppedLines(), (std::vector<std::string>{"Dropped 410525 ms of translated audio to keep up with the speech"}));

    // A session that kept up notes nothing.
    auto again = startOK(settingsWith(CaptureSource::systemAudio()));
    play(countingSpeech(24'000));
    stop();
    // The single line is the one from the earlier session, so the new session started its count
    // from zero and added nothing.
    EXPECT_EQ(droppedLines().size(), 1u);
}

// The event flag says whether the server announces the removal. An hour-long timing keeps the poll
// out of the event case, and a quiet removal leaves the poll as the sole way to notice.
struct VanishCase {
    const char* name;
    bool event;
    OutputDeviceWatcher::Timing timing;
};

class AudioServiceVanishedOutput : public AudioServiceTest, public testing::WithParamInterface<VanishCase> {};

// The sink's removal event ends the session at once; when no event comes, the slow poll still does.
TEST_P(AudioServiceVanishedOutput, EndsTheSessionOnceWithItsMessage) {
    makeService(GetParam().timing);
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), usb));
    if (GetParam().event) {
        server->removeSink("usb");
    } else {
        server->removeSinkQuietly("usb");
    }
    EXPECT_FALSE(next(stream, 3s)) << "the capture stream ends on its own";
    EXPECT_EQ(consume(), TranslationAudioIOError::outputDeviceUnavailable("USB Speakers").what());
    EXPECT_EQ(consume(), std::nullopt) << "the message is handed out once";

    // Another sink goes after the session has ended. The predicate below stays false, so the loop
    // runs its full 100 ms and gives a late report the chance to show up.
    server->removeSink("speakers");
    io.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(consume(), std::nullopt) << "reported once";
    stop();
}

INSTANTIATE_TEST_SUITE_P(Table, AudioServiceVanishedOutput,
                         testing::Values(VanishCase{"SinkEvent", true, {1h, 1h}},
                                         VanishCase{"SlowPoll", false, {20ms, 20ms}}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AudioServiceTest, TheWatcherOfAStoppedSessionNeverReports) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), usb));
    stop();
    auto second = startOK(settingsWith(CaptureSource::systemAudio()));
    server->removeSink("usb");
    // 150 ms spans several 20 ms polls, enough for a watcher left over from the first session to
    // notice that its sink is gone.
    io.runUntil([] { return false; }, 150ms);
    EXPECT_EQ(consume(), std::nullopt);
    EXPECT_TRUE(service->isActive()) << "the new session goes on";
    ASSERT_TRUE(server->deliver(stereoDelivery()));
    EXPECT_TRUE(next(second));
}

TEST_F(AudioServiceTest, TheDefaultOutputIsNotWatched) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_EQ(server->liveSubscriptions(), 0);
    server->clearCalls();
    io.runUntil([] { return false; }, 100ms);
    // Silence over 100 ms, five poll intervals, shows that the default output is not polled
    // either, beyond having no subscription.
    EXPECT_TRUE(server->calls().empty());
}

struct EndCase {
    const char* name;
    std::function<void(InMemorySoundServer&)> end;
    const char* expected;
};

class AudioServiceCaptureEnd : public AudioServiceTest, public testing::WithParamInterface<EndCase> {};

// However the server ends a session, its first reason reaches the user once and the rest is quiet.
TEST_P(AudioServiceCaptureEnd, EndsTheSessionWithTheFirstReasonOnly) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::mute));
    GetParam().end(*server);
    // Every case loses the server as well, right after its own ending. In the capture failure case
    // this second reason has a different message, so an overwritten first reason would show.
    server->loseServer();
    EXPECT_FALSE(next(stream, 3s));
    EXPECT_EQ(consume(), GetParam().expected);
    EXPECT_EQ(consume(), std::nullopt);
    // The stream may end before the service has finished its cleanup, so the release of the
    // capture is checked after this wait.
    EXPECT_TRUE(io.runUntil([&] { return !service->isActive(); }));
    EXPECT_EQ(server->liveCaptures(), 0) << "the ended capture is released, giving the originals back";
}

// A capture that ends because the server stopped gives the same message as losing the server
// itself. A capture that fails in mid-session uses the wording of a failed start.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioServiceCaptureEnd,
    testing::Values(
        EndCase{"ServerLost", [](InMemorySoundServer& s) { s.loseServer(); },
                "The sound server stopped. Start translation again when audio is back."},
        EndCase{"CaptureEndedWithTheServer",
                [](InMemorySoundServer& s) {
                    s.endCapture({Kind::serverStopped, Operation::captureEverything, 7, "Connection terminated"});
                },
                "The sound server stopped. Start translation again when audio is back."},
        EndCase{"CaptureFailed",
                [](InMemorySoundServer& s) {
                    s.endCapture({Kind::failed, Operation::captureEverything, 16, "Input/Output error"});
                },
                "Could not start capturing this computer's audio: Input/Output error."}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AudioServiceTest, TheConsumerGoingAwayStopsTheService) {
    {
        // The stream lives just in this block, and its destruction at the closing brace is the
        // consumer going away. The stop then runs on the io context, hence the wait afterwards.
        auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
        EXPECT_TRUE(service->isActive());
    }
    EXPECT_TRUE(io.runUntil([&] { return !service->isActive(); }));
    EXPECT_EQ(server->liveCaptures(), 0);
}

TEST_F(AudioServiceTest, DestroyingTheServiceReleasesTheSession) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), usb, OriginalAudioMode::mute));
    // A destructor cannot await, and the io context is not run before the checks, so everything
    // must be released by the time reset returns. The final run lets leftover handlers finish
    // without the service.
    service.reset();
    EXPECT_EQ(server->liveCaptures(), 0);
    EXPECT_EQ(server->livePlaybacks(), 0);
    EXPECT_EQ(server->liveSubscriptions(), 0);
    io.runUntilIdle();
}

}  // namespace
}  // namespace orvanelle
