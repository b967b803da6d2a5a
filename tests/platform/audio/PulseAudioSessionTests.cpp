// The audio service on the real sound server: run under tests/support/testbeds/with-pulseaudio
// and with-pipewire, which provide the sinks "speakers" (default) and "headphones" and the
// virtual microphone fed through the sink "microphone_feed". Fake applications are paplay
// processes playing tones; what was captured or played is checked by the tones' amplitudes.
#include "audio/SoundServerRoutingCatalog.h"
#include "audio/SoundServerAudioIO.h"
#include "platform/LocalizedError.h"
#include "platform/audio/pulse/PulseAudioSoundServer.h"
#include "support/SoundBed.h"
#include "settings/TranslationSettingsStorage.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <cstdlib>
#include <numbers>
#include <thread>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using platform::AsyncStream;
using test::eventually;
using test::FakeApp;
using test::IoHarness;
using test::toneAmplitude;

// In Hz. Tones are generated and measured at this one rate; a mismatch would shift the frequency
// that toneAmplitude looks for.
constexpr int captureRate = 24'000;
using namespace test::tones;
const std::string privatePrefix = test::privateSinkPrefix;

TranslationSettings settingsWith(CaptureSource source,
                                 OutputDeviceSelection output = OutputDeviceSelection::systemDefault(),
                                 OriginalAudioMode mode = OriginalAudioMode::leaveAlone) {
    TranslationSettings settings;
    settings.captureSource = std::move(source);
    settings.outputDeviceSelection = std::move(output);
    settings.originalAudioMode = mode;
    return settings;
}

// PCM16 mono 24 kHz: what the service receives from the realtime service.
Bytes translatedTone(double frequency, double seconds) {
    // Four seconds give 96,000 samples, or 192,000 bytes at two bytes each.
    const auto count = static_cast<std::size_t>(seconds * captureRate);
    Bytes bytes(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // The peak is 0.3 of full scale, about 9830, so the rounded value fits 16 bits with room
        // to spare.
        const auto value = static_cast<std::int16_t>(std::lround(0.3 * 32767 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / captureRate)));
        pcm16::setSample(bytes, i, value);
    }
    return bytes;
}

bool hasPrivateSink() {
    for (const auto& name : test::sinkNames()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (name.rfind(privatePrefix, 0) == 0) return true;
    }
    return false;
}

// An app without any playback stream gives false, so a player that has not started or has already
// ended cannot pass as being on the right sink.
bool allOnSink(const FakeApp& app, const std::function<bool(const std::string&)>& sinkMatches) {
    const auto inputs = test::sinksOfInputsOf(app.pid());
    if (inputs.empty()) return false;
    return std::all_of(inputs.begin(), inputs.end(), [&](const auto& input) { return sinkMatches(input.second); });
}
bool isPrivate(const std::string& sink) { return sink.rfind(privatePrefix, 0) == 0; }
bool isSpeakers(const std::string& sink) { return sink == "speakers"; }

// Runs the real SoundServerAudioIO on the bed's server. Its asynchronous calls are spawned on the
// harness and pumped until done, so the tests read as plain sequences: start, capture or play,
// measure, stop. Captured audio moves only while a helper pumps the loop.
class SoundSessionTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("ORVANELLE_SOUND_SERVER") == nullptr) {
            // Skipping also leaves the test body out, but TearDown still runs; resetting the two
            // empty pointers there does nothing.
            GTEST_SKIP() << "needs a sound server bed: tests/support/testbeds/with-pulseaudio or with-pipewire";
        }
        makeService();
    }

    void TearDown() override {
        // The service goes first, because it was built on the sound server and should not outlast
        // the fixture's handle to it.
        service.reset();
        sound.reset();
    }

    // The output watcher's poll is left far longer than any test: a vanished sink must be noticed
    // from the server's event.
    void makeService(OutputDeviceWatcher::Timing timing = {1h, 1h}) {
        service.reset();
        sound = platform::audio::pulse::makePulseAudioSoundServer({"Orvanelle", "app.orvanelle.tests", "app.orvanelle"});
        service = std::make_unique<SoundServerAudioIO>(sound, io.io.get_executor(), localization, collation,
                                                       SoundServerAudioIO::Options{"app.orvanelle", timing});
    }

    std::variant<AsyncStream<PcmAudioChunk>, std::string> start(TranslationSettings settings) {
        // The preset text is what a caller sees if start does not finish within 15 s.
        std::variant<AsyncStream<PcmAudioChunk>, std::string> result = std::string("start never finished");
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            try {
                result = co_await service->start(settings);
            } catch (const std::exception&) {
                // Errors become the text a user would read, so tests can compare whole messages
                // instead of exception types.
                result = platform::localizedDescription(std::current_exception(), localization);
            }
        });
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }, 15s));
        return result;
    }

    AsyncStream<PcmAudioChunk> startOK(TranslationSettings settings) {
        auto result = start(std::move(settings));
        if (auto* error = std::get_if<std::string>(&result)) {
            // ASSERT macros work only in functions returning void. This records the failure and
            // hands back an empty stream, and the caller carries on with it.
            ADD_FAILURE() << "start failed: " << *error;
            return {};
        }
        return std::move(std::get<AsyncStream<PcmAudioChunk>>(result));
    }

    void run(std::function<boost::asio::awaitable<void>()> operation) {
        auto outcome = io.spawn(std::move(operation));
        // A timeout fails the test but returns only from this helper, so the calling test goes on.
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }, 15s));
    }
    void stop() { run([&]() -> boost::asio::awaitable<void> { co_await service->stop(); }); }
    void play(Bytes audio) {
        run([&]() -> boost::asio::awaitable<void> { co_await service->playTranslatedAudio(audio); });
    }
    std::optional<std::string> consume() {
        std::optional<std::string> message;
        run([&]() -> boost::asio::awaitable<void> { message = co_await service->consumeUnexpectedStopErrorMessage(); });
        return message;
    }

    // The next chunk; nothing when the stream ended or, with `quiet` set, when none came in `limit`.
    std::optional<PcmAudioChunk> next(AsyncStream<PcmAudioChunk>& stream, bool* quiet = nullptr,
                                      std::chrono::milliseconds limit = 3s) {
        // Shared with the coroutine because the wait may give up first; a late chunk then still
        // has somewhere to go. The stream is only referenced, so it must outlive the pending read.
        auto chunk = std::make_shared<std::optional<PcmAudioChunk>>();
        auto finished = std::make_shared<bool>(false);
        io.spawn([chunk, finished, &stream]() -> boost::asio::awaitable<void> {
            *chunk = co_await stream.next();
            *finished = true;
        });
        const bool arrived = io.runUntil([&] { return *finished; }, limit);
        // An empty result has two meanings: with quiet set nothing came in time, with quiet clear
        // the stream ended.
        if (quiet != nullptr) *quiet = !arrived;
        return *chunk;
    }

    // Whether the stream ends (chunks still arriving are read and dropped) within `limit`.
    bool endsWithin(AsyncStream<PcmAudioChunk>& stream, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The deadline is checked only between reads, and one read can wait 3 s, so the call may
        // overrun the limit by about that much.
        while (std::chrono::steady_clock::now() < deadline) {
            bool quiet = false;
            if (!next(stream, &quiet).has_value() && !quiet) return true;
        }
        return false;
    }

    // Everything captured during `duration`.
    std::vector<std::int16_t> capture(AsyncStream<PcmAudioChunk>& stream, std::chrono::milliseconds duration) {
        std::vector<std::int16_t> samples;
        const auto deadline = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < deadline) {
            auto chunk = next(stream);
            // Stops early both when the stream has ended and when no chunk came for 3 s, so the
            // result may be shorter than asked for, or empty.
            if (!chunk) break;
            const auto more = test::pcm16Samples(chunk->pcm16);
            samples.insert(samples.end(), more.begin(), more.end());
        }
        return samples;
    }

    // Captures half-second windows until every tone is heard (an idle sink may take about 2 s to
    // deliver its first block); false after 10 s.
    // Each tone must be heard in some 500 ms window; on a loaded machine a starved input makes a
    // window quiet now and then, so they need not all be heard in the same one.
    testing::AssertionResult warmUntilHeard(AsyncStream<PcmAudioChunk>& stream, const std::vector<double>& tones) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::vector<std::int16_t> window;
        // Remembers each tone once heard, so tones that turn up in different windows still add up
        // to success.
        std::vector<bool> wasHeard(tones.size(), false);
        while (std::chrono::steady_clock::now() < deadline) {
            window = capture(stream, 500ms);
            for (std::size_t index = 0; index < tones.size(); ++index) {
                if (toneAmplitude(window, tones[index], captureRate) > heard) wasHeard[index] = true;
            }
            if (std::all_of(wasHeard.begin(), wasHeard.end(), [](bool value) { return value; })) {
                return testing::AssertionSuccess();
            }
        }
        auto failure = testing::AssertionFailure() << "not every tone was heard within 20 s; last window, "
                                                     << window.size() << " samples:";
        // These amplitudes are from the last window only, so a tone that was heard earlier may be
        // listed with a low value.
        for (const double tone : tones) failure << " " << tone << " Hz at " << toneAmplitude(window, tone, captureRate);
        return failure;
    }

    // Declared first and so destroyed last: the service is built on this harness's executor.
    IoHarness io;
    platform::Localization localization;
    std::shared_ptr<const platform::TextCollation> collation = std::make_shared<platform::TextCollation>("en_US");
    std::shared_ptr<platform::audio::SoundServer> sound;
    std::unique_ptr<SoundServerAudioIO> service;
    test::TemporaryDirectory directory;
};

TEST_F(SoundSessionTest, SystemAudioCapturesEveryAppButNeverOurOwnPlayback) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    FakeApp b(test::writeToneWav(directory.path(), toneB, 60), "Tone B", "org.example.tone-b");
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    // Later checks that a tone is absent mean something only once capture is known to deliver
    // sound.
    ASSERT_TRUE(warmUntilHeard(stream, {toneA, toneB}));

    // Our translated speech plays on the same sink as the apps, and is heard there.
    test::SourceRecorder speakers(directory.path(), "speakers.monitor");
    // Four seconds of tone outlast the half-second pause and the 1.5 s capture below, so our own
    // tone should be sounding throughout the measured window.
    play(translatedTone(toneOwn, 4));
    std::this_thread::sleep_for(500ms);
    const auto captured = capture(stream, 1500ms);
    EXPECT_GT(toneAmplitude(captured, toneA, captureRate), heard);
    EXPECT_GT(toneAmplitude(captured, toneB, captureRate), heard);
    EXPECT_LT(toneAmplitude(captured, toneOwn, captureRate), absent) << "our own playback was captured";
    // Without this, the absence above could simply mean that the tone was never played.
    EXPECT_GT(toneAmplitude(speakers.finish(), toneOwn, captureRate), heard) << "our playback did not reach the sink";

    // An app that starts during the session is captured too.
    FakeApp late(test::writeToneWav(directory.path(), toneLate, 60), "Tone Late", "org.example.tone-late");
    // The first two tones are asked for again, so picking up the new app must not cost the earlier
    // ones.
    EXPECT_TRUE(warmUntilHeard(stream, {toneA, toneB, toneLate}));
    stop();
}

TEST_F(SoundSessionTest, SelectedAppCapturesOnlyThatApp) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    FakeApp b(test::writeToneWav(directory.path(), toneB, 60), "Tone B", "org.example.tone-b");
    // Choosing an app that is not playing makes start fail, so its stream has to exist on the
    // server first.
    ASSERT_TRUE(eventually([&] { return !b.sinkInputs().empty(); }, 5s));
    auto stream = startOK(settingsWith(CaptureSource::selectedApp("org.example.tone-b", "Tone B")));
    ASSERT_TRUE(warmUntilHeard(stream, {toneB}));
    const auto captured = capture(stream, 1s);
    EXPECT_GT(toneAmplitude(captured, toneB, captureRate), heard);
    EXPECT_LT(toneAmplitude(captured, toneA, captureRate), absent);
}

TEST_F(SoundSessionTest, AnAppThatIsNotPlayingFailsWithItsName) {
    // Another app is playing, so the failure is about the chosen app and not about a silent
    // computer.
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    auto result = start(settingsWith(CaptureSource::selectedApp("org.example.silent", "Silent Player")));
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result),
              "Silent Player is not playing audio now. Start playback in it, then start translation again.");
    // A failed start must leave no sink of ours on the server.
    EXPECT_FALSE(hasPrivateSink());
}

// What one mode should do to the captured app: whether its stream is moved to our private sink,
// and how much of it is still heard on the speakers.
struct ModeCase {
    OriginalAudioMode mode;
    bool movedWhileCaptured;
    // What the speakers' monitor carries of the app while captured, as a share of what it carried
    // before (servers mix mono into stereo differently, so only the share is compared).
    double speakersLeast;
    double speakersMost;
};

class OriginalAudioModeTest : public SoundSessionTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(OriginalAudioModeTest, TreatsTheCapturedAppAndGivesItBackAtStop) {
    const auto& mode = GetParam();
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isSpeakers); }, 5s));
    test::SourceRecorder before(directory.path(), "speakers.monitor");
    // Long enough to outlast an idle sink's first-block delay.
    std::this_thread::sleep_for(3s);
    const double alone = toneAmplitude(before.finish(), toneA, captureRate);
    // The later measurement is divided by this level, so a silent baseline must stop the test.
    ASSERT_GT(alone, heard);
    auto stream = startOK(settingsWith(CaptureSource::selectedApp("org.example.tone-a", "Tone A"),
                                       OutputDeviceSelection::systemDefault(), mode.mode));
    ASSERT_TRUE(warmUntilHeard(stream, {toneA})) << "the app is captured whatever the mode";
    EXPECT_EQ(allOnSink(a, isPrivate), mode.movedWhileCaptured);
    // Both checks are needed: a false answer alone could also mean that the app has no stream at
    // all.
    EXPECT_EQ(allOnSink(a, isSpeakers), !mode.movedWhileCaptured);

    test::SourceRecorder speakers(directory.path(), "speakers.monitor");
    std::this_thread::sleep_for(1500ms);
    // The samples are dropped; the call pumps the harness for another half second while the
    // speakers are still being recorded.
    capture(stream, 500ms);
    // For example, 0.30 alone and 0.06 during capture give 0.2, inside the range from 0.05 to 0.3
    // expected of the lower mode.
    const double share = toneAmplitude(speakers.finish(), toneA, captureRate) / alone;
    EXPECT_GE(share, mode.speakersLeast);
    EXPECT_LE(share, mode.speakersMost);

    // The private sink is never offered, chosen or made the default.
    SoundServerRoutingCatalog catalog(sound, collation);
    // A device id that starts with the prefix would give 0 here; any other gives npos.
    for (const auto& device : catalog.outputDevices()) EXPECT_EQ(device.uid.rfind(privatePrefix, 0), std::string::npos);
    EXPECT_EQ(test::shellOutput("pactl get-default-sink"), "speakers\n");

    stop();
    // Asked once and without waiting: the app must already be back and the private sink gone by
    // the time stop completes.
    EXPECT_TRUE(allOnSink(a, isSpeakers)) << "the app is back on its sink";
    EXPECT_FALSE(hasPrivateSink());
}

// The last argument names each case after its mode's raw value, so a failure shows the mode
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Modes, OriginalAudioModeTest,
                         testing::Values(ModeCase{OriginalAudioMode::leaveAlone, false, 0.4, 1.5},
                                           // Re-played by us at 0.2; a busy machine's gaps in the
                                           // re-play lower the measured share.
                                           ModeCase{OriginalAudioMode::lower, true, 0.05, 0.3},
                                           ModeCase{OriginalAudioMode::mute, true, 0.0, 0.03}),
                         [](const auto& testCase) { return std::string(rawValue(testCase.param.mode)); });

// Run only as the child of KilledRunLeavesNobodyMuted: holds a muted capture until it is killed.
TEST_F(SoundSessionTest, DISABLED_HoldsAMutedCaptureUntilKilled) {
    auto stream = startOK(settingsWith(CaptureSource::selectedApp("org.example.tone-a", "Tone A"),
                                       OutputDeviceSelection::systemDefault(), OriginalAudioMode::mute));
    // Nothing ends the session in the meantime. The limit lets the process finish by itself if its
    // parent does not kill it.
    std::this_thread::sleep_for(60s);
}

TEST_F(SoundSessionTest, AKilledRunLeavesNobodyMutedAfterTheNextStart) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isSpeakers); }, 5s));
    // The child is this same test binary, started again with a filter for the one disabled test.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::ChildProcess run({self, "--gtest_also_run_disabled_tests",
                               "--gtest_filter=SoundSessionTest.DISABLED_HoldsAMutedCaptureUntilKilled"},
                              directory.path() / "child.log");
    // The app's arrival on a private sink is the sign that the child's session is up; killing it
    // sooner would prove nothing.
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isPrivate); }, 15s)) << "the child never muted the app";
    // SIGKILL cannot be caught, so the child has no chance to move the app back or unload its
    // sink.
    run.signal(SIGKILL);
    run.wait();

    // Whatever the server did with the sink when its maker vanished, the next start finds the app
    // where the user hears it, and no private sink.
    auto stream = startOK(settingsWith(CaptureSource::microphone()));
    // This session captures the microphone and does not select the app, so its return must come
    // from clean-up at start and not from capturing it again.
    EXPECT_TRUE(eventually([&] { return allOnSink(a, isSpeakers); }, 5s));
    EXPECT_FALSE(hasPrivateSink());
}

TEST_F(SoundSessionTest, TranslatedSpeechPlaysOnTheChosenSinkOnly) {
    auto stream = startOK(
        settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("headphones", "Headphones")));
    // Both recorders run before the speech starts, so silence on the speakers covers the same
    // stretch of time as the tone on the headphones.
    test::SourceRecorder headphones(directory.path(), "headphones.monitor");
    test::SourceRecorder speakers(directory.path(), "speakers.monitor");
    // Long enough to outlast an idle sink's first-block delay.
    play(translatedTone(toneOwn, 4));
    // Covers the 4 s of speech and half a second for it to arrive.
    std::this_thread::sleep_for(4500ms);
    EXPECT_GT(toneAmplitude(headphones.finish(), toneOwn, captureRate), 0.05);
    EXPECT_LT(toneAmplitude(speakers.finish(), toneOwn, captureRate), absent);
}

TEST_F(SoundSessionTest, UnloadingTheChosenSinkEndsTheSessionNamingIt) {
    // pactl prints the index of the new module, which is needed to unload it. The output may end
    // in a newline, so it goes last in the later command.
    const auto module = test::shellOutput(
        "pactl load-module module-null-sink sink_name=usb_speakers rate=48000 channels=2 "
        "sink_properties=device.description=USB-Speakers");
    ASSERT_FALSE(module.empty());
    // Waits until the sink is listed, because the session below is started on it by name.
    ASSERT_TRUE(eventually([] {
        const auto names = test::sinkNames();
        return std::find(names.begin(), names.end(), "usb_speakers") != names.end();
    }, 5s));
    auto stream = startOK(
        settingsWith(CaptureSource::systemAudio(), OutputDeviceSelection::device("usb_speakers", "USB-Speakers")));
    // Taken before pactl runs, so the reported delay includes the time of that command.
    const auto unloaded = std::chrono::steady_clock::now();
    test::shellOutput("pactl unload-module " + module);
    // The watcher polls only once an hour here, so an end within 10 s has to come from the
    // server's own notice.
    ASSERT_TRUE(endsWithin(stream, 10s)) << "the capture stream did not end";
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - unloaded);
    RecordProperty("sinkRemovedToSessionEndMs", static_cast<int>(delay.count()));
    std::cout << "sink removed -> session ended: " << delay.count() << " ms\n";
    // The stream just ends, without a reason; the reason is fetched separately and carries the
    // display name from the settings, not the sink's name.
    EXPECT_EQ(consume(),
              "The selected output device is unavailable: USB-Speakers. Choose another output and start translation again.");
}

TEST_F(SoundSessionTest, TheMicrophoneCapturesTheDefaultSource) {
    // Plays into the sink that feeds the virtual microphone, so the tone reaches us as microphone
    // input and not as system audio.
    test::ChildProcess feed({"paplay", "--latency-msec=20", "--device=microphone_feed",
                                test::writeToneWav(directory.path(), toneMicrophone, 60).string()});
    auto stream = startOK(settingsWith(CaptureSource::microphone()));
    EXPECT_TRUE(warmUntilHeard(stream, {toneMicrophone}));
}

TEST_F(SoundSessionTest, CatalogListsEachAppOnceAndNeverUs) {
    const auto tone = test::writeToneWav(directory.path(), toneA, 60);
    FakeApp first(tone, "Tone A", "org.example.tone-a");
    // The same id and name in a second process: two streams on the server that must make one
    // entry.
    FakeApp second(tone, "Tone A", "org.example.tone-a");
    FakeApp b(test::writeToneWav(directory.path(), toneB, 60), "Tone B", "org.example.tone-b");
    // We play too, so that we are a client with running output.
    auto stream = startOK(settingsWith(CaptureSource::microphone()));
    // Gives us an output stream of our own, which the expected list leaves out.
    play(translatedTone(toneOwn, 3));
    SoundServerRoutingCatalog catalog(sound, collation);
    std::vector<PlayingApplication> apps;
    const std::vector<PlayingApplication> expected{{"org.example.tone-a", "Tone A"}, {"org.example.tone-b", "Tone B"}};
    // The lambda stores each listing in apps, so a failure reports the size of the last one.
    // Polling is needed because the players take a moment to appear.
    EXPECT_TRUE(eventually([&] { return (apps = catalog.activeOutputApps()) == expected; }, 5s))
        << "listed " << apps.size() << " apps";

    std::vector<std::string> names;
    for (const auto& device : catalog.outputDevices()) names.push_back(device.name);
    // The sinks are listed by display name in alphabetical order, the one that feeds the
    // microphone included.
    EXPECT_EQ(names, (std::vector<std::string>{"Headphones", "Microphone-feed", "Speakers"}));
}

TEST(SoundServerAbsent, StartFailsWithTheConnectionText) {
    // A server address where nothing listens, whatever bed the suite runs in.
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied now, because the setenv call below may invalidate the pointer that getenv returned.
    const std::string saved = previous != nullptr ? previous : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/orvanelle/native", 1);
    IoHarness io;
    platform::Localization localization;
    auto sound = platform::audio::pulse::makePulseAudioSoundServer({"Orvanelle", "app.orvanelle.tests", "app.orvanelle"});
    auto service = std::make_unique<SoundServerAudioIO>(sound, io.io.get_executor(), localization,
                                                             std::make_shared<platform::TextCollation>("en_US"),
                                                             SoundServerAudioIO::Options{});
    std::string error;
    auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
        try {
            co_await service->start(settingsWith(CaptureSource::systemAudio()));
        } catch (const std::exception&) {
            error = platform::localizedDescription(std::current_exception(), localization);
        }
    });
    EXPECT_TRUE(io.runUntil([&] { return outcome->done; }, 15s));
    // The cause from the connection attempt is part of the sentence the user reads.
    EXPECT_EQ(error, "Could not start capturing this computer's audio: Connection refused.");
    // Listing devices without a server gives an empty list instead of an error.
    EXPECT_TRUE(SoundServerRoutingCatalog(sound, std::make_shared<platform::TextCollation>("en_US"))
                    .outputDevices()
                    .empty());
    service.reset();
    // The pointer is only compared with null here. A variable that was unset must be unset again,
    // which differs from setting it to an empty string.
    if (previous != nullptr) {
        setenv("PULSE_SERVER", saved.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

}  // namespace
}  // namespace orvanelle

namespace orvanelle {
namespace {

// A sound server of the test's own, so that it can die without taking the bed's with it.
class DyingServerTest : public SoundSessionTest {
protected:
    void SetUp() override {
        if (std::getenv("ORVANELLE_SOUND_SERVER") == nullptr) GTEST_SKIP() << "needs a sound server bed";
        server.emplace(directory.path());
        // The private server must be running before makeService creates the connection and the
        // service.
        ASSERT_TRUE(server->start());
        makeService();
    }

    void TearDown() override {
        // The service and its connection are released first, and the server only after them, so no
        // client is left when it goes.
        SoundSessionTest::TearDown();
        server.reset();
    }

    std::optional<test::PrivateSoundServer> server;
};

TEST_F(DyingServerTest, EndsTheSessionWithItsOwnMessageAndStartsAgainWhenTheServerIsBack) {
    auto stream = startOK(settingsWith(CaptureSource::systemAudio()));
    // A first chunk shows that the session was really running before the server is killed.
    ASSERT_TRUE(next(stream).has_value());
    server->kill();

    ASSERT_TRUE(endsWithin(stream, 10s)) << "the capture stream did not end";
    EXPECT_EQ(consume(), "The sound server stopped. Start translation again when audio is back.");
    // Stopping after the session has already ended must still complete.
    stop();

    // While it is gone, a start says so; once it is back, a start works again.
    auto result = start(settingsWith(CaptureSource::systemAudio()));
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "Could not start capturing this computer's audio: Connection refused.");
    // The service is not rebuilt, so the same object has to connect again after losing its server
    // and failing one start.
    ASSERT_TRUE(server->start());
    auto again = startOK(settingsWith(CaptureSource::systemAudio()));
    EXPECT_TRUE(next(again).has_value());
}

}  // namespace
}  // namespace orvanelle
