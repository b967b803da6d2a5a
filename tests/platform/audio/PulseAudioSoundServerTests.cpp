// The libpulse sound server on a real server: run under tests/support/testbeds/with-pulseaudio and
// with-pipewire, which provide the sinks "speakers" (default) and "headphones" and the virtual
// microphone fed through the sink "microphone_feed". Fake applications are paplay processes playing
// tones; what was captured or played is checked by the tones' amplitudes.
#include "platform/audio/pulse/PulseAudioSoundServer.h"
#include "support/SoundBed.h"

#include <pulse/def.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <numbers>
#include <thread>

namespace orvanelle::platform::audio::pulse {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::FakeApp;
using test::toneAmplitude;
using Clock = std::chrono::steady_clock;

using namespace test::tones;
const std::string privatePrefix = test::privateSinkPrefix;
const PulseAudioContext::Options options{"Orvanelle", "app.orvanelle.tests", "app.orvanelle"};

// Searching backwards from position 0 can match only at the start, so this is a prefix test: a
// name that holds the prefix further along does not count.
bool isPrivate(const std::string& sink) { return sink.rfind(privatePrefix, 0) == 0; }
bool isSpeakers(const std::string& sink) { return sink == "speakers"; }
bool isHeadphones(const std::string& sink) { return sink == "headphones"; }

bool hasPrivateSink() {
    const auto names = test::sinkNames();
    return std::any_of(names.begin(), names.end(), isPrivate);
}

// Reads the app's inputs afresh on each call, so it can be polled with `eventually`.
bool allOnSink(const FakeApp& app, const std::function<bool(const std::string&)>& sinkMatches) {
    const auto inputs = test::sinksOfInputsOf(app.pid());
    // `all_of` is true for an empty range. Without this an app whose stream has not started yet
    // would count as being on whatever sink was asked for.
    if (inputs.empty()) return false;
    return std::all_of(inputs.begin(), inputs.end(), [&](const auto& input) { return sinkMatches(input.second); });
}

// Mono PCM16 of what a capture delivered since the last `take`, and how it ended.
class FrameRecorder {
public:
    // The handler keeps a pointer to this recorder, so the recorder must outlive the capture. The
    // tests declare it before the capture, which is then destroyed first.
    FrameHandler frames() {
        return [this](std::span<const float> samples, FrameFormat format) {
            std::lock_guard guard(lock_);
            ++calls_;
            // Counted in samples over all channels, not in frames, and overwritten by the next
            // piece.
            pieceSamples_ = samples.size();
            // Stays set once a piece arrives after an end, however many pieces follow.
            if (lastEnd_) framesAfterEnd_ = true;
            // A format with no channels would make the loop below step by zero for ever and divide
            // by zero.
            const std::size_t channels = std::max<std::uint32_t>(format.channels, 1);
            // Goes by whole frames: five stereo samples give two mono values, and the odd fifth is
            // left out.
            for (std::size_t at = 0; at + channels <= samples.size(); at += channels) {
                float sum = 0;
                for (std::size_t c = 0; c < channels; ++c) sum += samples[at + c];
                // The channels are averaged and held to the range that fits PCM16. A stereo frame
                // of 0.5 and 0.25 becomes 0.375, stored as 12288; full scale becomes 32767 or
                // -32767.
                const float value = std::clamp(sum / static_cast<float>(channels), -1.0F, 1.0F);
                mono_.push_back(static_cast<std::int16_t>(std::lround(value * 32767)));
            }
        };
    }
    // Counts the ends as well as keeping the latest reason, so that a capture which ends twice can
    // be told from one that ends once.
    CaptureEndHandler ended() {
        return [this](const SoundServerError& reason) {
            {
                std::lock_guard guard(lock_);
                ++ends_;
                lastEnd_ = reason;
            }
            // Notified after the lock is released, so that a thread in `endWithin` does not wake
            // only to wait for the lock.
            changed_.notify_all();
        };
    }

    // Hands over the samples and leaves an empty buffer under one lock, so that a piece arriving
    // meanwhile lands wholly in this result or in the next.
    std::vector<std::int16_t> take() {
        std::lock_guard guard(lock_);
        return std::exchange(mono_, {});
    }
    // Drops what piled up before, so the window holds only what was delivered during the sleep:
    // about 24,000 mono values for 500 ms at 48 kHz, fewer if the source starves. The lock is free
    // during the sleep, or the handler could not add anything.
    std::vector<std::int16_t> during(std::chrono::milliseconds duration) {
        take();
        std::this_thread::sleep_for(duration);
        return take();
    }
    // Counts deliveries whatever they contain, silence included: it shows that a capture runs, not
    // that something is heard.
    std::size_t calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    std::size_t pieceSamples() const {
        std::lock_guard guard(lock_);
        return pieceSamples_;
    }
    bool framesAfterEnd() const {
        std::lock_guard guard(lock_);
        return framesAfterEnd_;
    }
    int ends() const {
        std::lock_guard guard(lock_);
        return ends_;
    }
    // The reason the capture ended, waiting at most `limit` for it.
    std::optional<SoundServerError> endWithin(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        // The predicate is checked before waiting too, so an end that came earlier returns at
        // once. After a timeout `lastEnd_` is still empty, and the caller gets no value.
        changed_.wait_for(guard, limit, [&] { return lastEnd_.has_value(); });
        return lastEnd_;
    }

private:
    // Guards every field below: the handlers fill them while the test thread sleeps or reads.
    // Mutable so that the const readers can lock it.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::int16_t> mono_;
    std::size_t calls_ = 0;
    std::size_t pieceSamples_ = 0;
    int ends_ = 0;
    bool framesAfterEnd_ = false;
    std::optional<SoundServerError> lastEnd_;
};

// Half-second windows until every tone was heard in one of them (an idle sink may take about 2 s
// to deliver its first block, and a starved input makes a window quiet now and then); 20 s at most.
testing::AssertionResult warmUntilHeard(FrameRecorder& recorder, const std::vector<double>& tones, int rate) {
    const auto deadline = Clock::now() + 20s;
    // Kept across windows: two tones need not be loud in the same window, only each in some
    // window.
    std::vector<bool> wasHeard(tones.size(), false);
    std::vector<std::int16_t> window;
    // The deadline is looked at between windows only, so the last one may run up to half a second
    // past it.
    while (Clock::now() < deadline) {
        window = recorder.during(500ms);
        for (std::size_t index = 0; index < tones.size(); ++index) {
            if (toneAmplitude(window, tones[index], rate) > heard) wasHeard[index] = true;
        }
        if (std::all_of(wasHeard.begin(), wasHeard.end(), [](bool value) { return value; })) {
            return testing::AssertionSuccess();
        }
    }
    // The amplitudes reported are those of the last window alone, so a tone that was heard earlier
    // may still show as quiet here.
    auto failure = testing::AssertionFailure() << "not every tone was heard within 20 s; last window, " << window.size()
                                               << " samples:";
    for (const double tone : tones) failure << " " << tone << " Hz at " << toneAmplitude(window, tone, rate);
    return failure;
}

// Mono samples of a sine with peak 0.3, starting at phase zero. The count is seconds times rate,
// rounded down: 3 s at 24,000 Hz give 72,000 samples.
std::vector<float> toneFrames(double frequency, double seconds, std::uint32_t rate) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// Without a sink the choice is left to the server, and the tests then look for the sound on
// "speakers".
PlaybackRequest monoPlayback(std::optional<std::string> sink) {
    PlaybackRequest request;
    request.sink = std::move(sink);
    // The frames enqueued must be made for this same rate. A tone made for 48,000 Hz would play
    // here at half its frequency, and the amplitude checks would look in the wrong place.
    request.format = {24'000, 1};
    request.streamName = "Orvanelle test playback";
    return request;
}

// `appIDs` and `silence` are given only with the applications kind; the other kinds are requested
// with the defaults.
CaptureRequest captureOf(CaptureRequest::Kind kind, std::vector<std::string> appIDs = {}, bool silence = false) {
    CaptureRequest request;
    request.kind = kind;
    request.appIDs = std::move(appIDs);
    request.silenceOriginals = silence;
    request.streamName = "Orvanelle test capture";
    return request;
}

// Gives each test its own connection object and a directory for its tone files and recordings.
class PulseAudioSoundServerTest : public testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("ORVANELLE_SOUND_SERVER") == nullptr) {
            // Skipping leaves `SetUp` at once with `server` still null; the test body is not run
            // after a skip here, so it never meets the null pointer.
            GTEST_SKIP() << "needs a sound server bed: tests/support/testbeds/with-pulseaudio or with-pipewire";
        }
        server = makePulseAudioSoundServer(options);
    }

    std::shared_ptr<PulseAudioSoundServer> server;
    test::TemporaryDirectory directory;
};

TEST_F(PulseAudioSoundServerTest, ClientsListAPlayingAppAndNeverUs) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    // We play too, so that we are a client with a running stream the list must leave out.
    auto own = server->play(monoPlayback(std::nullopt));
    own->enqueue(toneFrames(toneOwn, 3, 24'000));
    // Makes sure the server itself lists our process. Otherwise our absence from `clients()` below
    // would prove nothing.
    ASSERT_NE(test::shellOutput("pactl list clients").find("application.process.id = \"" + std::to_string(getpid()) + "\""),
              std::string::npos);

    std::vector<SoundClient> clients;
    const auto isA = [&](const SoundClient& client) { return client.pid == a.pid(); };
    ASSERT_TRUE(eventually([&] {
        // Stored outside the lambda so that the checks below look at the very list that met the
        // condition, not at a newer one.
        clients = server->clients();
        const auto found = std::find_if(clients.begin(), clients.end(), isA);
        return found != clients.end() && found->playing;
    }, 5s)) << "the app is not listed as playing";
    const auto found = std::find_if(clients.begin(), clients.end(), isA);
    EXPECT_EQ(found->appID, "org.example.tone-a");
    EXPECT_EQ(found->applicationName, "Tone A");
    // paplay is another name of pacat: the server knows the program that runs.
    EXPECT_EQ(found->binary, std::filesystem::read_symlink("/proc/" + std::to_string(a.pid()) + "/exe").filename());
    // One process must give one entry, not a duplicate.
    EXPECT_EQ(std::count_if(clients.begin(), clients.end(), isA), 1);
    for (const auto& client : clients) EXPECT_NE(client.pid, getpid()) << "we are listed";
}

TEST_F(PulseAudioSoundServerTest, SinksListTheRealSinksAndNeverAPrivateOne) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    // The app must have a stream before the capture starts, so that there is something to silence
    // and a private sink comes into being.
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isSpeakers); }, 5s));
    FrameRecorder recorder;
    auto capture = server->capture(captureOf(CaptureRequest::Kind::applications, {"org.example.tone-a"}, true),
                                   recorder.frames(), recorder.ended());
    ASSERT_TRUE(eventually(hasPrivateSink, 5s)) << "no private sink to leave out";

    std::vector<std::string> names;
    for (const auto& sink : server->sinks()) {
        names.push_back(sink.name);
        if (sink.name == "speakers") {
            EXPECT_EQ(sink.description, "Speakers");
            EXPECT_EQ(sink.channels, 2U);
        }
        if (sink.name == "headphones") {
            EXPECT_EQ(sink.description, "Headphones");
        }
    }
    // The order of the list is no part of what is promised, so it is sorted before comparing.
    std::sort(names.begin(), names.end());
    // Compares the whole list, so a private sink would fail the test as a fourth name, and so
    // would a sink that an earlier test left loaded.
    EXPECT_EQ(names, (std::vector<std::string>{"headphones", "microphone_feed", "speakers"}));
}

// Every call of one watch, as times.
class WatchLog {
public:
    // Notes the time under the lock, so the entries stand in the order of their times. The log
    // must outlive the watch that holds this callback.
    std::function<void()> callback() {
        return [this] {
            {
                std::lock_guard guard(lock_);
                calls_.push_back(Clock::now());
            }
            changed_.notify_all();
        };
    }
    // The first call after `since`, waiting at most `limit`.
    std::optional<Clock::time_point> callAfter(Clock::time_point since, std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        std::optional<Clock::time_point> found;
        // Searches the whole log on each wake-up, so a call made before the wait began is found as
        // well. As the times ascend, the first match is the earliest.
        changed_.wait_for(guard, limit, [&] {
            for (const auto call : calls_) {
                if (call >= since) found = call;
                if (found) return true;
            }
            return false;
        });
        return found;
    }
    std::size_t count() const {
        std::lock_guard guard(lock_);
        return calls_.size();
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Clock::time_point> calls_;
};

// Returns what `pactl` prints, the index of the loaded module, which is what `unload-module` needs
// later. It is empty if nothing was printed.
std::string loadNullSink(const std::string& name) {
    std::string module = test::shellOutput("pactl load-module module-null-sink sink_name=" + name +
                                           " rate=48000 channels=2 sink_properties=device.description=USB-Speakers");
    // The output ends in a newline, which would otherwise be carried into the command line built
    // from it.
    module.erase(std::remove(module.begin(), module.end(), '\n'), module.end());
    return module;
}

bool listed(PulseAudioSoundServer& server, const std::string& name) {
    const auto sinks = server.sinks();
    return std::any_of(sinks.begin(), sinks.end(), [&](const Sink& sink) { return sink.name == name; });
}

TEST_F(PulseAudioSoundServerTest, WatchesHearASinkGoAwayAndAnEndedWatchNeverAgain) {
    const std::string module = loadNullSink("usb_speakers");
    ASSERT_FALSE(module.empty());
    // The sink must be listed before the watches start, or its later absence would say nothing
    // about the removal.
    ASSERT_TRUE(eventually([&] { return listed(*server, "usb_speakers"); }, 5s));
    WatchLog first;
    WatchLog second;
    auto firstWatch = server->watchSinks(first.callback());
    auto secondWatch = server->watchSinks(second.callback());
    // Let the events of the load pass.
    std::this_thread::sleep_for(500ms);

    // Taken before the unload, so that a call made while `pactl` is still running counts and calls
    // left over from the load do not.
    const auto unloaded = Clock::now();
    test::shellOutput("pactl unload-module " + module);
    const auto call = first.callAfter(unloaded, 5s);
    ASSERT_TRUE(call.has_value()) << "no call within 5 s of the sink's removal";
    std::cout << "sink removed -> watch called: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(*call - unloaded).count() << " ms on "
              << std::getenv("ORVANELLE_SOUND_SERVER") << "\n";
    // Whoever rereads the list when called must find the change already there.
    EXPECT_FALSE(listed(*server, "usb_speakers")) << "called before the sink was gone";
    EXPECT_TRUE(second.callAfter(unloaded, 5s).has_value()) << "the second watch was not called";

    // The watch ends before the count is read: a call that slips in just before the end then
    // belongs to the baseline and is not taken for a late one.
    firstWatch.reset();
    const std::size_t endedCalls = first.count();
    const auto loaded = Clock::now();
    const std::string again = loadNullSink("usb_speakers");
    // The second watch shows that the new event did arrive, which gives the silence of the first
    // its meaning.
    EXPECT_TRUE(second.callAfter(loaded, 5s).has_value());
    // Leaves time for a wrong call to the ended watch that might come after the one to the second.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(first.count(), endedCalls) << "an ended watch was called";
    // Leaves the bed as it was found: other tests compare the full list of sinks.
    test::shellOutput("pactl unload-module " + again);
}

TEST_F(PulseAudioSoundServerTest, AWatchMayEndItselfFromItsCallback) {
    std::mutex lock;
    std::unique_ptr<Subscription> watch;
    bool ended = false;
    std::condition_variable changed;
    {
        // Held while `watch` is assigned. A callback that comes early, on another thread, waits
        // here until there is a subscription to reset.
        std::lock_guard guard(lock);
        watch = server->watchSinks([&] {
            std::lock_guard inner(lock);
            // Ends the watch while its own callback is running. If ending waited for running
            // callbacks to return, this would never come back, and the wait below would time out.
            watch.reset();
            ended = true;
            changed.notify_all();
        });
    }
    const std::string module = loadNullSink("usb_speakers");
    std::unique_lock guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, 5s, [&] { return ended; }));
    // Released before the unload, which raises another sink event, so that nothing can be left
    // waiting for this lock meanwhile.
    guard.unlock();
    test::shellOutput("pactl unload-module " + module);
}

TEST_F(PulseAudioSoundServerTest, EverythingElseHearsTheAppsButNeverOurOwnPlayback) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    FrameRecorder recorder;
    auto capture = server->capture(captureOf(CaptureRequest::Kind::everythingElse), recorder.frames(), recorder.ended());
    EXPECT_EQ(capture->format(), (FrameFormat{48'000, 2}));
    // The capture must be hearing the app before anything is concluded from what it does not hear.
    ASSERT_TRUE(warmUntilHeard(recorder, {toneA}, 48'000));
    EXPECT_TRUE(allOnSink(a, isSpeakers)) << "recorded without silencing, yet moved";
    EXPECT_FALSE(hasPrivateSink());

    // Our playback is on the same sink as the app, and is heard there.
    test::SourceRecorder speakers(directory.path(), "speakers.monitor");
    auto own = server->play(monoPlayback(std::nullopt));
    // Four seconds outlast the 300 ms pause and the six half-second windows, 3.3 s together.
    own->enqueue(toneFrames(toneOwn, 4, 24'000));
    std::this_thread::sleep_for(300ms);
    // Half-second windows over 3 s of our 4 s: ours in none of them, the app's in some (a busy
    // machine starves an input now and then, which quiets a window).
    bool appHeard = false;
    double ownLoudest = 0;
    for (int window = 0; window < 6; ++window) {
        const auto captured = recorder.during(500ms);
        appHeard = appHeard || toneAmplitude(captured, toneA, 48'000) > heard;
        // Keeps the loudest window, so our tone leaking into a single one is enough to fail. The
        // app's tone needs only one good window.
        ownLoudest = std::max(ownLoudest, toneAmplitude(captured, toneOwn, 48'000));
    }
    EXPECT_TRUE(appHeard) << "the app went unheard while we played";
    EXPECT_LT(ownLoudest, absent) << "our own playback was captured";
    EXPECT_GT(toneAmplitude(speakers.finish(), toneOwn, 24'000), heard) << "our playback did not reach the sink";

    // An app that starts during the capture is heard too.
    FakeApp late(test::writeToneWav(directory.path(), toneLate, 60), "Tone Late", "org.example.tone-late");
    EXPECT_TRUE(warmUntilHeard(recorder, {toneA, toneLate}, 48'000));
    EXPECT_EQ(recorder.ends(), 0);
}

TEST_F(PulseAudioSoundServerTest, ApplicationsAreFollowedSilencedAndGivenBackWhenTheCaptureIsDestroyed) {
    // A plays on a sink that is not the default, so that "back" cannot be where the server puts
    // streams of a sink that goes away.
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a", "headphones");
    FakeApp b(test::writeToneWav(directory.path(), toneB, 60), "Tone B", "org.example.tone-b");
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isHeadphones) && allOnSink(b, isSpeakers); }, 5s));
    FrameRecorder recorder;
    // The last argument asks for silencing: the chosen app is moved to a private sink and recorded
    // from there.
    auto capture = server->capture(captureOf(CaptureRequest::Kind::applications, {"org.example.tone-a"}, true),
                                   recorder.frames(), recorder.ended());
    ASSERT_TRUE(warmUntilHeard(recorder, {toneA}, 48'000));
    EXPECT_TRUE(allOnSink(a, isPrivate)) << "the app is not silenced";
    EXPECT_TRUE(allOnSink(b, isSpeakers)) << "another app was moved";
    // Silencing must not change the user's default sink, or new streams of other apps would follow
    // it. The newline is part of the command's output.
    EXPECT_EQ(test::shellOutput("pactl get-default-sink"), "speakers\n");

    // Started only after the app has moved, so that what it played on the headphones before is not
    // in the recording.
    test::SourceRecorder headphones(directory.path(), "headphones.monitor");
    bool appHeard = false;
    double otherLoudest = 0;
    for (int window = 0; window < 3; ++window) {
        const auto captured = recorder.during(500ms);
        appHeard = appHeard || toneAmplitude(captured, toneA, 48'000) > heard;
        otherLoudest = std::max(otherLoudest, toneAmplitude(captured, toneB, 48'000));
    }
    EXPECT_TRUE(appHeard);
    EXPECT_LT(otherLoudest, absent) << "another app was captured";
    EXPECT_LT(toneAmplitude(headphones.finish(), toneA, 24'000), absent) << "the silenced app is heard";

    // Another stream of the same application is followed as it comes.
    FakeApp second(test::writeToneWav(directory.path(), toneLate, 60), "Tone A", "org.example.tone-a", "headphones");
    EXPECT_TRUE(warmUntilHeard(recorder, {toneA, toneLate}, 48'000));
    EXPECT_TRUE(eventually([&] { return allOnSink(second, isPrivate); }, 5s));

    // Destroying the capture must finish the work before it returns: the checks below do not poll,
    // so by now the streams have to be back and the private sink gone.
    capture.reset();
    EXPECT_TRUE(allOnSink(a, isHeadphones)) << "the app is not back on its sink";
    // The list of places is built only if the check fails.
    EXPECT_TRUE(allOnSink(second, isHeadphones)) << "the later stream is not back on its sink: " << [&] {
        std::string where;
        for (const auto& [input, sink] : test::sinksOfInputsOf(second.pid())) where += std::to_string(input) + " on " + sink + " ";
        return where;
    }();
    EXPECT_FALSE(hasPrivateSink());
    // An end asked for by its owner is not reported to the end handler.
    EXPECT_EQ(recorder.ends(), 0);
}

TEST_F(PulseAudioSoundServerTest, PlaybackOnAChosenSinkIsHeardThereOnly) {
    test::SourceRecorder headphones(directory.path(), "headphones.monitor");
    test::SourceRecorder speakers(directory.path(), "speakers.monitor");
    auto playback = server->play(monoPlayback("headphones"));
    playback->enqueue(toneFrames(toneOwn, 4, 24'000));
    // Long enough to outlast an idle sink's first-block delay.
    std::this_thread::sleep_for(4500ms);
    EXPECT_GT(toneAmplitude(headphones.finish(), toneOwn, 24'000), 0.05);
    EXPECT_LT(toneAmplitude(speakers.finish(), toneOwn, 24'000), absent);
    // An empty queue means that the server took the frames, not that the last of them has been
    // heard.
    EXPECT_TRUE(eventually([&] { return playback->queuedFrames() == 0; }, 2s))
        << "the server did not take everything: " << playback->queuedFrames() << " frames wait";
    // All 96,000 frames were enqueued in one call; none may be dropped for coming faster than they
    // are played.
    EXPECT_EQ(playback->droppedFrames(), 0U);
}

TEST_F(PulseAudioSoundServerTest, PlaybackOnASinkThatIsNotListedFails) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a");
    FrameRecorder recorder;
    auto capture = server->capture(captureOf(CaptureRequest::Kind::applications, {"org.example.tone-a"}, true),
                                   recorder.frames(), recorder.ended());
    // Without a private sink `privateSink` would stay empty, and the second case below would not
    // test what it is for.
    ASSERT_TRUE(eventually(hasPrivateSink, 5s));
    std::string privateSink;
    for (const auto& name : test::sinkNames()) {
        if (isPrivate(name)) privateSink = name;
    }
    // One name does not exist at all; the other exists on the server but is left out of `sinks()`.
    // Both must be refused in the same way.
    for (const std::string& sink : {std::string("no_such_sink"), privateSink}) {
        try {
            auto playback = server->play(monoPlayback(sink));
            // Not fatal, so the other name is still tried.
            ADD_FAILURE() << "played on " << sink;
        } catch (const SoundServerError& error) {
            EXPECT_EQ(error.kind(), SoundServerError::Kind::sinkUnavailable) << sink;
            EXPECT_EQ(error.operation(), SoundServerError::Operation::play) << sink;
        }
    }
}

TEST_F(PulseAudioSoundServerTest, TheMicrophoneHearsTheDefaultSourceInItsOwnFormat) {
    // What is played into this sink comes out of the virtual microphone, so the tone stands in for
    // a voice.
    test::ChildProcess feed({"paplay", "--latency-msec=20", "--device=microphone_feed",
                             test::writeToneWav(directory.path(), toneMicrophone, 60).string()});
    FrameRecorder recorder;
    auto capture = server->capture(captureOf(CaptureRequest::Kind::microphone), recorder.frames(), recorder.ended());
    // The rate is asked of the capture rather than assumed, because the amplitude check finds the
    // tone only with the right one.
    const FrameFormat format = capture->format();
    EXPECT_EQ(format.channels, 1U) << "the virtual microphone is mono";
    EXPECT_GT(format.sampleRate, 0U);
    EXPECT_TRUE(warmUntilHeard(recorder, {toneMicrophone}, static_cast<int>(format.sampleRate)));
    // The latest piece must hold exactly 1024 frames, which for the mono microphone is 1024
    // samples.
    EXPECT_EQ(recorder.pieceSamples(), 1024U * format.channels);
}

// Each entry point of a server that is not there.
struct AbsentCase {
    const char* name;
    std::function<void(SoundServer&)> call;
};

// Needs no bed and so does not use the fixture: it runs even where the other tests are skipped.
TEST(PulseAudioSoundServerAbsent, EveryCallFailsWithTheConnectionText) {
    // A server address where nothing listens, whatever bed the suite runs in.
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied because the `setenv` below may invalidate the pointer that `getenv` returned.
    const std::optional<std::string> saved = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    setenv("PULSE_SERVER", "unix:/nonexistent/orvanelle/native", 1);
    const std::vector<AbsentCase> cases{
        {"clients", [](SoundServer& server) { (void)server.clients(); }},
        {"sinks", [](SoundServer& server) { (void)server.sinks(); }},
        {"watchSinks", [](SoundServer& server) { (void)server.watchSinks([] {}); }},
        {"capture everything", [](SoundServer& server) {
             (void)server.capture(captureOf(CaptureRequest::Kind::everythingElse), nullptr, nullptr);
         }},
        {"capture microphone", [](SoundServer& server) {
             (void)server.capture(captureOf(CaptureRequest::Kind::microphone), nullptr, nullptr);
         }},
        {"play", [](SoundServer& server) { (void)server.play(monoPlayback(std::nullopt)); }},
    };
    // Outside the `try`: making the server must succeed even when nothing listens. The failure
    // belongs to the calls, which are what connects.
    auto server = makePulseAudioSoundServer(options);
    for (const auto& absentCase : cases) {
        try {
            absentCase.call(*server);
            ADD_FAILURE() << absentCase.name << " did not fail";
        } catch (const SoundServerError& error) {
            EXPECT_EQ(error.kind(), SoundServerError::Kind::failed) << absentCase.name;
            EXPECT_EQ(error.operation(), SoundServerError::Operation::connect) << absentCase.name;
            EXPECT_EQ(error.code(), PA_ERR_CONNECTIONREFUSED) << absentCase.name;
            EXPECT_EQ(error.text(), "Connection refused") << absentCase.name;
        }
    }
    // The environment belongs to the whole process, so later tests would otherwise look for the
    // absent server too. A variable that was not set is removed again rather than set to something
    // empty.
    if (saved) {
        setenv("PULSE_SERVER", saved->c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

// A sound server of the test's own (a "speakers" sink whose monitor is the default source), so
// that it can die, or lose its devices, without the bed's.
class PulseAudioOwnServerTest : public PulseAudioSoundServerTest {
protected:
    // Replaces the base `SetUp` without calling it, as the server object is to be made only once
    // the test's own sound server runs.
    void SetUp() override {
        if (std::getenv("ORVANELLE_SOUND_SERVER") == nullptr) GTEST_SKIP() << "needs a sound server bed";
        own.emplace(directory.path());
        ASSERT_TRUE(own->start());
        server = makePulseAudioSoundServer(options);
    }
    void TearDown() override {
        // The client goes before the server it talks to. In the other order it would see its
        // server stop, and a listener set by a test could be called after the variables it refers
        // to are gone.
        server.reset();
        own.reset();
    }

    // Empty until `SetUp` fills it, and still empty after a skip; resetting it then does nothing.
    std::optional<test::PrivateSoundServer> own;
};

class PulseAudioDyingServerTest : public PulseAudioOwnServerTest, public testing::WithParamInterface<CaptureRequest::Kind> {};

TEST_P(PulseAudioDyingServerTest, EndsTheCaptureOnceAndStaysEndedWhenTheServerComesBack) {
    // Atomic because the listener may be called from another thread than the one that reads the
    // count.
    std::atomic<int> losses{0};
    server->setServerLostListener([&] { ++losses; });
    FrameRecorder recorder;
    auto capture = server->capture(captureOf(GetParam()), recorder.frames(), recorder.ended());
    // The capture must be running when the server dies, so that this tests the end of a recording
    // and not a failed start.
    ASSERT_TRUE(eventually([&] { return recorder.calls() > 0; }, 5s)) << "no frames before the server died";
    own->kill();

    const auto reason = recorder.endWithin(5s);
    ASSERT_TRUE(reason.has_value()) << "the capture did not end";
    EXPECT_EQ(reason->kind(), SoundServerError::Kind::serverStopped);
    // Polled separately, as the loss may be reported somewhat later than the end of the capture.
    EXPECT_TRUE(eventually([&] { return losses == 1; }, 5s));

    // A server that comes back is a new one: the ended capture neither reconnects nor records.
    ASSERT_TRUE(own->start());
    FrameRecorder again;
    // Uses the same `server` object, which must connect anew after the loss.
    auto next = server->capture(captureOf(GetParam()), again.frames(), again.ended());
    EXPECT_TRUE(eventually([&] { return again.calls() > 0; }, 5s)) << "a new capture does not record";
    // Gives the old capture time to do something wrong while a new one demonstrably records.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(recorder.ends(), 1);
    EXPECT_FALSE(recorder.framesAfterEnd());
}

TEST_F(PulseAudioOwnServerTest, WithoutAnySourceThereIsNoMicrophone) {
    // The server's only source is the monitor of its only sink.
    const std::string module = test::shellOutput("pactl list short modules | awk '/module-null-sink/ {print $1}'");
    ASSERT_FALSE(module.empty());
    // Takes away the sink and, with it, the monitor that was the default source. The server itself
    // keeps running, so the failure below is about the missing source and not the connection.
    test::shellOutput("pactl unload-module " + module);
    ASSERT_TRUE(eventually([] { return test::shellOutput("pactl list short sources").empty(); }, 5s));
    try {
        auto capture = server->capture(captureOf(CaptureRequest::Kind::microphone), nullptr, nullptr);
        ADD_FAILURE() << "recorded without a source";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.kind(), SoundServerError::Kind::noMicrophone);
        EXPECT_EQ(error.operation(), SoundServerError::Operation::captureMicrophone);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PulseAudioDyingServerTest,
                         testing::Values(CaptureRequest::Kind::everythingElse, CaptureRequest::Kind::microphone),
                         [](const auto& testCase) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ between the kinds.
                             return testCase.param == CaptureRequest::Kind::microphone ? "microphone" : "everythingElse";
                         });

// Run only as the child of AKilledRunLeavesNobodySilenced: silences Tone A until it is killed.
TEST_F(PulseAudioSoundServerTest, DISABLED_SilencesUntilKilled) {
    // The environment is how the parent test tells this process which guard to use.
    const char* guard = std::getenv("ORVANELLE_TEST_SINK_GUARD");
    // Takes the place of the server made in `SetUp`, which was given no guard.
    server = makePulseAudioSoundServer(options, guard != nullptr ? guard : "");
    FrameRecorder recorder;
    auto capture = server->capture(captureOf(CaptureRequest::Kind::applications, {"org.example.tone-a"}, true),
                                   recorder.frames(), recorder.ended());
    // Far longer than the 15 s the parent waits for the silencing, yet finite, so that a child
    // whose parent went away ends by itself.
    std::this_thread::sleep_for(60s);
}

struct KilledCase {
    const char* name;
    // The guard the killed run had; without one, our next connection gives the app back.
    bool guarded;
};

class PulseAudioKilledRunTest : public PulseAudioSoundServerTest, public testing::WithParamInterface<KilledCase> {};

TEST_P(PulseAudioKilledRunTest, AKilledRunLeavesNobodySilenced) {
    FakeApp a(test::writeToneWav(directory.path(), toneA, 60), "Tone A", "org.example.tone-a", "headphones");
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isHeadphones); }, 5s));
    // Set before the child starts, since a process gets its environment when it is started.
    if (GetParam().guarded) {
        setenv("ORVANELLE_TEST_SINK_GUARD", ORVANELLE_SINK_GUARD, 1);
    } else {
        // A value left in the environment would give the unguarded child a guard.
        unsetenv("ORVANELLE_TEST_SINK_GUARD");
    }
    // The child is this same test program, run with a filter that picks the one disabled test. The
    // filter holds that test's name as text, so renaming the test means changing it here too.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    test::ChildProcess run({self, "--gtest_also_run_disabled_tests", "--gtest_filter=PulseAudioSoundServerTest.DISABLED_SilencesUntilKilled"},
                           directory.path() / "child.log");
    // Allows for the start of a whole process before it connects and silences.
    ASSERT_TRUE(eventually([&] { return allOnSink(a, isPrivate); }, 15s)) << "the child never silenced the app";
    // This signal cannot be caught, so no destructor runs in the child and its capture does not
    // give the app back itself.
    run.signal(SIGKILL);
    // Waits until the process is really gone, so that what follows is not the work of the dying
    // child.
    run.wait();
    unsetenv("ORVANELLE_TEST_SINK_GUARD");

    if (GetParam().guarded) {
        // Nobody of ours connects: the guard alone gives the app back to the sink it came from.
        EXPECT_TRUE(eventually([&] { return allOnSink(a, isHeadphones) && !hasPrivateSink(); }, 10s));
    } else {
        // Our next connection empties the sink it finds; where the app was is known to nobody, so
        // it goes where the user hears it.
        (void)server->clients();
        EXPECT_TRUE(eventually([&] { return allOnSink(a, [](const std::string& sink) { return !isPrivate(sink); }); }, 5s));
        // Not polled: once the app is off the private sink, that sink must be gone as well.
        EXPECT_FALSE(hasPrivateSink());
    }
}

INSTANTIATE_TEST_SUITE_P(Guards, PulseAudioKilledRunTest,
                         testing::Values(KilledCase{"guarded", true}, KilledCase{"unguarded", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace orvanelle::platform::audio::pulse
