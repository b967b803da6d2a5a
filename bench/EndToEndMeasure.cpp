// Measures the real binary end to end against the fake provider service on loopback TLS, on the
// sound server and keyring of the test beds it runs in (measure-end-to-end.sh): time from start to
// Listening, one headless session of SECONDS in which a fake application clicks every 500 ms on a
// quiet tone and the service sends a click in translated audio every 500 ms, the CPU and peak
// memory of that session, and the peak memory of the window. Not part of ./test.
//
//   end_to_end_measure [SECONDS]      (default 60, after 3 s of warm-up)
#include "Measurements.h"
#include "PipeApp.h"
#include "platform/Base64.h"
#include "support/RunningProgram.h"
#include "support/SoundBed.h"
#include "support/fake_service/FakeService.h"

#include <boost/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <numbers>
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

// Records a sink's monitor with parec at 24 kHz mono with a 10 ms fragment, and finds the clicks in
// it as the reads return.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const std::string& source) : detector_(clickThreshold, deltaClickUnit, rate) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        const std::string device = "--device=" + source;
        std::vector<std::string> arguments{"parec",           "--raw",  "--format=s16le", "--rate=24000", "--channels=1",
                                           "--latency-msec=10", device, "--client-name=MonitorRecorder"};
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
    ~MonitorRecorder() {
        ::kill(pid_, SIGTERM);
        reader_.join();
        waitpid(pid_, nullptr, 0);
    }
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    [[nodiscard]] std::vector<WrittenClick> clicks() const {
        std::lock_guard guard(lock_);
        return detector_.clicks();
    }

private:
    void read(int descriptor) {
        // 10 ms per read: a click is timed within a read of its arrival.
        std::vector<std::int16_t> block(rate / 100);
        for (ssize_t count; (count = ::read(descriptor, block.data(), block.size() * 2)) > 0;) {
            const auto now = Clock::now();
            std::lock_guard guard(lock_);
            detector_.add(std::span(block.data(), static_cast<std::size_t>(count) / 2), now);
        }
        close(descriptor);
    }

    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    ClickDetector detector_;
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

struct Figures {
    std::vector<double> spawnToListening;
    std::vector<double> connectingToListening;
    std::vector<double> clickToAppend;
    std::size_t clicksWritten = 0;
    std::vector<double> deltaToSink;
    std::size_t deltasSent = 0;
    double cpuSeconds = 0;
    double audioSeconds = 0;
    double wallSeconds = 0;
    std::size_t headlessPeakKiB = 0;
    std::size_t windowPeakKiB = 0;
    std::string windowMode;
};

class Measurement {
public:
    explicit Measurement(double seconds) : seconds_(seconds) {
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
        }
    }

    void measureSession(Figures& figures) {
        // The application plays on the default sink ("speakers"), which the session captures; the
        // translation plays on "headphones", recorded from its monitor.
        PipeApp app("Clicker", 300, true, true);
        MonitorRecorder recorder("headphones.monitor");
        auto session = start({"--headless", "--json", "--source", "system", "--output", "headphones"});
        if (!waitForStatus(*session, "Listening")) fail("no Listening status", *session);
        std::this_thread::sleep_for(3s);

        const auto since = Clock::now();
        const double cpuBefore = session->cpuSeconds();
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
        figures.cpuSeconds = session->cpuSeconds() - cpuBefore;
        figures.wallSeconds = std::chrono::duration<double>(ended - since).count();
        figures.headlessPeakKiB = session->peakResidentKiB();
        // The last clicks need time to arrive.
        std::this_thread::sleep_for(2s);

        const auto received = receivedClicks(service_, since, ended + 2s);
        figures.audioSeconds = receivedClicks(service_, since, ended).audioSeconds;
        const auto written = writtenBetween(app.clicks(), since, ended);
        figures.clicksWritten = written.size();
        figures.clickToAppend = matchedDelays(written, received.clicks, matchLimit);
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
        figures.windowMode = canStart ? "window translating (--start), 20 s" : "window idle (no --start yet), 15 s";
        const auto sessionsBefore = service_.openedSessions();
        // Something to capture for a window that translates.
        PipeApp app("Clicker", 300, true);
        auto window = canStart ? start({"--start"}, {"QT_QPA_PLATFORM=offscreen"}) : start({}, {"QT_QPA_PLATFORM=offscreen"});
        if (canStart && !test::eventually([&] { return service_.openedSessions() > sessionsBefore; }, 30s)) {
            fail("the window did not start a session", *window);
        }
        std::this_thread::sleep_for(canStart ? 20s : 15s);
        if (window->wait(0ms)) fail("the window ended early", *window);
        figures.windowPeakKiB = window->peakResidentKiB();
        window->signal(SIGTERM);
        window->wait(20s);
    }

    double seconds_;
    test::TemporaryDirectory temporary_;
    FakeService service_;
    std::vector<std::string> environment_;
};

std::string row(const std::string& name, const std::vector<double>& values, const std::string& note = {}) {
    std::ostringstream line;
    line << std::left << std::setw(46) << name << std::right << std::fixed << std::setprecision(1) << std::setw(9)
         << percentile(values, 0.5) << std::setw(9) << percentile(values, 0.95) << std::setw(6) << values.size();
    if (!note.empty()) line << "  " << note;
    return line.str();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    try {
        Measurement measurement(seconds);
        const auto figures = measurement.run();
        const char* server = std::getenv("ORVANELLE_SOUND_SERVER");
        std::cout << "server: " << (server ? server : "?") << "\n"
                  << std::left << std::setw(46) << "" << std::right << std::setw(9) << "median" << std::setw(9) << "p95"
                  << std::setw(6) << "n" << "\n"
                  << row("spawn -> Listening (ms)", figures.spawnToListening) << "\n"
                  << row("Connecting -> Listening (ms)", figures.connectingToListening) << "\n"
                  << row("app click written -> append received (ms)", figures.clickToAppend,
                         "of " + std::to_string(figures.clicksWritten) + " clicks")
                  << "\n"
                  << row("delta sent -> click 20 ms in it on sink (ms)", figures.deltaToSink,
                         "of " + std::to_string(figures.deltasSent) + " deltas")
                  << "\n"
                  << std::fixed << std::setprecision(4) << "CPU s per s of audio: "
                  << (figures.audioSeconds > 0 ? figures.cpuSeconds / figures.audioSeconds : 0) << std::setprecision(2)
                  << "  (" << figures.cpuSeconds << " s CPU, " << figures.audioSeconds << " s audio appended, "
                  << figures.wallSeconds << " s wall)\n"
                  << std::setprecision(1) << "peak RSS headless session: " << static_cast<double>(figures.headlessPeakKiB) / 1024
                  << " MiB\n"
                  << "peak RSS " << figures.windowMode << ": " << static_cast<double>(figures.windowPeakKiB) / 1024 << " MiB\n";
    } catch (const std::exception& error) {
        std::cerr << "end_to_end_measure: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
