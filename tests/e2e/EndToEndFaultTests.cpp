// Faults met by the real binary while it translates: the service, the network, the sound server,
// the captured application, the keyring and the settings file each fail in turn. None may crash
// the program or leave a stream or module behind, and a new session must work right after.
#include "e2e/EndToEndTest.h"
#include "platform/Base64.h"

#include <TestResources.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <numbers>
#include <sstream>
#include <iostream>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace orvanelle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class EndToEndFaultTest : public EndToEndTest {
protected:
    // A session listening to a tone an app plays on the default output, with audio flowing.
    std::unique_ptr<RunningProgram> startListening(const std::vector<std::string>& arguments = {},
                                                   const std::vector<std::string>& extraEnvironment = {}) {
        if (!player) player.emplace(writeToneWav(directory, 440, 60), "Player", "org.example.player");
        const auto framesBefore = service->frames().size();
        auto session = startHeadless(arguments, extraEnvironment);
        EXPECT_TRUE(waitForStatus(*session, "Listening")) << session->transcript();
        EXPECT_TRUE(waitForAppends(framesBefore, 5)) << session->transcript();
        return session;
    }

    // Waits for the session to fail and end, and checks what it said.
    static void expectFailure(RunningProgram& session, const std::string& message) {
        EXPECT_TRUE(waitForStatus(session, "Error")) << brief(session);
        EXPECT_EQ(session.wait(60s), 1) << brief(session);
        EXPECT_EQ(errorMessage(session), message) << brief(session);
    }

    std::optional<FakeApp> player;
};

TEST_F(EndToEndFaultTest, TheServiceDroppingTheSocketEndsTheSessionWithTheTransportError) {
    const auto modules = soundServerModules();
    auto session = startListening();
    service->dropConnections();
    expectFailure(*session, "The network connection was lost.");
    expectNothingLeftBy(*session, modules);
    expectANewSessionWorks();
}

TEST_F(EndToEndFaultTest, TheServiceClosingUnaskedEndsTheSessionWithTheClosedMessage) {
    const auto modules = soundServerModules();
    auto session = startListening();
    service->closeSessions(1000, std::nullopt);
    expectFailure(*session, "Realtime connection closed unexpectedly. Check your network and try again.");
    expectNothingLeftBy(*session, modules);
    expectANewSessionWorks();
}

TEST_F(EndToEndFaultTest, AStalledServiceKeepsTheSessionListeningWithTheNewestAudioOnly) {
    // A small allocator quarantine, so resident memory follows what the program holds rather than
    // what the address sanitizer keeps of what it freed.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    auto session = startListening({}, {"ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
                                       ":quarantine_size_mb=1"});
    // The rate at which chunks arrive while the service reads.
    auto frames = service->frames().size();
    std::this_thread::sleep_for(3s);
    const double perSecond = static_cast<double>(receivedAudio(*service, frames).appends) / 3.0;
    ASSERT_GT(perSecond, 10.0);

    service->pauseReading(true);
    // Let the kernel's buffers fill before taking the reference.
    std::this_thread::sleep_for(2s);
    const auto framesAtStall = service->frames().size();
    const auto residentAtStall = session->residentKiB();
    std::size_t mostResident = residentAtStall;
    for (int second = 0; second < 18; ++second) {
        std::this_thread::sleep_for(1s);
        mostResident = std::max(mostResident, session->residentKiB());
    }
    service->pauseReading(false);
    std::this_thread::sleep_for(3s);

    // 18 s of chunks were made while nothing was read; only the newest 64 waited, plus what the
    // sockets held, and audio flows again.
    const auto sinceStall = receivedAudio(*service, framesAtStall).appends;
    const double made = 18.0 * perSecond + 3.0 * perSecond;
    EXPECT_LT(static_cast<double>(sinceStall), 0.6 * made) << "kept " << sinceStall << " of " << made;
    frames = service->frames().size();
    EXPECT_TRUE(waitForAppends(frames, static_cast<std::size_t>(perSecond)));
    EXPECT_LT(mostResident, residentAtStall + 16 * 1024) << "resident memory grew from " << residentAtStall << " KiB";
    RecordProperty("appendsAfterStall", static_cast<int>(sinceStall));
    RecordProperty("appendsMadeDuringStall", static_cast<int>(made));
    RecordProperty("residentGrowthKiB", static_cast<int>(mostResident - residentAtStall));

    for (const auto& line : session->outputLines()) {
        EXPECT_FALSE(isEvent(line, "error")) << line;
        EXPECT_FALSE(isEvent(line, "status", "status", "Error")) << line;
    }
    stopWithCtrlC(*session);
}

// The most translated speech that waits for playback: 10 s at 24 kHz.
constexpr std::size_t translatedQueueFrames = 240'000;

// PCM16 of a sine tone at 24 kHz.
std::vector<std::uint8_t> tonePcm16(double frequency, double seconds) {
    const auto count = static_cast<std::size_t>(seconds * 24000);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        const auto sample =
            static_cast<std::int16_t>(0.3 * 32767 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / 24000));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
    }
    return bytes;
}

// Seconds of a recording in which a tone sounds, and the span from its first to its last sound,
// in 100 ms windows.
struct Heard {
    double seconds = 0;
    double span = 0;
};
Heard heardTone(const std::vector<std::int16_t>& recorded, double frequency) {
    constexpr std::size_t window = 2400;
    Heard heard;
    std::optional<std::size_t> first;
    for (std::size_t start = 0; start + window <= recorded.size(); start += window) {
        const std::vector<std::int16_t> piece(recorded.begin() + static_cast<std::ptrdiff_t>(start),
                                              recorded.begin() + static_cast<std::ptrdiff_t>(start + window));
        if (toneAmplitude(piece, frequency, 24000) < 0.05) continue;
        heard.seconds += 0.1;
        if (!first) first = start;
        heard.span = static_cast<double>(start + window - *first) / 24000;
    }
    return heard;
}

std::string audioDelta(const std::vector<std::uint8_t>& pcm16) {
    return boost::json::serialize(
        boost::json::object{{"type", "session.output_audio.delta"}, {"delta", platform::base64Encode(pcm16)}});
}

// A service far ahead of playback sends a minute of translated speech within a second: the newest
// 10 s are played and the rest is dropped, so speech catches up, and memory stays near what those
// 10 s need.
TEST_F(EndToEndFaultTest, AMinuteOfTranslatedSpeechInASecondPlaysOnlyTheNewestTenSeconds) {
    // Older speech at one pitch, the newest 10 s at another, so the recording tells which was kept;
    // 100 ms pieces, as the service sends them.
    constexpr double olderTone = 330;
    constexpr double newestTone = 880;
    const auto olderPiece = audioDelta(tonePcm16(olderTone, 0.1));
    const auto newestPiece = audioDelta(tonePcm16(newestTone, 0.1));

    SourceRecorder headphones(directory, "headphones.monitor");
    // A small allocator quarantine, as in the stalled service's case; and no fake stacks for the
    // use-after-return check, which alone grow by several MiB in a session's first seconds and
    // would hide what the queue holds.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    auto session = startListening({"--output", "headphones"},
                                  {"ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
                                   ":quarantine_size_mb=1:detect_stack_use_after_return=0"});
    // A full queue first, so the reference holds what playing 10 s takes (the queue, the playback
    // stream, the allocator's blocks) and the growth is the minute's alone.
    const auto warmUpPiece = audioDelta(tonePcm16(550, 0.1));
    for (int index = 0; index < 100; ++index) service->sendText(warmUpPiece);
    std::this_thread::sleep_for(3s);
    const auto residentBefore = session->residentKiB();
    auto mostResident = residentBefore;

    const auto floodStart = std::chrono::steady_clock::now();
    for (int index = 0; index < 600; ++index) {
        service->sendText(index < 500 ? olderPiece : newestPiece);
        if (index % 60 == 59) std::this_thread::sleep_for(100ms);
    }
    const auto floodEnd = std::chrono::steady_clock::now();
    // Long enough for 10 s of playback and a loaded machine's delays; far short of 60 s.
    while (std::chrono::steady_clock::now() < floodStart + 16s) {
        std::this_thread::sleep_for(50ms);
        mostResident = std::max(mostResident, session->residentKiB());
    }
    const auto recorded = headphones.finish();
    stopWithCtrlC(*session);
    for (const auto& line : session->outputLines()) EXPECT_FALSE(isEvent(line, "error")) << line;

    const auto older = heardTone(recorded, olderTone);
    const auto newest = heardTone(recorded, newestTone);
    // What played while the minute arrived may sound; the rest of the older speech must not.
    EXPECT_LT(older.seconds, 2.5);
    EXPECT_GT(newest.seconds, 8.0);
    EXPECT_LT(newest.span, 13.0) << "the newest speech played late or stretched";
    // A queue that kept the whole minute would hold 5.5 MiB of float samples rather than 0.9 MiB.
    constexpr std::size_t queueKiB = translatedQueueFrames * sizeof(float) / 1024;
    EXPECT_LT(mostResident, residentBefore + queueKiB + 4 * 1024) << "resident memory grew from " << residentBefore << " KiB";

    std::size_t droppedMilliseconds = 0;
    std::istringstream transcript(session->transcript());
    for (std::string line; std::getline(transcript, line);) {
        if (const auto at = line.find("Dropped "); at != std::string::npos) droppedMilliseconds += std::stoul(line.substr(at + 8));
    }
    std::cout << "[ measured ] sent 60 s in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(floodEnd - floodStart).count() << " ms; heard "
              << older.seconds << " s older, " << newest.seconds << " s newest over " << newest.span
              << " s; resident memory grew " << (mostResident - residentBefore) << " KiB; the log reports "
              << droppedMilliseconds << " ms dropped\n";
    // 70 s arrived in all; about 14 s of it played.
    EXPECT_GT(droppedMilliseconds, 45'000u);
    EXPECT_LT(droppedMilliseconds, 60'000u);
    RecordProperty("residentGrowthKiB", static_cast<int>(mostResident - residentBefore));
    RecordProperty("loggedDroppedMilliseconds", static_cast<int>(droppedMilliseconds));
}

TEST_F(EndToEndFaultTest, AnErrorEventEndsTheSessionWithItsMessage) {
    const auto modules = soundServerModules();
    auto session = startListening();
    service->sendText(R"({"type":"error","error":{"type":"server_error","message":"The translation model is overloaded."}})");
    expectFailure(*session, "The translation model is overloaded.");
    expectNothingLeftBy(*session, modules);
    expectANewSessionWorks();
}

TEST_F(EndToEndFaultTest, TheChosenOutputVanishingEndsTheSessionNamingIt) {
    const auto modules = soundServerModules();
    const auto loaded = shellOutput(
        "pactl load-module module-null-sink sink_name=spare_output rate=48000 format=float32le channels=2 "
        "sink_properties=device.description=Spare-Output");
    const auto module = std::stoul(loaded);
    ASSERT_TRUE(eventually([] { return shellOutput("pactl list short sinks").find("spare_output") != std::string::npos; }, 5s));

    auto session = startListening({"--output", "spare_output"});
    shellOutput("pactl unload-module " + std::to_string(module));
    expectFailure(*session, "The selected output device is unavailable: Spare-Output. Choose another output and start translation again.");
    expectNothingLeftBy(*session, modules);
    expectANewSessionWorks();
}

TEST_F(EndToEndFaultTest, TheSelectedAppExitingLeavesTheSessionListeningUntilStopped) {
    const auto talk = writeToneWav(directory, 660, 60);
    std::optional<FakeApp> talker(std::in_place, talk, "Talker", "org.example.talker");
    ASSERT_TRUE(eventually([&] { return !talker->sinkInputs().empty(); }, 10s));
    const auto modules = soundServerModules();
    auto session = startListening({"--source", "app:org.example.talker"});
    talker->kill();
    talker->wait();
    talker.reset();
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(session->hasEnded());
    for (const auto& line : session->outputLines()) {
        EXPECT_FALSE(isEvent(line, "error")) << line;
        EXPECT_FALSE(isEvent(line, "status", "status", "Error")) << line;
    }
    stopWithCtrlC(*session);
    expectNothingLeftBy(*session, modules);
}

// The keyring bed's own Secret Service, locked with a D-Bus call and unlocked again by a daemon
// that replaces it with the bed's password.
void lockKeyring() {
    shellOutput("dbus-send --session --dest=org.freedesktop.secrets --type=method_call --print-reply "
                "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                "array:objpath:/org/freedesktop/secrets/collection/login");
}

void unlockKeyring() {
    shellOutput("printf '%s' \"$ORVANELLE_TEST_KEYRING_PASSWORD\" | "
                "gnome-keyring-daemon --replace --unlock --components=secrets --daemonize >/dev/null 2>&1");
}

TEST_F(EndToEndFaultTest, ALockedKeyringAtStartSaysTheCredentialCannotBeRead) {
    ASSERT_NE(std::getenv("ORVANELLE_TEST_KEYRING_PASSWORD"), nullptr);
    lockKeyring();
    auto session = startHeadless({});
    EXPECT_EQ(session->wait(60s), 1) << session->transcript();
    EXPECT_EQ(errorMessage(*session), "Could not access the saved OpenAI credential.");
    EXPECT_TRUE(service->upgradeRequests().empty());
    unlockKeyring();
    ASSERT_TRUE(eventually([this] { return run({"credential", "status"})->wait(30s) == 0; }, 20s));
    expectANewSessionWorks();
}

// The target language the service was asked for, read from the last "session.update".
std::string requestedLanguage(const FakeService& service) {
    std::string language;
    for (const auto& frame : service.frames()) {
        if (frame.kind != FakeFrame::Kind::text || frame.data.find("\"session.update\"") == std::string::npos) continue;
        const auto message = boost::json::parse(frame.data);
        language = std::string(message.at("session").at("audio").at("output").at("language").as_string());
    }
    return language;
}

TEST_F(EndToEndFaultTest, ACorruptSettingsFileIsKeptAsideAndTheNextSaveWritesAGoodOne) {
    const auto settingsFolder = directory / "config" / "orvanelle";
    fs::create_directories(settingsFolder);
    const std::string garbage = "{\"targetLanguageCode\": \"de\", \x01\xff truncated";
    std::ofstream(settingsFolder / "settings.json", std::ios::binary) << garbage;

    auto session = startListening();
    EXPECT_EQ(requestedLanguage(*service), "en") << "the defaults";
    stopWithCtrlC(*session);
    std::vector<fs::path> keptAside;
    for (const auto& entry : fs::directory_iterator(settingsFolder)) {
        if (entry.path().filename().string().rfind("settings.json.corrupt-", 0) == 0) keptAside.push_back(entry.path());
    }
    ASSERT_EQ(keptAside.size(), 1u);
    std::ifstream kept(keptAside.front(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), garbage);

    auto save = run({"settings", "--target", "fr"});
    ASSERT_EQ(save->wait(30s), 0) << save->transcript();
    std::ifstream written(settingsFolder / "settings.json", std::ios::binary);
    boost::system::error_code error;
    const auto parsed = boost::json::parse(std::string(std::istreambuf_iterator<char>(written), {}), error);
    EXPECT_FALSE(error);
    EXPECT_TRUE(parsed.is_object());

    auto next = startListening();
    EXPECT_EQ(requestedLanguage(*service), "fr");
    stopWithCtrlC(*next);
}

// A sound server of the test's own, so it can be killed without taking the bed's with it.
class DyingSoundServerTest : public EndToEndFaultTest {
protected:
    void SetUp() override {
        EndToEndFaultTest::SetUp();
        if (IsSkipped()) return;
        server.emplace(directory);
        ASSERT_TRUE(server->start());
    }
    void TearDown() override {
        player.reset();
        server.reset();
        EndToEndFaultTest::TearDown();
    }

    std::optional<PrivateSoundServer> server;
};

TEST_F(DyingSoundServerTest, TheSoundServerDyingEndsTheSessionAndANewOneWorksOnceItIsBack) {
    auto session = startListening();
    player.reset();
    server->kill();
    expectFailure(*session, "The sound server stopped. Start translation again when audio is back.");
    ASSERT_TRUE(server->start());
    expectANewSessionWorks();
}

// Sessions that mute a playing app, ended in every way but Ctrl-C: whatever ends them, the app's
// input is back on its own sink and no module of ours is left.
class MutedSessionEndTest : public EndToEndFaultTest {
protected:
    // Starts the player (once), notes where it plays, and starts a session that mutes it; returns
    // once its input sits in our private sink.
    std::unique_ptr<RunningProgram> startMuting() {
        if (!player) player.emplace(writeToneWav(directory, 440, 60), "Player", "org.example.player");
        EXPECT_TRUE(eventually([&] { return !sinksOfInputsOf(player->pid()).empty(); }, 10s));
        home = sinksOfInputsOf(player->pid());
        modules = soundServerModules();
        auto session = startListening({"--original", "mute"});
        EXPECT_TRUE(eventually([&] { return isMuted(); }, 10s)) << brief(*session);
        return session;
    }
    bool isMuted() const {
        const auto now = sinksOfInputsOf(player->pid());
        return !now.empty() && std::all_of(now.begin(), now.end(), [](const auto& input) {
                   return input.second.find(".private.") != std::string::npos;
               });
    }
    // Back on the very sinks it played on, and the modules as they were.
    void expectGivenBackWithin(std::chrono::milliseconds limit) {
        EXPECT_TRUE(eventually([&] { return sinksOfInputsOf(player->pid()) == home; }, limit))
            << "now on " << (sinksOfInputsOf(player->pid()).empty() ? "nothing" : sinksOfInputsOf(player->pid()).front().second);
        EXPECT_TRUE(eventually([&] { return soundServerModules() == modules; }, limit))
            << "before:\n" << modules << "after:\n" << soundServerModules();
    }

    std::vector<std::pair<std::uint32_t, std::string>> home;
    std::string modules;
};

TEST_F(MutedSessionEndTest, AHangUpOrAQuitStopsTheSessionCleanlyLikeCtrlC) {
    for (const int number : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        auto session = startMuting();
        const auto closesBefore = countTextFrames(*service, "session.close");
        session->signal(number);
        EXPECT_EQ(session->wait(60s), 0) << brief(*session);
        EXPECT_EQ(countTextFrames(*service, "session.close"), closesBefore + 1);
        expectGivenBackWithin(2s);
        expectNothingLeftBy(*session, modules);
    }
}

struct OutputFormat {
    const char* name;
    const char* option;
};

class ClosedOutputTest : public MutedSessionEndTest, public testing::WithParamInterface<OutputFormat> {};

// Text mode prints only when something is said, so a quiet session must notice the reader leaving
// without a line to print: the session ends within seconds either way.
TEST_P(ClosedOutputTest, AReaderClosingTheOutputEndsTheSessionThroughItsCleanupWithAFailure) {
    // The reader takes the first line, leaves the rest unread until the test says so, then goes.
    const auto leave = directory / "reader-may-leave";
    player.emplace(writeToneWav(directory, 440, 60), "Player", "org.example.player");
    ASSERT_TRUE(eventually([&] { return !sinksOfInputsOf(player->pid()).empty(); }, 10s));
    home = sinksOfInputsOf(player->pid());
    modules = soundServerModules();
    const auto closesBefore = countTextFrames(*service, "session.close");
    // The script names the binary's process, so the test can end it should the binary not end by
    // itself; neither the binary nor the reader keeps the test's pipes open past the script.
    RunningProgram pipeline(
        {"bash", "-c",
         "exec 3>&1; "
         "{ \"$0\" --headless $2 --original mute 2>/dev/null 3>&- & echo \"pid=$!\" >&3; wait $!; } | "
         "{ IFS= read -r line; echo \"first: $line\"; n=0; "
         "while [ ! -e \"$1\" ] && [ $n -lt 900 ]; do sleep 0.1; n=$((n + 1)); done; }; "
         "echo \"exit=${PIPESTATUS[0]}\"",
         ORVANELLE_BINARY, leave.string(), GetParam().option},
        environment);
    ASSERT_TRUE(pipeline.waitForOutputLine([](const std::string& line) { return line.starts_with("first: "); }, 30s))
        << pipeline.transcript();
    pid_t binary = -1;
    for (const auto& line : pipeline.outputLines()) {
        if (line.starts_with("pid=")) binary = std::stoi(line.substr(4));
    }
    ASSERT_GT(binary, 0) << pipeline.transcript();
    EXPECT_TRUE(eventually([&] { return isMuted(); }, 20s)) << pipeline.transcript();
    std::ofstream{leave};
    const bool ended =
        pipeline.waitForOutputLine([](const std::string& line) { return line.starts_with("exit="); }, 15s);
    if (!ended) kill(binary, SIGKILL);
    ASSERT_TRUE(ended) << pipeline.transcript();
    const auto lines = pipeline.outputLines();
    EXPECT_EQ(lines.back(), "exit=1") << pipeline.transcript();
    EXPECT_EQ(countTextFrames(*service, "session.close"), closesBefore + 1);
    expectGivenBackWithin(2s);
}

INSTANTIATE_TEST_SUITE_P(Formats, ClosedOutputTest,
                         testing::Values(OutputFormat{"json", "--json"}, OutputFormat{"text", ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(MutedSessionEndTest, ASecondSignalDuringTheStopEndsTheProcessAtOnceAndTheAudioComesBack) {
    // The service never confirms the close, so the first stop lasts.
    service->answerSessionClose(false);
    auto session = startMuting();
    const auto closesBefore = countTextFrames(*service, "session.close");
    session->signal(SIGINT);
    ASSERT_TRUE(eventually([&] { return countTextFrames(*service, "session.close") > closesBefore; }, 20s))
        << brief(*session);
    session->signal(SIGINT);
    EXPECT_EQ(session->wait(3s), 128 + SIGINT) << brief(*session);
    expectGivenBackWithin(2s);
}

// A service that stops reading: the close request waits behind audio that never leaves, and Ctrl-C
// still ends the run within 3 s with the app back on its own sink.
TEST_F(MutedSessionEndTest, CtrlCWhileTheServiceStopsReadingEndsTheRunWithinThreeSeconds) {
    auto session = startMuting();
    service->pauseReading(true);
    // Long enough for the kernel's buffers to fill (a few seconds of audio), so that a write stays
    // stuck and the close request cannot leave.
    std::this_thread::sleep_for(8s);
    const auto asked = std::chrono::steady_clock::now();
    session->signal(SIGINT);
    EXPECT_EQ(session->wait(3s), 0) << brief(*session);
    const auto left = 3s - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    expectGivenBackWithin(std::max(left, std::chrono::milliseconds(0)));
    std::cout << "[ measured ] exit and audio back "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()
              << " ms after Ctrl-C\n";
    service->pauseReading(false);
    expectANewSessionWorks();
}

TEST_F(MutedSessionEndTest, AKilledRunGivesTheAudioBackWithinTwoSecondsWithoutAnotherStart) {
    auto session = startMuting();
    ASSERT_TRUE(isMuted());
    session->signal(SIGKILL);
    session->wait(10s);
    const auto killed = std::chrono::steady_clock::now();
    if (eventually([&] { return sinksOfInputsOf(player->pid()) == home; }, 2s)) {
        std::cout << "[ measured ] back on its sink "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed).count()
                  << " ms after the kill\n";
    }
    expectGivenBackWithin(2s);
}

// Cues are written as they close: a run killed mid-sentence leaves a file that reads as a whole
// subtitle file up to its last closed cue, in every format.
TEST_F(EndToEndFaultTest, AKilledRunLeavesAValidTranscriptUpToItsLastClosedCue) {
    const std::vector<std::string> names{"killed.srt", "killed.vtt", "killed.jsonl"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto file = directory / name;
        auto session = startListening({"--transcript", file.string()});
        for (const char* word : {"First", " sentence.", " Second", " one", " is"}) {
            service->sendText(boost::json::serialize(
                boost::json::object{{"type", "session.output_transcript.delta"}, {"delta", word}}));
        }
        // " Second" closes the first cue; the second is still open when the kill comes.
        ASSERT_TRUE(eventually(
            [&] {
                std::ifstream in(file);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                return text.find("First sentence.") != std::string::npos;
            },
            10s))
            << brief(*session);
        session->signal(SIGKILL);
        session->wait(10s);
        std::vector<std::string> texts;
        if (file.extension() == ".jsonl") {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) texts.emplace_back(boost::json::parse(line).at("text").as_string());
        } else {
            // Debian's Python readers, which share nothing with our writer.
            RunningProgram reader({std::string(ORVANELLE_TEST_SUPPORT_DIR) + "/read-subtitles", file.extension().string().substr(1),
                                   file.string()},
                                  {});
            EXPECT_EQ(reader.wait(30s), 0) << reader.transcript();
            const auto lines = reader.outputLines();
            ASSERT_FALSE(lines.empty()) << reader.transcript();
            const auto cues = boost::json::parse(lines.front());
            for (const auto& cue : cues.as_array()) texts.emplace_back(cue.at("text").as_string());
        }
        EXPECT_EQ(texts, std::vector<std::string>{"First sentence."});
    }
}

// A link on which every packet vanishes and no socket learns of it: the service and the program
// share a network namespace of the test's own, whose loopback the test takes down mid-session.
// The sound server and the keyring sit behind unix sockets with paths, which a network namespace
// does not touch.
class DeadLinkTest : public MutedSessionEndTest {
protected:
    void SetUp() override {
        // Entered by this thread before the service listens and the program starts, so both are
        // inside it; the thread goes back to its own namespace at the end.
        const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(own, 0) << std::strerror(errno);
        if (unshare(CLONE_NEWNET) != 0) {
            const int error = errno;
            close(own);
            if (error == EPERM) GTEST_SKIP() << "network namespaces are not permitted here: " << std::strerror(error);
            FAIL() << "unshare: " << std::strerror(error);
        }
        ownNamespace = own;
        ASSERT_TRUE(setLoopback(true)) << std::strerror(errno);
        MutedSessionEndTest::SetUp();
    }
    void TearDown() override {
        if (ownNamespace < 0) return;
        setLoopback(true);
        MutedSessionEndTest::TearDown();
        player.reset();
        service.reset();
        EXPECT_EQ(setns(ownNamespace, CLONE_NEWNET), 0) << std::strerror(errno);
        close(ownNamespace);
    }
    // Through a socket of this thread, so in its namespace, and without depending on iproute2.
    static bool setLoopback(bool up) {
        const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (control < 0) return false;
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool done = ioctl(control, SIOCGIFFLAGS, &request) == 0;
        if (done) {
            request.ifr_flags = static_cast<short>(up ? request.ifr_flags | IFF_UP : request.ifr_flags & ~IFF_UP);
            done = ioctl(control, SIOCSIFFLAGS, &request) == 0;
        }
        close(control);
        return done;
    }

    int ownNamespace = -1;
};

TEST_F(DeadLinkTest, CtrlCOnADeadLinkEndsTheRunWithinThreeSecondsAndGivesTheAudioBack) {
    auto session = startMuting();
    ASSERT_TRUE(setLoopback(false));
    // Audio goes on into the socket's buffer as if the link were there; the close request will
    // too, and its answer never comes.
    std::this_thread::sleep_for(3s);
    ASSERT_FALSE(session->hasEnded()) << brief(*session);
    const auto asked = std::chrono::steady_clock::now();
    session->signal(SIGINT);
    EXPECT_EQ(session->wait(3s), 0) << brief(*session);
    const auto exited = std::chrono::steady_clock::now();
    const auto left = 3s - std::chrono::duration_cast<std::chrono::milliseconds>(exited - asked);
    expectGivenBackWithin(std::max(left, std::chrono::milliseconds(0)));
    const auto givenBack = std::chrono::steady_clock::now();
    expectNothingLeftBy(*session, modules);
    const auto milliseconds = [&](auto since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(since - asked).count();
    };
    std::cout << "[ measured ] exit " << milliseconds(exited) << " ms, audio back " << milliseconds(givenBack)
              << " ms after Ctrl-C\n";
    RecordProperty("exitMilliseconds", static_cast<int>(milliseconds(exited)));

    ASSERT_TRUE(session->hasEnded());
    ASSERT_TRUE(setLoopback(true));
    expectANewSessionWorks();
}

TEST_F(DeadLinkTest, ADeadLinkEndsTheSessionAsLostOnceThePingsGoUnanswered) {
    auto session = startMuting();
    ASSERT_TRUE(setLoopback(false));
    const auto cut = std::chrono::steady_clock::now();
    // A ping after 20 s of silence, the link given up 40 s after the last thing that arrived; room
    // beyond that for a loaded machine.
    ASSERT_TRUE(waitForStatus(*session, "Error", 70s)) << brief(*session);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ(session->wait(10s), 1) << brief(*session);
    EXPECT_EQ(errorMessage(*session), "The network connection was lost.") << brief(*session);
    expectGivenBackWithin(2s);
    expectNothingLeftBy(*session, modules);
    const auto lostAfter = std::chrono::duration_cast<std::chrono::milliseconds>(ended - cut).count();
    std::cout << "[ measured ] network lost " << lostAfter << " ms after the link went dead\n";
    RecordProperty("lostAfterMilliseconds", static_cast<int>(lostAfter));

    ASSERT_TRUE(session->hasEnded());
    ASSERT_TRUE(setLoopback(true));
    expectANewSessionWorks();
}

}  // namespace
}  // namespace orvanelle::test
