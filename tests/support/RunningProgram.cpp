/*
 * Starts a child process with its three standard streams on pipes and gathers what it prints. Two
 * reader threads run collect, which appends to the shared transcript and lines under mutex_ and
 * wakes the waiting methods through changed_. wait polls for the end, stores status and usage,
 * then joins the readers, so the output is complete when it returns a status. An empty exitStatus_
 * means the child has not been reaped and its pid still belongs to it. That field is not guarded
 * by the mutex, so signal, wait and hasEnded belong on one thread.
 */
#include "support/RunningProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvanelle::test {

namespace {

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& additions) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // Keyed by name but holding the whole "NAME=value" text, so a later addition replaces an
        // inherited entry instead of sitting beside it.
        variables[text.substr(0, text.find('='))] = text;
    }
    for (const auto& text : additions) {
        if (text.find('=') == std::string::npos) {
            variables.erase(text);
        } else {
            variables[text.substr(0, text.find('='))] = text;
        }
    }
    std::vector<std::string> merged;
    for (auto& [name, text] : variables) merged.push_back(std::move(text));
    return merged;
}

// A value of /proc/PID/status, such as "VmRSS", in KiB.
std::size_t statusValueKiB(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon keeps a longer name with the same beginning from matching. stoul skips the
        // blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120.
        if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1));
    }
    // Also the answer when the process is gone and the file cannot be opened.
    return 0;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                               const std::string& input) {
    int toChild[2];
    int fromOutput[2];
    int fromErrors[2];
    // O_CLOEXEC keeps the spare pipe ends out of the child; holding the write end of its own
    // input, it would never see that input end. The copies made by dup2 do not carry the flag.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromOutput, O_CLOEXEC) != 0 || pipe2(fromErrors, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromOutput[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromErrors[1], STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which must not be empty: its first entry names the
    // program.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    auto variables = mergedEnvironment(environment);
    std::vector<char*> envp;
    // These point into `variables`, which has to live until the spawn call returns.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Returns the error number instead of setting errno.
    const int error = posix_spawnp(&pid_, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up the child's ends, or the readers would never reach end of file.
    close(toChild[0]);
    close(fromOutput[1]);
    close(fromErrors[1]);
    if (error != 0) {
        close(toChild[1]);
        close(fromOutput[0]);
        close(fromErrors[0]);
        throw std::runtime_error("could not start " + arguments.front() + ": " + std::strerror(error));
    }
    if (!input.empty()) (void)!write(toChild[1], input.data(), input.size());
    // Tells the child that its input has ended, even when there was none.
    close(toChild[1]);
    readers_.emplace_back([this, descriptor = fromOutput[0]] { collect(descriptor, true); });
    readers_.emplace_back([this, descriptor = fromErrors[0]] { collect(descriptor, false); });
}

RunningProgram::~RunningProgram() {
    // A reaped pid may already belong to another process, so only an unreaped child is killed.
    if (!exitStatus_) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
    for (auto& reader : readers_) {
        // Needed when wait gave up early, since destroying a joinable thread ends the whole test
        // process.
        if (reader.joinable()) reader.join();
    }
}

void RunningProgram::collect(int descriptor, bool isOutput) {
    // Carries an unfinished line from one read to the next: "ab" then "c\nd" gives the line "abc"
    // and leaves "d".
    std::string pending;
    char buffer[4096];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;) {
        // Locked only after read returns, so a silent child does not block the other methods.
        std::lock_guard lock(mutex_);
        transcript_.append(buffer, static_cast<std::size_t>(count));
        if (isOutput) {
            pending.append(buffer, static_cast<std::size_t>(count));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                outputLines_.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        changed_.notify_all();
    }
    close(descriptor);
    std::lock_guard lock(mutex_);
    // Output that ends without a newline still yields its last line.
    if (isOutput && !pending.empty()) outputLines_.push_back(pending);
    changed_.notify_all();
}

void RunningProgram::signal(int number) const {
    if (!exitStatus_) ::kill(pid_, number);
}

bool RunningProgram::waitForOutputLine(const std::function<bool(const std::string&)>& matches,
                                       std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Kept across wakeups, so each line is tested once. `matches` runs with mutex_ held and must
    // not call outputLines or transcript.
    std::size_t checked = 0;
    return changed_.wait_for(lock, limit, [&] {
        for (; checked < outputLines_.size(); ++checked) {
            if (matches(outputLines_[checked])) return true;
        }
        return false;
    });
}

bool RunningProgram::waitForTranscript(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Both streams share the transcript, so a chunk of one can land in the middle of text from the
    // other.
    return changed_.wait_for(lock, limit, [&] { return transcript_.find(text) != std::string::npos; });
}

std::vector<std::string> RunningProgram::outputLines() const {
    std::lock_guard lock(mutex_);
    return outputLines_;
}

std::string RunningProgram::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::optional<int> RunningProgram::wait(std::chrono::milliseconds limit) {
    if (exitStatus_) return exitStatus_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t reaped = wait4(pid_, &status, WNOHANG, &usage);
        if (reaped == pid_) {
            // An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 137.
            exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            cpuSecondsAtEnd_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            peakResidentKiBAtEnd_ = static_cast<std::size_t>(usage.ru_maxrss);
            break;
        }
        // Checked after the poll, so a limit of zero still notices a child that has ended.
        if (reaped < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The pipes close once every holder of them has ended; a grandchild may hold them longer.
    for (auto& reader : readers_) {
        if (reader.joinable()) reader.join();
    }
    return exitStatus_;
}

std::size_t RunningProgram::residentKiB() const { return statusValueKiB(pid_, "VmRSS"); }
std::size_t RunningProgram::peakResidentKiB() const { return statusValueKiB(pid_, "VmHWM"); }

double RunningProgram::cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) values.push_back(field);
    if (values.size() < 13) return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // The values start at the third field of the stat line, so 11 and 12 are fields 14 and 15,
    // user and system time in ticks. At 100 ticks a second, 250 and 50 make 3 seconds.
    return (std::stod(values[11]) + std::stod(values[12])) / ticks;
}

}  // namespace orvanelle::test
