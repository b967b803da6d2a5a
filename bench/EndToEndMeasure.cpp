// Measures the real binary end to end against the fake provider service on loopback TLS, on the
// sound server and keyring of the test beds it runs in (measure-end-to-end.sh): time from start to
// Listening, one headless session of SECONDS in which a fake application clicks every 500 ms on a
// quiet tone and the service sends a click in translated audio every 500 ms, the CPU, context
// switches and peak memory of that session, and the peak memory of the window. Beside the session,
// in the same seconds, `parec --monitor-stream` records the fake application's sink input: the
// least a program can do to get that audio, as a yardstick for CPU, context switches and the
// click's delay. Not part of ./test.
//
//   end_to_end_measure [SECONDS] [--during COMMAND]
//
// SECONDS: the session's measured seconds (default 60, after 3 s of warm-up); the window runs as
// long, at most 20 s. COMMAND runs under sh for the measured seconds with ORVANELLE_PID and
// PAREC_PID set (a profiler, a tracer) and gets SIGINT at their end; it disturbs the figures.
#include "Measurements.h"
#include "PipeApp.h"
#include "platform/Base64.h"
#include "support/RunningProgram.h"
#include "support/SoundBed.h"
#include "support/fake_service/FakeService.h"

#include <boost/json.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <numbers>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using namespace orvanelle;
using namespace orvanelle::bench;
using namespace std::chrono_literals;
using test::FakeService;
using test::RunningProgram;

constexpr int rate = 24'000;
constexpr auto clickPeriod = 500ms;
// A click is told from the next one of its width code only when it arrives within four periods.
constexpr auto matchLimit = 1900ms;
// Translated audio clicks are 0.5 ms * (1 + 2 * code) wide at 24 kHz, 20 ms into their delta: the
// sound server may skip the first milliseconds of a stream that restarts after running dry
// (pacat alone does the same), which would take a click at the very start with them.
constexpr int deltaClickUnit = 12;
constexpr int deltaClickOffset = rate / 50;
// Captured clicks: 10 samples * (1 + 2 * code) at 48 kHz, half as many at 24 kHz.
constexpr int appClickUnit = PipeApp::clickSamples / 2;
constexpr int clickThreshold = 20'000;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::string statusOf(const std::string& line) {
    boost::system::error_code error;
    const auto value = boost::json::parse(line, error);
    if (error || !value.is_object()) return {};
    const auto& object = value.as_object();
    const auto* event = object.if_contains("event");
    const auto* status = object.if_contains("status");
    if (event == nullptr || !event->is_string() || event->as_string() != "status" || status == nullptr || !status->is_string()) {
        return {};
    }
    return std::string(status->as_string());
}

bool waitForStatus(RunningProgram& program, const std::string& status, std::chrono::milliseconds limit = 30s) {
    return program.waitForOutputLine([&](const std::string& line) { return statusOf(line) == status; }, limit);
}

// Records with parec at 24 kHz mono PCM16 (`where` names the device or the sink input), and finds
// the clicks of width `unit` in it as the reads return.
class ParecRecorder {
public:
    ParecRecorder(const std::string& where, int latencyMilliseconds, int unit, const std::string& clientName)
        : detector_(clickThreshold, unit, rate) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<std::string> arguments{"parec",        "--raw", "--format=s16le", "--rate=24000", "--channels=1",
                                           "--latency-msec=" + std::to_string(latencyMilliseconds),
                                           where,          "--client-name=" + clientName};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int error = posix_spawnp(&pid_, "parec", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (error != 0) {
            close(ends[0]);
            throw std::runtime_error("could not start parec");
        }
        reader_ = std::thread([this, descriptor = ends[0]] { read(descriptor); });
    }
    ~ParecRecorder() {
        ::kill(pid_, SIGTERM);
        reader_.join();
        waitpid(pid_, nullptr, 0);
    }
    ParecRecorder(const ParecRecorder&) = delete;
    ParecRecorder& operator=(const ParecRecorder&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] std::vector<WrittenClick> clicks() const {
        std::lock_guard guard(lock_);
        return detector_.clicks();
    }
    [[nodiscard]] std::uint64_t samplesRead() const { return samples_; }

private:
    void read(int descriptor) {
        // 10 ms per read: a click is timed within a read of its arrival.
        std::vector<std::int16_t> block(rate / 100);
        for (ssize_t count; (count = ::read(descriptor, block.data(), block.size() * 2)) > 0;) {
            const auto now = Clock::now();
            std::lock_guard guard(lock_);
            samples_ += static_cast<std::uint64_t>(count) / 2;
            detector_.add(std::span(block.data(), static_cast<std::size_t>(count) / 2), now);
        }
        close(descriptor);
    }

    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    ClickDetector detector_;
    std::atomic<std::uint64_t> samples_{0};
};

// What /proc tells of a process at one moment.
struct ProcessSample {
    double cpuSeconds = 0;
    // Voluntary and involuntary, summed over the threads alive now.
    std::uint64_t contextSwitches = 0;
    std::size_t threads = 0;
    std::size_t peakResidentKiB = 0;
};

std::string fileText(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> taskIDs(pid_t pid) {
    std::vector<std::string> ids;
    DIR* directory = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (directory == nullptr) return ids;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') ids.emplace_back(entry->d_name);
    }
    closedir(directory);
    return ids;
}

// A numeric field of a /proc status file, such as "VmHWM" or "voluntary_ctxt_switches".
std::uint64_t statusField(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + ":");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + name.size() + 2));
}

// utime + stime of a /proc stat file; the command name in parentheses may hold spaces.
double statCpuSeconds(const std::string& text) {
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; values.size() < 13 && fields >> field;) values.push_back(field);
    if (values.size() < 13) return 0;
    return (std::stod(values[11]) + std::stod(values[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

ProcessSample sampleProcess(pid_t pid) {
    const std::string root = "/proc/" + std::to_string(pid);
    ProcessSample sample;
    sample.cpuSeconds = statCpuSeconds(fileText(root + "/stat"));
    sample.peakResidentKiB = statusField(fileText(root + "/status"), "VmHWM");
    for (const auto& task : taskIDs(pid)) {
        const auto status = fileText(root + "/task/" + task + "/status");
        if (status.empty()) continue;
        sample.contextSwitches += statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
        ++sample.threads;
    }
    return sample;
}

// The sound server of the test bed: the pulseaudio, pipewire, pipewire-pulse and wireplumber
// processes started by one of this program's ancestors (the bed's script), not another bed's.
std::vector<pid_t> soundServerProcesses() {
    std::set<pid_t> ancestors;
    for (pid_t pid = getppid(); pid > 1;) {
        ancestors.insert(pid);
        const auto stat = fileText("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) break;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        pid = parent;
    }
    static const std::set<std::string> names{"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber"};
    std::vector<pid_t> found;
    DIR* directory = opendir("/proc");
    if (directory == nullptr) return found;
    while (const dirent* entry = readdir(directory)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0') continue;
        const auto stat = fileText("/proc/" + std::string(entry->d_name) + "/stat");
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        if (ancestors.contains(parent) && names.contains(stat.substr(open + 1, close - open - 1))) {
            found.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(directory);
    return found;
}

double cpuSecondsOf(const std::vector<pid_t>& pids) {
    double total = 0;
    for (const pid_t pid : pids) total += statCpuSeconds(fileText("/proc/" + std::to_string(pid) + "/stat"));
    return total;
}

// The index of the sink input an application (by application.name) plays through now.
std::optional<std::uint32_t> sinkInputOf(const std::string& application) {
    std::istringstream blocks(test::shellOutput("pactl list sink-inputs"));
    std::optional<std::uint32_t> input;
    for (std::string line; std::getline(blocks, line);) {
        if (line.rfind("Sink Input #", 0) == 0) input = static_cast<std::uint32_t>(std::stoul(line.substr(12)));
        if (line.find("application.name = \"" + application + "\"") != std::string::npos) return input;
    }
    return std::nullopt;
}

// A command run under sh in a process group of its own, ended with SIGINT to the group.
class DuringCommand {
public:
    DuringCommand(const std::string& command, const std::vector<std::string>& variables) {
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> environment(variables);
        for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
        std::vector<char*> envp;
        for (auto& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string shell = "sh";
        std::string flag = "-c";
        std::string text = command;
        char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
        const int error = posix_spawnp(&pid_, "sh", nullptr, &attributes, argv, envp.data());
        posix_spawnattr_destroy(&attributes);
        if (error != 0) throw std::runtime_error("could not start sh");
    }
    ~DuringCommand() {
        ::kill(-pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
    }
    DuringCommand(const DuringCommand&) = delete;
    DuringCommand& operator=(const DuringCommand&) = delete;

private:
    pid_t pid_ = -1;
};

// 200 ms of translated audio: a quiet tone with a click of the given width code 20 ms in.
std::string deltaMessage(int code) {
    std::vector<std::uint8_t> bytes;
    const int clickWidth = deltaClickUnit * (1 + 2 * code);
    for (int i = 0; i < rate / 5; ++i) {
        const bool inClick = i >= deltaClickOffset && i < deltaClickOffset + clickWidth;
        const double value = inClick ? 0.8 : 0.05 * std::sin(2 * std::numbers::pi * 660 * i / rate);
        const auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
        bytes.push_back(static_cast<std::uint8_t>(sample & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((sample >> 8) & 0xff));
    }
    return boost::json::serialize(
        boost::json::object{{"type", "session.output_audio.delta"}, {"delta", platform::base64Encode(bytes)}});
}

// The clicks in the audio of the appends the service received, timed by the frame that carried
// their start, and the seconds of audio received from `since` to `until`.
struct ReceivedClicks {
    std::vector<WrittenClick> clicks;
    double audioSeconds = 0;
};

ReceivedClicks receivedClicks(const FakeService& service, Clock::time_point since, Clock::time_point until) {
    ReceivedClicks result;
    ClickDetector detector(clickThreshold, appClickUnit, rate);
    for (const auto& frame : service.frames()) {
        if (frame.kind != test::FakeFrame::Kind::text || frame.received < since || frame.received > until) continue;
        boost::system::error_code error;
        const auto value = boost::json::parse(frame.data, error);
        if (error || !value.is_object()) continue;
        const auto& message = value.as_object();
        const auto* type = message.if_contains("type");
        const auto* audio = message.if_contains("audio");
        if (type == nullptr || !type->is_string() || type->as_string() != "session.input_audio_buffer.append" || audio == nullptr ||
            !audio->is_string()) {
            continue;
        }
        const auto bytes = platform::base64Decode(std::string(audio->as_string()));
        if (!bytes) continue;
        const auto samples = test::pcm16Samples(*bytes);
        result.audioSeconds += static_cast<double>(samples.size()) / rate;
        detector.add(samples, frame.received);
    }
    result.clicks = detector.clicks();
    return result;
}

std::vector<WrittenClick> writtenBetween(const std::vector<WrittenClick>& clicks, Clock::time_point since, Clock::time_point until) {
    std::vector<WrittenClick> kept;
    for (const auto& click : clicks) {
        if (click.written >= since && click.written <= until) kept.push_back(click);
    }
    return kept;
}

// CPU and context switches of one process over the measured seconds.
struct ProcessFigures {
    double cpuSeconds = 0;
    double audioSeconds = 0;
    double contextSwitchesPerSecond = 0;
    std::size_t threadsAtStart = 0;
    std::size_t threadsAtEnd = 0;
    std::size_t peakResidentKiB = 0;

    [[nodiscard]] double cpuPerAudioSecond() const { return audioSeconds > 0 ? cpuSeconds / audioSeconds : 0; }
};

ProcessFigures between(const ProcessSample& before, const ProcessSample& after, double wallSeconds, double audioSeconds) {
    ProcessFigures figures;
    figures.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    figures.audioSeconds = audioSeconds;
    // A thread that ended in between takes its switches with it; the thread counts show when one did.
    figures.contextSwitchesPerSecond =
        after.contextSwitches >= before.contextSwitches
            ? static_cast<double>(after.contextSwitches - before.contextSwitches) / wallSeconds
            : 0;
    figures.threadsAtStart = before.threads;
    figures.threadsAtEnd = after.threads;
    figures.peakResidentKiB = after.peakResidentKiB;
    return figures;
}

struct Figures {
    std::vector<double> spawnToListening;
    std::vector<double> connectingToListening;
    std::vector<double> clickToAppend;
    std::vector<double> clickToParec;
    // Click by click, for the clicks both reached.
    std::vector<double> appendMinusParec;
    std::size_t clicksWritten = 0;
    std::vector<double> deltaToSink;
    std::size_t deltasSent = 0;
    double wallSeconds = 0;
    ProcessFigures session;
    ProcessFigures parec;
    double soundServerCpuSeconds = 0;
    std::size_t soundServerProcesses = 0;
    std::uint32_t sinkInput = 0;
    std::size_t headlessPeakKiB = 0;
    std::size_t windowPeakKiB = 0;
    double windowSeconds = 0;
    std::string windowMode;
    std::string loadAverage;
};

class Measurement {
public:
    Measurement(double seconds, std::string during) : seconds_(seconds), during_(std::move(during)) {
        service_.acceptUpgrades();
        std::filesystem::create_directories(temporary_.path() / "config");
        environment_ = {"ORVANELLE_API_HOST=localhost:" + std::to_string(service_.port()),
                        "ORVANELLE_CA_FILE=" + service_.caFile(),
                        "XDG_CONFIG_HOME=" + (temporary_.path() / "config").string(), "LANGUAGE=en", "LC_ALL=C"};
    }

    Figures run() {
        auto saved = start({"credential", "set-api-key"}, {}, "sk-measure-end-to-end-0123456789abcdef\n");
        if (saved->wait(30s) != 0) fail("could not save the API key", *saved);
        Figures figures;
        figures.loadAverage = fileText("/proc/loadavg").substr(0, 4);
        measureStarts(figures, 5);
        measureSession(figures);
        measureWindow(figures);
        start({"credential", "clear"})->wait(30s);
        return figures;
    }

private:
    std::unique_ptr<RunningProgram> start(const std::vector<std::string>& arguments, const std::vector<std::string>& extra = {},
                                          const std::string& input = {}) {
        std::vector<std::string> command{ORVANELLE_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto variables = environment_;
        variables.insert(variables.end(), extra.begin(), extra.end());
        return std::make_unique<RunningProgram>(command, variables, input);
    }

    [[noreturn]] static void fail(const std::string& what, const RunningProgram& program) {
        throw std::runtime_error(what + ":\n" + program.transcript());
    }

    static void stop(RunningProgram& program) {
        program.signal(SIGINT);
        if (program.wait(30s) != 0) fail("the session did not end cleanly after Ctrl-C", program);
    }

    // Spawn → "Connecting" → "Listening", each a fresh process against the loopback service.
    void measureStarts(Figures& figures, int repetitions) {
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            const auto spawned = Clock::now();
            auto program = start({"--headless", "--json", "--output", "headphones"});
            if (!waitForStatus(*program, "Connecting")) fail("no Connecting status", *program);
            const auto connecting = Clock::now();
            if (!waitForStatus(*program, "Listening")) fail("no Listening status", *program);
            const auto listening = Clock::now();
            figures.spawnToListening.push_back(milliseconds(listening - spawned));
            figures.connectingToListening.push_back(milliseconds(listening - connecting));
            stop(*program);
            if (repetition == 0 && std::getenv("END_TO_END_SHOW_START") != nullptr) {
                // The log's times against the spawn's, to see where a start spends its time.
                const auto wall = std::chrono::system_clock::now() - (Clock::now() - spawned);
                const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
                std::cerr << "spawned at " << since / 1000 << "." << std::setw(3) << std::setfill('0') << since % 1000
                          << std::setfill(' ') << " (UNIX seconds)\n"
                          << program->transcript() << "\n";
            }
        }
    }

    void measureSession(Figures& figures) {
        // The application plays on the default sink ("speakers"), which the session captures; the
        // translation plays on "headphones", recorded from its monitor.
        PipeApp app("Clicker", 300, true, true);
        ParecRecorder recorder("--device=headphones.monitor", 10, deltaClickUnit, "MonitorRecorder");
        auto session = start({"--headless", "--json", "--source", "system", "--output", "headphones"});
        if (!waitForStatus(*session, "Listening")) fail("no Listening status", *session);
        std::this_thread::sleep_for(2s);
        // Started once the session has set up its capture: with --original lower or mute it moves
        // the application's sink input, and on PulseAudio a move ends the recordings of it.
        const auto sinkInput = sinkInputOf("Clicker");
        if (!sinkInput) fail("the fake application has no sink input", *session);
        figures.sinkInput = *sinkInput;
        ParecRecorder reference("--monitor-stream=" + std::to_string(*sinkInput), 20, appClickUnit, "ParecReference");
        std::this_thread::sleep_for(1s);
        const auto soundServer = soundServerProcesses();
        figures.soundServerProcesses = soundServer.size();

        std::optional<DuringCommand> during;
        if (!during_.empty()) {
            during.emplace(during_, std::vector<std::string>{"ORVANELLE_PID=" + std::to_string(session->pid()),
                                                             "PAREC_PID=" + std::to_string(reference.pid())});
        }
        const auto since = Clock::now();
        const auto sessionBefore = sampleProcess(session->pid());
        const auto parecBefore = sampleProcess(reference.pid());
        const auto parecSamplesBefore = reference.samplesRead();
        const double soundServerBefore = cpuSecondsOf(soundServer);
        std::vector<WrittenClick> sent;
        const auto until = since + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds_));
        for (int index = 0;; ++index) {
            const auto at = since + index * clickPeriod;
            if (at >= until) break;
            std::this_thread::sleep_until(at);
            const int code = index % 4;
            const auto before = service_.lastSentOnDemand();
            service_.sendText(deltaMessage(code));
            // Timed when the service has handed the frame to the socket.
            test::eventually([&] { return service_.lastSentOnDemand() != before; }, 1s);
            if (const auto written = service_.lastSentOnDemand(); written != before) sent.push_back({*written, code});
        }
        std::this_thread::sleep_until(until);
        const auto ended = Clock::now();
        const auto sessionAfter = sampleProcess(session->pid());
        const auto parecAfter = sampleProcess(reference.pid());
        const auto parecSamples = reference.samplesRead() - parecSamplesBefore;
        figures.soundServerCpuSeconds = cpuSecondsOf(soundServer) - soundServerBefore;
        during.reset();
        figures.wallSeconds = std::chrono::duration<double>(ended - since).count();
        figures.headlessPeakKiB = sessionAfter.peakResidentKiB;
        // The last clicks need time to arrive.
        std::this_thread::sleep_for(2s);

        const auto received = receivedClicks(service_, since, ended + 2s);
        figures.session = between(sessionBefore, sessionAfter, figures.wallSeconds, receivedClicks(service_, since, ended).audioSeconds);
        figures.parec = between(parecBefore, parecAfter, figures.wallSeconds, static_cast<double>(parecSamples) / rate);
        const auto written = writtenBetween(app.clicks(), since, ended);
        figures.clicksWritten = written.size();
        const auto toAppend = delaysOfEachSent(written, received.clicks, matchLimit);
        const auto toParec = delaysOfEachSent(written, reference.clicks(), matchLimit);
        for (std::size_t index = 0; index < written.size(); ++index) {
            if (toAppend[index]) figures.clickToAppend.push_back(*toAppend[index]);
            if (toParec[index]) figures.clickToParec.push_back(*toParec[index]);
            if (toAppend[index] && toParec[index]) figures.appendMinusParec.push_back(*toAppend[index] - *toParec[index]);
        }
        figures.deltasSent = sent.size();
        figures.deltaToSink = matchedDelays(sent, recorder.clicks(), matchLimit);
        stop(*session);
        figures.headlessPeakKiB = std::max(figures.headlessPeakKiB, session->peakResidentKiBAtEnd());
    }

    // The window on Qt's offscreen platform: translating when it can be started that way, idle otherwise.
    void measureWindow(Figures& figures) {
        auto help = start({"--help"});
        help->wait(30s);
        const bool canStart = help->transcript().find("--start") != std::string::npos;
        figures.windowSeconds = std::min(seconds_, 20.0);
        figures.windowMode = canStart ? "window translating" : "window idle (no --start)";
        const auto sessionsBefore = service_.openedSessions();
        // Something to capture for a window that translates.
        PipeApp app("Clicker", 300, true);
        auto window = canStart ? start({"--start"}, {"QT_QPA_PLATFORM=offscreen"}) : start({}, {"QT_QPA_PLATFORM=offscreen"});
        if (canStart && !test::eventually([&] { return service_.openedSessions() > sessionsBefore; }, 30s)) {
            fail("the window did not start a session", *window);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(figures.windowSeconds));
        if (window->wait(0ms)) fail("the window ended early", *window);
        figures.windowPeakKiB = window->peakResidentKiB();
        window->signal(SIGTERM);
        window->wait(20s);
    }

    double seconds_;
    std::string during_;
    test::TemporaryDirectory temporary_;
    FakeService service_;
    std::vector<std::string> environment_;
};

// One table per server: a figure, Orvanelle's value, parec's, their ratio, the goal.
class Table {
public:
    void heading(const std::string& text) { out_ << text << "\n"; }
    void row(const std::string& name, const std::string& ours, const std::string& parec = {}, const std::string& ratio = {},
             const std::string& goal = {}) {
        out_ << std::left << std::setw(44) << name << std::right << std::setw(15) << ours << std::setw(15) << parec
             << std::setw(8) << ratio << "  " << goal << "\n";
    }
    [[nodiscard]] std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

std::string ratio(double ours, double theirs) { return theirs > 0 ? fixed(ours / theirs, 1) + "x" : "-"; }

std::string spread(const std::vector<double>& values) {
    if (values.empty()) return "-";
    return fixed(percentile(values, 0.5), 1) + " / " + fixed(percentile(values, 0.95), 1);
}

std::string mebibytes(std::size_t kibibytes) { return fixed(static_cast<double>(kibibytes) / 1024, 1); }

std::string threads(const ProcessFigures& figures) {
    if (figures.threadsAtStart == figures.threadsAtEnd) return std::to_string(figures.threadsAtEnd);
    return std::to_string(figures.threadsAtStart) + " -> " + std::to_string(figures.threadsAtEnd);
}

std::string table(const Figures& figures, double seconds) {
    const char* variable = std::getenv("ORVANELLE_SOUND_SERVER");
    const std::string server = variable ? variable : "?";
    const auto& ours = figures.session;
    const auto& parec = figures.parec;
    const auto count = [](std::size_t n, std::size_t of) { return std::to_string(n) + " of " + std::to_string(of) + " clicks"; };
    Table out;
    out.heading("server: " + server + ", " + fixed(seconds, 0) + " s session after 3 s of warm-up, load average " +
                figures.loadAverage + " before; parec --monitor-stream=" +
                std::to_string(figures.sinkInput) + " --latency-msec=20, 24 kHz mono s16le");
    out.row("", "Orvanelle", "parec", "ratio", "goal");
    out.row("CPU s per s of audio", fixed(ours.cpuPerAudioSecond(), 4), fixed(parec.cpuPerAudioSecond(), 4),
            ratio(ours.cpuPerAudioSecond(), parec.cpuPerAudioSecond()), "<= 0.015, <= 1.5x");
    out.row("  CPU s / audio s in the window", fixed(ours.cpuSeconds, 2) + " / " + fixed(ours.audioSeconds, 1),
            fixed(parec.cpuSeconds, 2) + " / " + fixed(parec.audioSeconds, 1));
    out.row("context switches per s, all threads", fixed(ours.contextSwitchesPerSecond, 0),
            fixed(parec.contextSwitchesPerSecond, 0), ratio(ours.contextSwitchesPerSecond, parec.contextSwitchesPerSecond),
            "<= 150");
    out.row("threads", threads(ours), threads(parec));
    out.row("sound server CPU s per s (both recordings)", fixed(figures.soundServerCpuSeconds / figures.wallSeconds, 4), "", "",
            std::to_string(figures.soundServerProcesses) + " process(es)");
    out.row("peak RSS headless session (MiB)", mebibytes(figures.headlessPeakKiB), mebibytes(parec.peakResidentKiB), "",
            "<= 20");
    out.row("peak RSS " + figures.windowMode + ", " + fixed(figures.windowSeconds, 0) + " s (MiB)",
            mebibytes(figures.windowPeakKiB), "", "", "<= 50");
    out.row("median / p95 (ms)", "", "", "", "");
    out.row("spawn -> Listening", spread(figures.spawnToListening), "", "",
            server == "pipewire" ? "<= 90 median" : "<= 60 median");
    out.row("Connecting -> Listening", spread(figures.connectingToListening));
    out.row("click written -> append / parec read", spread(figures.clickToAppend), spread(figures.clickToParec), "",
            count(figures.clickToAppend.size(), figures.clicksWritten) + ", " +
                count(figures.clickToParec.size(), figures.clicksWritten));
    out.row("  append minus parec read, same click", spread(figures.appendMinusParec), "", "",
            "<= 15 median; " + count(figures.appendMinusParec.size(), figures.clicksWritten));
    out.row("delta sent -> its click on the sink", spread(figures.deltaToSink), "", "",
            std::to_string(figures.deltaToSink.size()) + " of " + std::to_string(figures.deltasSent) + " deltas");
    return out.text();
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60.0;
    std::string during;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--during" && index + 1 < argc) {
            during = argv[++index];
        } else {
            seconds = std::atof(argument.c_str());
        }
    }
    if (seconds <= 0) {
        std::cerr << "usage: end_to_end_measure [SECONDS] [--during COMMAND]\n";
        return 64;
    }
    try {
        Measurement measurement(seconds, during);
        std::cout << table(measurement.run(), seconds);
    } catch (const std::exception& error) {
        std::cerr << "end_to_end_measure: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
