#include "audio/SoundServerAudioIO.h"
#include "audio/TranslationAudioIOError.h"
#include "model/PcmAudioChunk.h"
#include "platform/Logger.h"
#include "platform/LocalizedError.h"
#include "support/InMemoryAudioLayer.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using platform::AsyncStream;
using platform::audio::kAudio_ParamError;
using platform::audio::kAudioDevicePermissionsError;
using platform::audio::statusCode;
using platform::audio::TapMuteBehavior;
using test::InMemoryAudioLayer;
using test::IoHarness;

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
std::vector<std::vector<float>> stereoDelivery(float value = 0.5F, std::size_t frames = 480) {
    return {std::vector<float>(2 * frames, value)};
}

class AudioServiceTest : public testing::Test {
protected:
    void SetUp() override {
        layer->setOwnPID(4242);
        layer->addProcess({1, 4242, "app.orvanelle.Orvanelle", 1, "Orvanelle"});
        layer->addProcess({2, 500, "org.mozilla.firefox", 1, "Firefox"});
        layer->addProcess({3, 501, "org.mozilla.firefox", 1, "Firefox"});
        layer->addProcess({4, 600, "org.videolan.vlc", 0, "VLC"});
        layer->addDevice({100, "speakers", "Speakers"});
        layer->addDevice({101, "usb", "USB Speakers"});
        makeService();
    }

    void makeService() {
        service = std::make_unique<SoundServerAudioIO>(
            layer->layer(), io.io.get_executor(), localization, collation,
            SoundServerAudioIO::Options{"app.orvanelle", {20ms, 20ms}});
    }

    // The stream, or the error text of a failed start.
    std::variant<AsyncStream<PcmAudioChunk>, std::string> start(TranslationSettings settings) {
        std::variant<AsyncStream<PcmAudioChunk>, std::string> result = std::string("start never finished");
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            try {
                result = co_await service->start(settings);
            } catch (const std::exception&) {
                result = platform::localizedDescription(std::current_exception(), localization);
            }
        });
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }));
        return result;
    }

    AsyncStream<PcmAudioChunk> startOK(TranslationSettings settings) {
        auto result = start(std::move(settings));
        if (auto* error = std::get_if<std::string>(&result)) {
            ADD_FAILURE() << "start failed: " << *error;
            return {};
        }
        return std::move(std::get<AsyncStream<PcmAudioChunk>>(result));
    }

    void stop() {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { co_await service->stop(); });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }));
    }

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
            finished = true;
        });
        EXPECT_TRUE(io.runUntil([&] { return finished; }, limit)) << "the stream yielded nothing";
        return chunk;
    }

    void play(Bytes audio) {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { co_await service->playTranslatedAudio(audio); });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }));
    }

    void update(TranslationSettings settings) {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { co_await service->updateSettings(settings); });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }));
    }

    std::string startFailedText(const std::string& detail) {
        return TranslationAudioIOError::systemAudioCaptureStartFailed(detail).what();
    }

    IoHarness io;
    std::shared_ptr<InMemoryAudioLayer> layer = std::make_shared<InMemoryAudioLayer>();
    platform::Localization localization;
    std::shared_ptr<const platform::TextCollation> collation = std::make_shared<platform::TextCollation>("en_US");
    std::unique_ptr<SoundServerAudioIO> service;
};

TEST_F(AudioServiceTest, StopReleasesTapCaptureInItsFixedOrder) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb", "USB"),
                                       OriginalAudioMode::lower));
    layer->clearCalls();
    stop();
    EXPECT_EQ(layer->calls(), (std::vector<std::string>{"deviceStop", "destroyIOProcID", "destroyAggregateDevice",
                                                        "destroyProcessTap", "original.stop", "translated.stop",
                                                        "playbackEngine.stop", "playbackEngine.reset"}));
    EXPECT_FALSE(next(stream)) << "the capture stream ends with the stop";
    EXPECT_FALSE(service->isActive());
    EXPECT_EQ(layer->liveTaps(), 0);
    EXPECT_EQ(layer->liveAggregateDevices(), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);

    // A second stop finds nothing to release.
    layer->clearCalls();
    stop();
    EXPECT_TRUE(layer->calls().empty());
}

TEST_F(AudioServiceTest, StopReleasesMicrophoneCaptureInItsFixedOrder) {
    auto stream = startOK(settingsWith(CaptureSource::microphone()));
    layer->clearCalls();
    stop();
    EXPECT_EQ(layer->calls(), (std::vector<std::string>{"microphone.removeTap", "microphone.stop", "microphone.reset",
                                                        "original.stop", "translated.stop", "playbackEngine.stop",
                                                        "playbackEngine.reset"}));
    EXPECT_EQ(layer->liveCaptureEngines(), 0);
}

TEST_F(AudioServiceTest, TwoStartsInARowNeverHoldTwoTapsOrTwoEngines) {
    auto first = startOK(settingsWith(CaptureSource::systemAudio()));
    auto second = startOK(settingsWith(CaptureSource::selectedApp("org.mozilla.firefox", "Firefox")));
    auto third = startOK(settingsWith(CaptureSource::microphone()));
    auto fourth = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_EQ(layer->mostTapsAtOnce(), 1);
    EXPECT_EQ(layer->mostPlaybackEnginesAtOnce(), 1);
    EXPECT_EQ(layer->liveTaps(), 1);
    EXPECT_EQ(layer->liveCaptureEngines(), 0);
    EXPECT_FALSE(next(first));
    EXPECT_FALSE(next(third));
}

struct FailingStep {
    const char* call;
    platform::audio::OSStatus status;
    const char* expected;  // the English message
};

class AudioServiceFailedStart : public AudioServiceTest, public testing::WithParamInterface<FailingStep> {};

TEST_P(AudioServiceFailedStart, ReleasesEverythingBeforeTheErrorArrives) {
    const auto& step = GetParam();
    layer->failCall(step.call, step.status);
    auto result = start(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb", "USB")));
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), step.expected);
    // Checked the moment the error is back, before any later work could clean up.
    EXPECT_EQ(layer->liveTaps(), 0);
    EXPECT_EQ(layer->liveAggregateDevices(), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);
    EXPECT_FALSE(service->isActive());
    const auto calls = layer->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "playbackEngine.reset"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioServiceFailedStart,
    testing::Values(
        FailingStep{"createProcessTap", kAudio_ParamError, "Could not start audio capture: Create audio tap failed (-50)."},
        FailingStep{"createProcessTap", kAudioDevicePermissionsError,
                    "The sound server refused access to the audio. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it audio access, then start translation again."},
        FailingStep{"tapUID", statusCode("nope"),
                    "Could not start audio capture: Read system audio tap identifier failed ('nope')."},
        FailingStep{"tapFormat", -1, "Could not start audio capture: Read system audio tap format failed (-1)."},
        FailingStep{"createAggregateDevice", kAudioDevicePermissionsError,
                    "The sound server refused access to the audio. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it audio access, then start translation again."},
        FailingStep{"createIOProcID", statusCode("what"),
                    "Could not start audio capture: Create capture callback failed ('what')."},
        FailingStep{"deviceStart", statusCode("nope"),
                    "Could not start audio capture: Start audio capture failed ('nope')."},
        FailingStep{"translatePIDToProcessObject", 0x01020304,
                    "Could not start audio capture: Find Orvanelle audio process failed (16909060)."}),
    [](const auto& testInfo) { return std::string(testInfo.param.call) + "_" + std::to_string(testInfo.index); });

TEST_F(AudioServiceTest, TapWithoutIdentifierOrUsableFormatFailsClearly) {
    layer->setTapReturnsNoUID(true);
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::systemAudio()))),
              startFailedText("The sound server did not return a system audio tap identifier."));
    layer->setTapReturnsNoUID(false);
    layer->setTapFormat(platform::audio::float32Format(48'000, 0));
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::systemAudio()))),
              "The current audio capture format is not supported for translation.");
    EXPECT_EQ(layer->liveTaps(), 0);
}

TEST_F(AudioServiceTest, SelectedAppThatIsNotPlayingFailsWithItsNameAndLeavesNoTap) {
    auto result = start(settingsWith(CaptureSource::selectedApp("org.videolan.vlc", "VLC")));
    EXPECT_EQ(std::get<std::string>(result),
              startFailedText("VLC is not currently exposing capturable playback audio."));
    const auto calls = layer->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "createProcessTap"), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);
}

TEST_F(AudioServiceTest, MissingOutputDeviceFailsBeforeAnyTap) {
    auto result = start(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("gone", "Old Headset")));
    EXPECT_EQ(std::get<std::string>(result), TranslationAudioIOError::outputDeviceUnavailable("Old Headset").what());
    EXPECT_EQ(layer->mostTapsAtOnce(), 0);
}

TEST_F(AudioServiceTest, OutputDeviceSelectionAndEngineFailures) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_EQ(layer->lastOutputDevice(), std::nullopt) << "the default output is left alone";
    stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb", "USB")));
    EXPECT_EQ(layer->lastOutputDevice(), 101U);

    layer->failCall("playbackEngine.setOutputDevice", statusCode("nope"));
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::systemAudio(),
                                                       OutputDeviceSelection::device("usb", "USB")))),
              "Could not start audio capture: Could not start audio capture: Select translated audio output "
              "device failed ('nope').");
    layer->setPlaybackEngineStartFailure("Connect to the sound server failed (Connection refused).");
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::systemAudio()))),
              "Could not start audio capture: Connect to the sound server failed (Connection refused).");
    layer->setPlaybackEngineStartFailure(std::nullopt);
    layer->setPlaybackEngineUnavailable(true);
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::microphone()))),
              "Orvanelle could not start live audio. Check microphone access and try again.");
    EXPECT_EQ(layer->liveTaps(), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);
}

struct TapCase {
    OriginalAudioMode mode;
    TapMuteBehavior behavior;
    float originalVolume;
};

class AudioServiceTapModes : public AudioServiceTest, public testing::WithParamInterface<TapCase> {};

TEST_P(AudioServiceTapModes, SystemAudioTapLeavesOutOurOwnProcessAndMutesAsTheModeSays) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       GetParam().mode));
    const auto tap = layer->lastTapDescription();
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->kind, platform::audio::TapDescription::Kind::globalExcludingProcesses);
    EXPECT_EQ(tap->processes, (std::vector<platform::audio::AudioObjectID>{1}));
    EXPECT_TRUE(tap->stereo);
    EXPECT_TRUE(tap->isPrivate);
    EXPECT_EQ(tap->name, "Orvanelle System audio");
    EXPECT_EQ(tap->muteBehavior, GetParam().behavior);
    EXPECT_FLOAT_EQ(layer->node("original")->volume, GetParam().originalVolume);
    EXPECT_FLOAT_EQ(layer->node("translated")->volume, 1.0F);
}

INSTANTIATE_TEST_SUITE_P(Table, AudioServiceTapModes,
                         testing::Values(TapCase{OriginalAudioMode::leaveAlone, TapMuteBehavior::unmuted, 0.0F},
                                           TapCase{OriginalAudioMode::lower, TapMuteBehavior::mutedWhenTapped, 0.2F},
                                           TapCase{OriginalAudioMode::mute, TapMuteBehavior::mutedWhenTapped, 0.0F}));

TEST_F(AudioServiceTest, SelectedAppTapMixesItsPlayingProcessesAndFollowsIt) {
    auto stream = startOK(settingsWith(CaptureSource::selectedApp("org.mozilla.firefox", "Firefox")));
    const auto tap = layer->lastTapDescription();
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->kind, platform::audio::TapDescription::Kind::mixdownOfProcesses);
    EXPECT_EQ(tap->processes, (std::vector<platform::audio::AudioObjectID>{2, 3}));
    EXPECT_EQ(tap->appIDs, (std::vector<std::string>{"org.mozilla.firefox"}));
    EXPECT_TRUE(tap->processRestoreEnabled);
    EXPECT_EQ(tap->name, "Orvanelle Firefox");
}

TEST_F(AudioServiceTest, EachCaptureDeviceIsPrivateWithAFreshIdentifier) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    const auto first = layer->lastAggregateDescription();
    stream = startOK(settingsWith(CaptureSource::systemAudio()));
    const auto second = layer->lastAggregateDescription();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "Orvanelle System Audio Capture");
    EXPECT_TRUE(first->isPrivate);
    EXPECT_TRUE(first->uid.starts_with("app.orvanelle.system-audio."));
    EXPECT_EQ(first->uid.size(), std::string("app.orvanelle.system-audio.").size() + 36);
    EXPECT_NE(first->uid, second->uid);
    ASSERT_EQ(first->taps.size(), 1U);
    EXPECT_TRUE(first->taps[0].uid.starts_with("tap-"));
    EXPECT_TRUE(first->taps[0].driftCompensation);
    EXPECT_EQ(first->taps[0].driftCompensationQuality, 96U);
}

TEST_F(AudioServiceTest, DeliveriesBecomeChunksAtTwentyFourKilohertz) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    ASSERT_TRUE(layer->deliver(stereoDelivery(0.5F)));
    const auto chunk = next(stream);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(pcm16::sampleCount(chunk->pcm16), 240U);
    EXPECT_EQ(pcm16::sample(chunk->pcm16, 0), 16384);
    EXPECT_DOUBLE_EQ(chunk->level, PcmAudioChunk::levelOf(chunk->pcm16));
    // Nothing is re-played with the original left alone.
    EXPECT_TRUE(layer->node("original")->scheduled.empty());
}

TEST_F(AudioServiceTest, LowerReplaysQuietlyAndSwitchingToMuteSilencesAtOnce) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::lower));
    ASSERT_TRUE(layer->deliver(stereoDelivery()));
    ASSERT_TRUE(next(stream));
    EXPECT_EQ(layer->node("original")->scheduled.size(), 1U);
    EXPECT_TRUE(layer->node("original")->playing);

    update(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                        OriginalAudioMode::mute));
    EXPECT_FLOAT_EQ(layer->node("original")->volume, 0.0F);
    EXPECT_FLOAT_EQ(layer->node("translated")->volume, 1.0F);
    ASSERT_TRUE(layer->deliver(stereoDelivery()));
    ASSERT_TRUE(next(stream)) << "capture goes on";
    EXPECT_EQ(layer->node("original")->scheduled.size(), 1U) << "no buffer is re-played after the switch";

    // Back to lower: the quiet re-play resumes; the tap's mute behaviour stays as started.
    update(settingsWith(CaptureSource::microphone(), OutputDeviceSelection::device("usb", "USB"),
                        OriginalAudioMode::lower));
    ASSERT_TRUE(layer->deliver(stereoDelivery()));
    ASSERT_TRUE(next(stream));
    EXPECT_EQ(layer->node("original")->scheduled.size(), 2U);
    EXPECT_FLOAT_EQ(layer->node("original")->volume, 0.2F);
    EXPECT_EQ(layer->mostTapsAtOnce(), 1);
}

TEST_F(AudioServiceTest, TranslatedSpeechPlaysOnlyWhileActive) {
    play(Bytes{0x00, 0x80, 0xFF, 0x7F});
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_TRUE(layer->node("translated")->scheduled.empty()) << "speech that came while idle is dropped";

    play(Bytes{0x01});
    play(Bytes{});
    EXPECT_TRUE(layer->node("translated")->scheduled.empty());
    play(Bytes{0x00, 0x80, 0xFF});
    play(Bytes{0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00});
    const auto node = layer->node("translated");
    ASSERT_EQ(node->scheduled.size(), 2U);
    EXPECT_EQ(node->scheduled[0].frameLength, 1U);
    EXPECT_EQ(node->scheduled[0].format, (platform::audio::AudioFormat{24'000, 1}));
    EXPECT_FLOAT_EQ(node->scheduled[0].channels[0][0], -1.0F);
    EXPECT_FLOAT_EQ(node->scheduled[1].channels[0][1], 32767.0F / 32768.0F);
    EXPECT_FLOAT_EQ(node->scheduled[1].channels[0][2], 0.0F);
    EXPECT_TRUE(node->playing);

    stop();
    play(Bytes{0x00, 0x10});
    EXPECT_EQ(layer->node("translated")->scheduled.size(), 2U);
}

// PCM16 of `frames` samples counting up, so the kept part can be told from the dropped part.
Bytes countingSpeech(std::size_t frames) {
    Bytes pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<std::uint16_t>(i % 30'000);
        pcm[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return pcm;
}

// A burst of speech longer than can wait is cut to its newest ten seconds; the loss is noted once
// per session in the log and never shown.
TEST_F(AudioServiceTest, TranslatedSpeechWaitingToPlayIsCappedAtTenSecondsAndTheDropLogged) {
    auto logs = platform::LogSink::memory();
    service = std::make_unique<SoundServerAudioIO>(layer->layer(), io.io.get_executor(), localization, collation,
                                                   SoundServerAudioIO::Options{"app.orvanelle", {20ms, 20ms}}, logs);
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    struct Case {
        const char* name;
        std::size_t bytes;
        std::size_t scheduledFrames;
    };
    const std::vector<Case> cases{
        {"one second plays whole", 48'000, 24'000},
        {"ten seconds plays whole", 480'000, 240'000},
        {"sixty seconds in one go", 60 * 48'000, 240'000},
        {"a 16 MiB delta", 16u << 20, 240'000},
    };
    for (const auto& each : cases) {
        const Bytes speech = countingSpeech(each.bytes / 2);
        play(speech);
        const auto node = layer->node("translated");
        ASSERT_TRUE(node && !node->scheduled.empty()) << each.name;
        const auto& buffer = node->scheduled.back();
        EXPECT_EQ(buffer.frameLength, each.scheduledFrames) << each.name;
        // The newest part is the one kept.
        EXPECT_FLOAT_EQ(buffer.channels[0].back(), static_cast<float>(pcm16::sample(speech, each.bytes / 2 - 1)) / 32768.0F)
            << each.name;
    }
    auto dropped = [&] {
        std::vector<std::string> lines;
        for (const auto& record : logs->records()) {
            if (record.message.find("Dropped") != std::string::npos) lines.push_back(record.message);
        }
        return lines;
    };
    EXPECT_TRUE(dropped().empty()) << "noted at the end of the session, not with each piece";
    stop();
    // 50 s of the minute and 8'388'608 - 240'000 samples of the delta: 389'525 ms.
    EXPECT_EQ(dropped(), (std::vector<std::string>{"Dropped 389525 ms of translated audio to keep up with the speech"}));

    // A session that kept up notes nothing.
    auto again = startOK(settingsWith(CaptureSource::systemAudio()));
    play(countingSpeech(24'000));
    stop();
    EXPECT_EQ(dropped().size(), 1u);
}

TEST_F(AudioServiceTest, VanishedOutputEndsTheSessionOnceWithItsMessage) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb", "USB Speakers")));
    layer->removeDevice("usb");
    EXPECT_FALSE(next(stream, 3s)) << "the capture stream ends on its own";
    const std::string expected = TranslationAudioIOError::outputDeviceUnavailable("USB Speakers").what();
    EXPECT_EQ(consume(), expected);
    EXPECT_EQ(consume(), std::nullopt) << "the message is handed out once";

    // Polls go on until stop, yet the watcher reported once.
    io.runUntil([] { return false; }, 100ms);
    EXPECT_EQ(consume(), std::nullopt);
    stop();
}

TEST_F(AudioServiceTest, WatcherOfAStoppedSessionNeverReports) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb", "USB")));
    stop();
    auto second = startOK(settingsWith(CaptureSource::systemAudio()));
    layer->removeDevice("usb");
    io.runUntil([] { return false; }, 150ms);
    EXPECT_EQ(consume(), std::nullopt);
    EXPECT_TRUE(service->isActive()) << "the new session goes on";
    ASSERT_TRUE(layer->deliver(stereoDelivery()));
    EXPECT_TRUE(next(second));
}

TEST_F(AudioServiceTest, SystemDefaultOutputHasNoWatcher) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    layer->clearCalls();
    io.runUntil([] { return false; }, 100ms);
    for (const auto& call : layer->calls()) EXPECT_FALSE(call.starts_with("objectList")) << call;
}

TEST_F(AudioServiceTest, ConsumerGoingAwayStopsTheService) {
    {
        auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
        EXPECT_TRUE(service->isActive());
    }
    EXPECT_TRUE(io.runUntil([&] { return !service->isActive(); }));
    EXPECT_EQ(layer->liveTaps(), 0);
}

TEST_F(AudioServiceTest, DestroyingTheServiceReleasesTheSession) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::mute));
    service.reset();
    EXPECT_EQ(layer->liveTaps(), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);
    io.runUntilIdle();
}

TEST_F(AudioServiceTest, MicrophoneDeniedBuildsNothing) {
    layer->setPermission(false);
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::microphone()))),
              "The sound server refused access to the microphone. If Orvanelle runs in a sandbox (Flatpak or Snap), allow it microphone access, then start translation again.");
    const auto calls = layer->calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"requestAudioCaptureAccess"}));
}

TEST_F(AudioServiceTest, MicrophoneBuffersBecomeChunks) {
    auto stream = startOK(settingsWith(CaptureSource::microphone(), OutputDeviceSelection::systemDefault(),
                                       OriginalAudioMode::mute));
    EXPECT_EQ(layer->microphoneTapBufferFrames(), 1024U);
    EXPECT_EQ(layer->mostTapsAtOnce(), 0) << "no process tap for the microphone";
    platform::audio::AudioPCMBuffer buffer{{48'000, 1}, 1024, {std::vector<float>(1024, 0.25F)}};
    ASSERT_TRUE(layer->pushMicrophone(buffer));
    const auto chunk = next(stream);
    ASSERT_TRUE(chunk);
    EXPECT_GE(pcm16::sampleCount(chunk->pcm16), 500U);
    EXPECT_LE(pcm16::sampleCount(chunk->pcm16), 520U);
    // Silence converts to silence, and an empty buffer gives no chunk.
    ASSERT_TRUE(layer->pushMicrophone({{48'000, 1}, 0, {{}}}));
    stop();
    EXPECT_FALSE(layer->microphoneTapInstalled());
    EXPECT_FALSE(layer->pushMicrophone(buffer));
    EXPECT_FALSE(next(stream));
}

TEST_F(AudioServiceTest, MicrophoneStartFailuresLeaveNothingRunning) {
    layer->setInputFormat({0, 0});
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::microphone()))),
              "No microphone is available for translation.");
    EXPECT_EQ(layer->liveCaptureEngines(), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);

    layer->setInputFormat({44'100, 2});
    layer->setInputStartFailure("The default source is busy.");
    EXPECT_EQ(std::get<std::string>(start(settingsWith(CaptureSource::microphone()))),
              "Could not start audio capture: The default source is busy.");
    EXPECT_FALSE(layer->microphoneTapInstalled());
    EXPECT_EQ(layer->liveCaptureEngines(), 0);
    EXPECT_EQ(layer->livePlaybackEngines(), 0);
}

}  // namespace
}  // namespace orvanelle
