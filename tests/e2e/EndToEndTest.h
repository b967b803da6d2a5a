#pragma once

#include "support/RunningProgram.h"
#include "support/SpeechAudio.h"
#include "support/SoundBed.h"
#include "support/fake_service/FakeService.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::test {

// The JSON lines of a headless run with --json.
std::vector<boost::json::object> jsonEvents(const std::vector<std::string>& lines);
bool isEvent(const std::string& line, const std::string& event, const std::string& key = {}, const std::string& value = {});

// The audio append messages the service received and the PCM16 they carried.
struct ReceivedAudio {
    std::size_t appends = 0;
    std::vector<std::int16_t> samples;
};
ReceivedAudio receivedAudio(const FakeService& service, std::size_t fromFrame = 0);
std::size_t countTextFrames(const FakeService& service, const std::string& type);

// The real binary against the fake provider service on loopback TLS, the sound server of the test
// bed it runs in (PULSE_SERVER) and the keyring of the keyring bed, with its own settings folder.
// Each test starts with an API key saved and ends with the credential cleared.
class EndToEndTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // `orvanelle --headless --json` plus `arguments`.
    std::unique_ptr<RunningProgram> startHeadless(const std::vector<std::string>& arguments,
                                                  const std::vector<std::string>& extraEnvironment = {});
    std::unique_ptr<RunningProgram> run(const std::vector<std::string>& arguments, const std::string& input = {},
                                        const std::vector<std::string>& extraEnvironment = {});
    // Waits for a JSON status line with this raw status ("Listening", "Error"...).
    static bool waitForStatus(RunningProgram& program, const std::string& status,
                              std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The message of the first JSON error line, or nothing.
    static std::optional<std::string> errorMessage(const RunningProgram& program);
    // The program's output without its debug log and counter lines, for failure messages.
    static std::string brief(const RunningProgram& program);
    // Waits until the service has received `count` more appends than it had at `since`.
    bool waitForAppends(std::size_t since, std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Ctrl-C, then the end: expects "session.close" sent, a clean exit and the "Ready" status.
    void stopWithCtrlC(RunningProgram& program);
    // Runs a short session against the healthy service and stops it: nothing the fault before left
    // behind gets in its way.
    void expectANewSessionWorks(const std::vector<std::string>& arguments = {});
    // Modules and streams of the sound server; none of ours may outlive a run.
    static std::string soundServerModules();
    void expectNothingLeftBy(const RunningProgram& program, const std::string& modulesBefore);

    void saveApiKey();

    TemporaryDirectory temporary;
    std::filesystem::path directory = temporary.path();
    std::unique_ptr<FakeService> service;
    std::vector<std::string> environment;
    static constexpr const char* apiKey = "sk-test-end-to-end-0123456789abcdef";
};

}  // namespace orvanelle::test
