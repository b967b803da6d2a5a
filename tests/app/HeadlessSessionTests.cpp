// The orvanelle binary in headless mode, end to end: a key in the real Secret Service of the test
// bed, a recording as input, the fake realtime service over loopback TLS, a WAV file as output.
#include "platform/Base64.h"
#include "TestResources.h"
#include "support/RunningProgram.h"
#include "support/TemporaryDirectory.h"
#include "support/fake_service/FakeService.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An exit status of -1 means that the program gave none within the wait. It differs from the 0 and
// 1 that the tests ask for, so a hanging program fails them.
struct Finished {
    int exitStatus = -1;
    std::string output;
};

// Runs the binary with `arguments`, `input` on its standard input, and the environment of this
// process plus `environment`; `interruptWhen` sends SIGINT once it holds (polled, for at most a
// minute), so a slow machine gets as long as it needs.
Finished runOrvanelle(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                      const std::string& input = {}, const std::function<bool()>& interruptWhen = {}) {
    std::vector<std::string> command{ORVANELLE_BINARY};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::RunningProgram program(command, environment, input);
    if (interruptWhen) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!interruptWhen() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        // The signal goes out after the deadline too. A condition that does not come true
        // therefore still ends the run, and the caller's own checks tell what was missing.
        program.signal(SIGINT);
    }
    Finished finished;
    finished.exitStatus = program.wait(120s).value_or(-1);
    // Each line gets its newline back, so callers can search for "\n" followed by a text to find
    // it at the start of a line.
    for (const auto& line : program.outputLines()) finished.output += line + "\n";
    return finished;
}

// Picks the JSON events out of the output. Lines that do not begin with '{' are skipped, but one
// that does and cannot be parsed throws and fails the test.
std::vector<boost::json::object> jsonLines(const std::string& output) {
    std::vector<boost::json::object> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.front() == '{') lines.push_back(boost::json::parse(line).as_object());
    }
    return lines;
}

// With no `key`, any event of that name will do; otherwise one of them must hold `value` under
// `key`. Every object needs an "event", and each event compared needs `key` as a string, because
// at() and as_string() throw otherwise.
bool hasEvent(const std::vector<boost::json::object>& lines, const std::string& event, const std::string& key = {},
              const std::string& value = {}) {
    for (const auto& line : lines) {
        if (line.at("event").as_string() != event) continue;
        if (key.empty() || line.at(key).as_string() == value) return true;
    }
    return false;
}

// One second of a 440 Hz tone at 16 kHz, mono.
void writeTone(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE returns from this function only, which is why it has to return void; a caller goes
    // on after a failure here.
    ASSERT_NE(file, nullptr);
    std::vector<short> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The peak of 8000 is about a quarter of full scale, far from clipping and loud enough to
        // be told from silence after resampling.
        samples[i] = static_cast<short>(8000.0 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    }
    sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

// Gives each test a fake service that accepts sessions and echoes transcripts, an environment that
// points the program at it, a stored key and a recording. The audio helpers read back what the
// service has received, so they can be asked both during a run and after it.
class HeadlessSessionTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(directory / "config");
        service.acceptUpgrades();
        service.echoTranscripts(true);
        // The program is led to the fake service by host and port and told which CA file to use
        // for its certificate. The configuration goes into the temporary folder, and the language
        // is fixed because tests compare English text.
        environment = {"ORVANELLE_API_HOST=localhost:" + std::to_string(service.port()),
                       "ORVANELLE_CA_FILE=" + service.caFile(), "XDG_CONFIG_HOME=" + (directory / "config").string(),
                       "LANGUAGE=en", "LC_ALL=C"};
        // The key goes in on standard input, ended by a newline. Every test needs it stored first,
        // so a failure here stops the setup and the test body is skipped.
        const auto saved = runOrvanelle({"credential", "set-api-key"}, environment, "sk-test-headless-0123456789abcdef\n");
        ASSERT_EQ(saved.exitStatus, 0) << saved.output;
        input = directory / "speech.wav";
        writeTone(input);
    }
    void TearDown() override {
        // The key lives in the Secret Service, not in the temporary folder, so it would outlast
        // the test. GoogleTest calls TearDown after a failed SetUp as well.
        runOrvanelle({"credential", "clear"}, environment);
    }

    // The PCM16 bytes of every audio append the service received.
    std::string receivedAudio() const {
        std::string audio;
        for (const auto& frame : service.frames()) {
            if (frame.kind != test::FakeFrame::Kind::text) continue;
            const auto message = boost::json::parse(frame.data).as_object();
            if (message.at("type").as_string() != "session.input_audio_buffer.append") continue;
            // A payload that is not valid Base64 adds nothing, so it shows up as too few bytes.
            // The others are joined in the order of the frames, which makes the result one
            // continuous stream.
            const auto bytes = platform::base64Decode(std::string(message.at("audio").as_string()));
            if (bytes) audio.append(bytes->begin(), bytes->end());
        }
        return audio;
    }
    // A plain PCM WAV file starts with 12 bytes of RIFF header, 24 of format chunk and 8 of data
    // chunk header.
    static constexpr std::uintmax_t kWavHeaderBytes = 44;

    // The second of tone arrives as 48000 bytes of 24 kHz PCM16.
    bool heardTheWholeRecording() const { return receivedAudio().size() >= 48000; }
    bool receivedSessionClose() const {
        for (const auto& frame : service.frames()) {
            // The quotes are part of the search, so a longer type name that merely begins with
            // session.close does not match.
            if (frame.kind == test::FakeFrame::Kind::text && frame.data.find("\"session.close\"") != std::string::npos) return true;
        }
        return false;
    }

    test::FakeService service;
    test::TemporaryDirectory temporary;
    // Initialised from `temporary`, which must therefore stay declared before it.
    fs::path directory = temporary.path();
    fs::path input;
    std::vector<std::string> environment;
};

TEST_F(HeadlessSessionTest, TranslatesARecordingIntoAFileUntilInterrupted) {
    // The fake service answers every append with transcripts and the same audio, so translation
    // never pauses long enough to drain: the run ends with Ctrl-C.
    const auto output = directory / "translated.wav";
    const auto run = runOrvanelle({"--headless", "--json", "--target", "de", "--input-file", input.string(), "--output-file",
                                   output.string(), "--drain-seconds", "30"},
                                  environment, {}, [&] {
                                      // A second of translated speech is in the file before Ctrl-C.
                                      std::error_code error;
                                      // The file may not exist yet while this is polled. The
                                      // overload with an error code reports that quietly, where
                                      // the other one would throw out of the wait; `error` has to
                                      // be checked before `written` means anything.
                                      const auto written = fs::file_size(output, error);
                                      return !error && written >= kWavHeaderBytes + 48000 && heardTheWholeRecording();
                                  });
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const auto lines = jsonLines(run.output);
    EXPECT_TRUE(hasEvent(lines, "status", "status", "Connecting")) << run.output;
    EXPECT_TRUE(hasEvent(lines, "status", "status", "Listening")) << run.output;
    EXPECT_TRUE(hasEvent(lines, "status", "status", "Ready")) << run.output;
    EXPECT_TRUE(hasEvent(lines, "inputTranscript")) << run.output;
    EXPECT_TRUE(hasEvent(lines, "outputTranscript")) << run.output;
    EXPECT_TRUE(receivedSessionClose());

    // The service heard the second of tone as 24 kHz PCM16.
    const std::string audio = receivedAudio();
    ASSERT_GE(audio.size(), 48000u);
    double energy = 0;
    // Goes through the first second, 24000 samples of two bytes, low byte first. The casts to
    // uint8_t keep a negative char from spilling into the high byte: 0x40 and 0x1F give 0x1F40,
    // which is 8000.
    for (std::size_t i = 0; i + 1 < 48000; i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(audio[i]) |
                                                      (static_cast<std::uint8_t>(audio[i + 1]) << 8));
        energy += static_cast<double>(sample) * sample;
    }
    // The root mean square of a sine is its peak divided by the square root of two: 8000 gives
    // about 5657, or 0.17 of full scale. Silence would give 0, so 0.1 separates the two with room
    // for resampling losses.
    EXPECT_GT(std::sqrt(energy / 24000.0) / 32767.0, 0.1);

    // What the service sent back is in the output file.
    SF_INFO info{};
    SNDFILE* file = sf_open(output.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 24000);
    EXPECT_EQ(info.channels, 1);
    // The run was interrupted only after 48000 bytes, or 24000 frames, were in the file; the bound
    // is a little looser than that.
    EXPECT_GT(info.frames, 20000);
    sf_close(file);

    // --target held for that run only: the saved target is still the default one.
    const auto saved = runOrvanelle({"settings"}, environment);
    EXPECT_EQ(saved.exitStatus, 0);
    // The first line alone is compared, because it is the one with the target language. The run
    // above used "de", so a saved --target would show here.
    EXPECT_EQ(saved.output.substr(0, saved.output.find('\n')), "Target language: English (en)") << saved.output;
}

// With "Keep transcripts" on, the session's cues land in a private history file as they close, the
// same cues --json prints; `transcripts` lists the session.
TEST_F(HeadlessSessionTest, KeepsTheSessionsCuesInAPrivateHistoryFile) {
    // Keeps the history inside the temporary folder and applies to all three runs below, so the
    // last one lists what the session wrote.
    environment.push_back("XDG_DATA_HOME=" + (directory / "data").string());
    ASSERT_EQ(runOrvanelle({"settings", "--keep-transcripts", "on"}, environment).exitStatus, 0);
    const auto history = directory / "data" / "orvanelle" / "transcripts";
    auto closedCues = [&] {
        std::error_code error;
        // Until the program creates the folder, the iterator reports an error and equals the end,
        // so the loop does nothing and the wait goes on.
        for (const auto& entry : fs::directory_iterator(history, error)) {
            if (fs::file_size(entry.path(), error) > 0) return true;
        }
        return false;
    };
    const auto run = runOrvanelle({"--headless", "--json", "--input-file", input.string(), "--drain-seconds", "30"}, environment,
                                  {}, [&] { return heardTheWholeRecording() && closedCues(); });
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    std::vector<std::string> printed;
    for (const auto& line : jsonLines(run.output)) {
        // The printed cues are collected in order, since they are compared with the file line by
        // line.
        if (line.at("event").as_string() == "cue") printed.emplace_back(line.at("text").as_string());
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(history)) files.push_back(entry.path());
    // One session makes one file. This has to stop the test on failure, because files[0] is used
    // below.
    ASSERT_EQ(files.size(), 1u);
    // The owner alone may enter the folder (0700) and read or write the file (0600). Masking with
    // perms::all leaves out the set-id and sticky bits.
    EXPECT_EQ(fs::status(history).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(files[0]);
    std::vector<std::string> kept;
    for (std::string line; std::getline(in, line);) kept.emplace_back(boost::json::parse(line).at("text").as_string());
    EXPECT_FALSE(kept.empty());
    // Equal in number, order and text, including any cues that closed while the session was being
    // stopped.
    EXPECT_EQ(kept, printed);

    const auto listed = runOrvanelle({"transcripts"}, environment);
    EXPECT_EQ(listed.exitStatus, 0) << listed.output;
    // The list has to show the session under its file name without the extension.
    EXPECT_NE(listed.output.find(files[0].stem().string()), std::string::npos) << listed.output;
}

TEST_F(HeadlessSessionTest, PrintsTheSessionInThePreferredLanguage) {
    std::ifstream file(fs::path(ORVANELLE_RESOURCE_DIR) / "localization" / "de.json");
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto german = boost::json::parse(content).as_object();
    // Returns the fixed part of an entry, up to its first "%@" placeholder, because what the
    // program fills in there is not known here. For an entry without a placeholder, find gives
    // npos and substr keeps the whole text.
    const auto text = [&german](const char* key) {
        std::string found(german.at(key).as_string());
        return found.substr(0, found.find("%@"));
    };

    // The language is changed in a copy, so TearDown still clears the key with the fixture's own
    // environment.
    auto environmentInGerman = environment;
    environmentInGerman.emplace_back("LANGUAGE=de_DE");
    const auto run = runOrvanelle({"--headless", "--input-file", input.string(), "--drain-seconds", "30"},
                                  environmentInGerman, {}, [this] { return heardTheWholeRecording(); });
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("[" + text("status.connecting") + "] " + text("status.guidance.connecting")),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[" + text("status.listening") + "] "), std::string::npos) << run.output;
    // The newline in front requires the label to start a line, so the same word in the middle of
    // another line does not count.
    EXPECT_NE(run.output.find("\n" + text("headless.line.heard")), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n" + text("headless.line.translated")), std::string::npos) << run.output;
}

TEST_F(HeadlessSessionTest, StopsByItselfOnceNoTranslationArrives) {
    // Turns off the echo that SetUp switched on, so nothing keeps the session from draining. The
    // run below gets no interrupt condition: it has to end through its one-second drain time, or
    // the exit status is not 0.
    service.echoTranscripts(false);
    const auto run = runOrvanelle({"--headless", "--json", "--input-file", input.string(), "--drain-seconds", "1"},
                                  environment);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const auto lines = jsonLines(run.output);
    EXPECT_TRUE(hasEvent(lines, "status", "status", "Listening")) << run.output;
    EXPECT_TRUE(hasEvent(lines, "status", "status", "Ready")) << run.output;
    EXPECT_TRUE(receivedSessionClose());
}

TEST_F(HeadlessSessionTest, AMissingRecordingFailsBeforeAnythingIsSent) {
    const auto run = runOrvanelle({"--headless", "--input-file", (directory / "absent.wav").string()}, environment);
    EXPECT_EQ(run.exitStatus, 1);
    // No upgrade request means that the program did not even open a session. The service has been
    // up since SetUp, so this also covers the `credential set-api-key` run there.
    EXPECT_TRUE(service.upgradeRequests().empty());
    EXPECT_TRUE(service.frames().empty());
}

// `credential set-api-key` with a pseudo-terminal as its standard input, output and error, as in
// a terminal window: the test types into the terminal's other side and reads what it shows.
class TerminalKeyEntryTest : public HeadlessSessionTest {
protected:
    void SetUp() override {
        HeadlessSessionTest::SetUp();
        // O_NOCTTY keeps the test process from taking the terminal as its own controlling one,
        // which would get in the way of the child claiming it.
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        // Both calls are needed before the other side can be opened: one sets its ownership and
        // mode, the other unlocks it.
        ASSERT_EQ(grantpt(terminal), 0);
        ASSERT_EQ(unlockpt(terminal), 0);
        // ptsname returns a static buffer, so the name is copied at once.
        const std::string name = ptsname(terminal);
        // The test keeps this side open for the whole test. That lets it read the terminal's mode
        // after the child has gone, and keeps the terminal from hanging up in between.
        device = open(name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(device, 0);
    }
    void TearDown() override {
        // Either descriptor is still -1 if SetUp stopped early. The base class comes last and
        // clears the key in every case.
        if (device >= 0) close(device);
        if (terminal >= 0) close(terminal);
        HeadlessSessionTest::TearDown();
    }

    // Starts the command on the terminal: its own session, with the terminal as its controlling one.
    pid_t start() {
        // Everything that allocates is done before the fork. In the child of a process with
        // several threads, only async-signal-safe calls are allowed until execve.
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
        variables.insert(variables.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        // envp points into the strings of `variables`, so that vector must not change after this;
        // the same holds for argv and `arguments`.
        for (auto& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::vector<std::string> arguments{ORVANELLE_BINARY, "credential", "set-api-key"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            // The order matters: only a session leader without a controlling terminal can claim
            // one, and setsid makes the child exactly that.
            setsid();
            ioctl(device, TIOCSCTTY, 0);
            dup2(device, STDIN_FILENO);
            dup2(device, STDOUT_FILENO);
            dup2(device, STDERR_FILENO);
            close(terminal);
            execve(argv[0], argv.data(), envp.data());
            // Reached only if execve failed. _exit skips the exit handlers and stdio buffers
            // copied from the test process, which would otherwise run or be flushed twice.
            _exit(127);
        }
        // A failed fork returns -1 here, which the caller checks for.
        return child;
    }
    bool echoIsOff() const {
        termios mode{};
        // The mode belongs to the terminal and not to a descriptor, so the test sees through
        // `device` what the child has set. A failed query counts as echo still on.
        return tcgetattr(device, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
    }
    // Reads what the terminal shows until the child ends (at most a minute); its wait status.
    int finish(pid_t child, std::string& shown) const {
        // If the time runs out this stays -1, which on Linux reads as neither exited nor
        // signalled, so both checks in the test fail.
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (bool ended = false; !ended && std::chrono::steady_clock::now() < deadline;) {
            // The child is checked before reading. Once it has ended, the loop below still runs
            // one last time without waiting and collects what was written just before the end.
            ended = waitpid(child, &status, WNOHANG) == child;
            pollfd descriptor{terminal, POLLIN, 0};
            // While the child lives, each poll waits up to 50 ms, which also paces the outer loop.
            while (poll(&descriptor, 1, ended ? 0 : 50) > 0) {
                char buffer[4096];
                const auto count = read(terminal, buffer, sizeof buffer);
                if (count <= 0) break;
                shown.append(buffer, static_cast<std::size_t>(count));
            }
        }
        return status;
    }
    static bool sameMode(const termios& left, const termios& right) {
        // Compared field by field because termios has no equality operator and may contain
        // padding. The line speeds are left out.
        return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
               left.c_lflag == right.c_lflag && std::equal(std::begin(left.c_cc), std::end(left.c_cc), std::begin(right.c_cc));
    }

    int terminal = -1;
    int device = -1;
};

TEST_F(TerminalKeyEntryTest, ThePastedKeyIsNeverShownAndTheTerminalIsLeftAsItWas) {
    const std::string key = "sk-test-typed-into-the-terminal-0123456789";
    struct Case {
        const char* name;
        bool interrupt;  // Ctrl-C while the key is being read, instead of the key and Enter
    };
    for (const auto& each : {Case{"typed", false}, Case{"interrupted", true}}) {
        SCOPED_TRACE(each.name);
        termios before{};
        ASSERT_EQ(tcgetattr(device, &before), 0);
        // Echo must be on at the start, or echoIsOff would hold before the program had done
        // anything. In the second case this also relies on the first having restored it.
        ASSERT_NE(before.c_lflag & ECHO, 0u);
        const pid_t child = start();
        ASSERT_GT(child, 0);
        // Typed before echo is off, the key would show whatever the program did afterwards.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!echoIsOff() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
        // A failure here does not stop the test, so the child still gets its input or its signal
        // and is waited for.
        EXPECT_TRUE(echoIsOff());
        std::string shown;
        if (each.interrupt) {
            // Ten characters without a newline leave the entry unfinished, so the signal arrives
            // while the program is still reading.
            const std::string partial = key.substr(0, 10);
            ASSERT_EQ(write(terminal, partial.data(), partial.size()), static_cast<ssize_t>(partial.size()));
            // Gives the characters time to reach the terminal and, if echo were on, to be shown
            // before the interrupt.
            std::this_thread::sleep_for(200ms);
            kill(child, SIGINT);
        } else {
            const std::string line = key + "\n";
            ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        const int status = finish(child, shown);
        if (each.interrupt) {
            // The program has to die of SIGINT itself. Catching the signal and exiting with a
            // status of its own would fail here, even with the terminal restored.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << shown;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
            EXPECT_NE(shown.find("Saved the OpenAI API key."), std::string::npos) << shown;
        }
        // The first ten characters, "sk-test-ty", are what both cases type, so one search covers
        // the whole key and the interrupted part.
        EXPECT_EQ(shown.find(key.substr(0, 10)), std::string::npos) << shown;
        termios after{};
        ASSERT_EQ(tcgetattr(device, &after), 0);
        // Checks all the flags and control characters, not echo alone, after a normal end and
        // after a signal.
        EXPECT_TRUE(sameMode(before, after));
    }
}

}  // namespace
}  // namespace orvanelle
