// Faults met by the real binary while it translates: the service, the network, the sound server,
// the captured application, the keyring and the settings file each fail in turn. None may crash
// the program or leave a stream or module behind, and a new session must work right after.
#include "e2e/EndToEndTest.h"

#include <algorithm>
#include <csignal>
#include <cstring>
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

TEST_F(MutedSessionEndTest, AReaderClosingTheOutputEndsTheSessionThroughItsCleanupWithAFailure) {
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
         "{ \"$0\" --headless --json --original mute 2>/dev/null 3>&- & echo \"pid=$!\" >&3; wait $!; } | "
         "{ IFS= read -r line; echo \"first: $line\"; n=0; "
         "while [ ! -e \"$1\" ] && [ $n -lt 900 ]; do sleep 0.1; n=$((n + 1)); done; }; "
         "echo \"exit=${PIPESTATUS[0]}\"",
         ORVANELLE_BINARY, leave.string()},
        environment);
    ASSERT_TRUE(pipeline.waitForOutputLine([](const std::string& line) { return line.starts_with("first: {"); }, 30s))
        << pipeline.transcript();
    pid_t binary = -1;
    for (const auto& line : pipeline.outputLines()) {
        if (line.starts_with("pid=")) binary = std::stoi(line.substr(4));
    }
    ASSERT_GT(binary, 0) << pipeline.transcript();
    EXPECT_TRUE(eventually([&] { return isMuted(); }, 20s)) << pipeline.transcript();
    std::ofstream{leave};
    const bool ended =
        pipeline.waitForOutputLine([](const std::string& line) { return line.starts_with("exit="); }, 60s);
    if (!ended) kill(binary, SIGKILL);
    ASSERT_TRUE(ended) << pipeline.transcript();
    const auto lines = pipeline.outputLines();
    EXPECT_EQ(lines.back(), "exit=1") << pipeline.transcript();
    EXPECT_EQ(countTextFrames(*service, "session.close"), closesBefore + 1);
    expectGivenBackWithin(2s);
}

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

}  // namespace
}  // namespace orvanelle::test
