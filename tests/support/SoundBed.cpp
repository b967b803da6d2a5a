/*
 * Builds a sound environment for tests out of command-line programs: it runs paplay, parec and
 * pulseaudio as child processes, asks pactl what plays where, and makes and measures sine tones.
 * FakeApp, SourceRecorder and PrivateSoundServer each hold a ChildProcess, so dropping one also
 * ends its program. The programs share the PULSE_SERVER environment variable, which
 * PrivateSoundServer sets in its constructor, so that object must exist before any player,
 * recorder or pactl call meant for it. A tone travels from writeToneWav through a FakeApp to a
 * sink, and back through a SourceRecorder as samples for toneAmplitude.
 */
#include "support/SoundBed.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvanelle::test {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::optional<std::filesystem::path>& standardOutput) {
    // The pointers refer to the strings in `arguments` and are needed only during the spawn call.
    // The closing null marks the end of the list.
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardOutput) {
        // This opens the file as descriptor 1 in the child only; the test's own standard output is
        // untouched. O_TRUNC discards what an earlier run left in the file.
        posix_spawn_file_actions_addopen(&actions, 1, standardOutput->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // The call returns its error number instead of setting errno, and looks the program up in
    // PATH. Passing `environ` hands over the environment as it is now, including a PULSE_SERVER
    // set by PrivateSoundServer.
    const int error = posix_spawnp(&pid_, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("could not start " + arguments.front());
}

ChildProcess::~ChildProcess() {
    // Once wait() has collected the child, the system may give its pid to another process, so it
    // must not be signalled any more.
    if (reaped_) return;
    ::kill(pid_, SIGTERM);
    // Forty polls 25 ms apart give the program about a second to end after TERM. WNOHANG makes
    // waitpid return 0 while it still runs; getting the pid back means it has ended and been
    // collected.
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid_, SIGKILL);
    // KILL cannot be caught, so this blocking wait is short; it keeps the child from staying
    // behind as a zombie.
    waitpid(pid_, nullptr, 0);
}

void ChildProcess::signal(int number) { ::kill(pid_, number); }

int ChildProcess::wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Tells the destructor that there is nothing left to signal or collect.
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened looks like a command that printed nothing, so the pactl parsers
    // below then find no entries.
    if (pipe == nullptr) return output;
    char buffer[4096];
    while (const std::size_t read = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, read);
    pclose(pipe);
    return output;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is looked at only after `done` has failed, so `done` runs at least once,
        // even with a limit of zero, and once more after the last sleep.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::filesystem::path writeToneWav(const std::filesystem::path& directory, double frequency, double seconds,
                                   double amplitude, int rate) {
    // The name keeps whole hertz only: 440 and 440.5 both give tone-440.wav, and the later call
    // overwrites the earlier file in the same directory.
    const auto path = directory / ("tone-" + std::to_string(static_cast<int>(frequency)) + ".wav");
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t value) { out.write(reinterpret_cast<const char*>(&value), 4); };
    auto u16 = [&](std::uint16_t value) { out.write(reinterpret_cast<const char*>(&value), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the format chunk
    // and 8 for the data header make 36, plus 2 bytes per frame. One second at 48 kHz gives 96000
    // + 36 = 96036.
    u32(36 + frames * 2);
    out.write("WAVEfmt ", 8);
    // The format chunk in order: its length of 16, PCM, one channel, frames per second, bytes per
    // second, bytes per frame and bits per sample. Changing the channel count or sample width
    // means changing the later fields and both sizes as well.
    u32(16);
    u16(1);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        // An amplitude of 0.3 peaks at 9830. Amplitudes above 1 would not fit 16 bits. The cast to
        // unsigned keeps the bit pattern of negative samples.
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767))));
    }
    return path;
}

double toneAmplitude(const std::vector<std::int16_t>& samples, double frequency, int rate) {
    if (samples.empty()) return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    // The Goertzel recursion needs only its last two values, so one pass measures a single
    // frequency without a full Fourier transform.
    for (const std::int16_t sample : samples) {
        const double current = sample / 32768.0 + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // A sine of amplitude A over N samples has a magnitude of about A * N / 2, hence the factor 2
    // / N: 24000 samples at 0.3 give about 3600, and 2 * 3600 / 24000 = 0.3. The result is
    // averaged over the whole recording, so a tone that fills half of it reads about 0.15.
    // Rounding can leave a tiny negative power, which max() keeps out of the root.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

std::vector<std::int16_t> pcm16Samples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The low byte comes first: 0x00 0x80 becomes 0x8000, which is -32768. An odd last byte is
        // dropped by the halved size above.
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

namespace {

std::vector<std::string> paplayArguments(const std::filesystem::path& toneFile, const std::string& name,
                                         const std::string& appID, const std::optional<std::string>& sink) {
    std::vector<std::string> arguments{"paplay",
                                       "--latency-msec=100",
                                       "--client-name=" + name,
                                       "--property=application.name=" + name,
                                       "--property=application.id=" + appID};
    if (sink) arguments.push_back("--device=" + *sink);
    arguments.push_back(toneFile.string());
    return arguments;
}

}  // namespace

FakeApp::FakeApp(const std::filesystem::path& toneFile, const std::string& name, const std::string& appID,
                 const std::optional<std::string>& sink)
    : process_(paplayArguments(toneFile, name, appID, sink)) {}

std::vector<std::uint32_t> FakeApp::sinkInputs() const {
    std::vector<std::uint32_t> inputs;
    for (const auto& [input, sink] : sinksOfInputsOf(pid())) inputs.push_back(input);
    return inputs;
}

// Works in two steps, because the detailed listing names a sink only by index: first it maps
// indices to names, then it walks the input blocks. `input` and `sink` carry the values of the
// current block until its process line turns up, which relies on that line coming after the other
// two.
std::vector<std::pair<std::uint32_t, std::string>> sinksOfInputsOf(pid_t pid) {
    // "pactl list sink-inputs" blocks: "Sink Input #N", "Sink: M", ... "application.process.id = "P"".
    std::map<std::uint32_t, std::string> sinkByIndex;
    {
        std::istringstream sinks(shellOutput("pactl list short sinks"));
        std::string line;
        while (std::getline(sinks, line)) {
            std::istringstream fields(line);
            std::uint32_t index = 0;
            std::string name;
            if (fields >> index >> name) sinkByIndex[index] = name;
        }
    }
    std::vector<std::pair<std::uint32_t, std::string>> result;
    std::istringstream blocks(shellOutput("pactl list sink-inputs"));
    std::string line;
    std::uint32_t input = 0;
    std::uint32_t sink = 0;
    while (std::getline(blocks, line)) {
        if (line.rfind("Sink Input #", 0) == 0) input = static_cast<std::uint32_t>(std::stoul(line.substr(12)));
        if (const auto at = line.find("Sink: "); at != std::string::npos && line.find("Sink Input") == std::string::npos) {
            sink = static_cast<std::uint32_t>(std::stoul(line.substr(at + 6)));
        }
        // The quotes around the number keep pid 12 from matching 123.
        if (line.find("application.process.id = \"" + std::to_string(pid) + "\"") != std::string::npos) {
            // The two listings are separate pactl calls, so a sink made in between has no name
            // here and shows as "?".
            result.emplace_back(input, sinkByIndex.contains(sink) ? sinkByIndex[sink] : "?");
        }
    }
    return result;
}

std::vector<std::string> sinkNames() {
    std::vector<std::string> names;
    std::istringstream sinks(shellOutput("pactl list short sinks"));
    std::string line;
    while (std::getline(sinks, line)) {
        std::istringstream fields(line);
        std::string index;
        std::string name;
        if (fields >> index >> name) names.push_back(name);
    }
    return names;
}

// The file is named after the source, so a second recorder for the same source and directory
// starts the file afresh.
SourceRecorder::SourceRecorder(const std::filesystem::path& directory, const std::string& source)
    : file_(directory / (source + ".raw")) {
    process_.emplace(std::vector<std::string>{"parec", "--raw", "--format=s16le", "--rate=24000", "--channels=1",
                                              "--latency-msec=100", "--device=" + source},
                     file_);
}

std::vector<std::int16_t> SourceRecorder::finish() {
    // Dropping the process returns only after parec has ended, so the file no longer grows while
    // it is read.
    process_.reset();
    std::ifstream in(file_, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return pcm16Samples(bytes);
}

PrivateSoundServer::PrivateSoundServer(const std::filesystem::path& directory) : socket_(directory / "native") {
    // The value is copied because the pointer from getenv may not survive the setenv that follows.
    if (const char* previous = std::getenv("PULSE_SERVER")) savedServer_ = previous;
    setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
}

PrivateSoundServer::~PrivateSoundServer() {
    daemon_.reset();
    // An empty `savedServer_` means the variable was not set, which differs from being set to an
    // empty string, so it is removed again.
    if (savedServer_) {
        setenv("PULSE_SERVER", savedServer_->c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

bool PrivateSoundServer::start() {
    // On a second start, emplace first destroys the old ChildProcess, so the earlier daemon has
    // ended before the new one opens the same socket.
    daemon_.emplace(std::vector<std::string>{
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
        "--log-level=error", "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
        "--load=module-null-sink sink_name=speakers rate=48000 format=float32le channels=2"});
    // pactl finds the socket through PULSE_SERVER, so its answer shows that the daemon accepts
    // clients and not merely that it was spawned. After a false result the daemon is still held,
    // until kill() or the destructor.
    return eventually([] { return shellOutput("pactl info 2>/dev/null").find("Server") != std::string::npos; },
                      std::chrono::seconds(10));
}

void PrivateSoundServer::kill() {
    if (!daemon_) return;
    daemon_->signal(SIGKILL);
    // Waiting marks the child as collected, so the reset below sends no further signal.
    // PULSE_SERVER and the socket path stay as they are, so start() can bring a daemon back at the
    // same address.
    daemon_->wait();
    daemon_.reset();
}

}  // namespace orvanelle::test
