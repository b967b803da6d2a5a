// `orvanelle --start` on Qt's offscreen platform against the Secret Service of the test bed: with a
// saved key the session starts by itself (the fake service sees the socket open); without one the
// window only shows the setup. Either way SIGTERM ends the process cleanly.
#include "support/RunningProgram.h"
#include "support/TemporaryDirectory.h"
#include "support/fake_service/FakeService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunningProgram;

std::vector<std::string> orvanelle(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ORVANELLE_BINARY);
    return arguments;
}

class StartOptionTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(directory / "config");
        service.acceptUpgrades();
        const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
        environment = {"ORVANELLE_API_HOST=localhost:" + std::to_string(service.port()),
                       "ORVANELLE_CA_FILE=" + service.caFile(),
                       "XDG_CONFIG_HOME=" + (directory / "config").string(),
                       "QT_QPA_PLATFORM=offscreen",
                       // No sound server in this bed: the session gets as far as the socket.
                       "PULSE_SERVER=" + (directory / "no-sound-server").string(),
                       // libxkbcommon and fontconfig trip the strict string checks, as in the window tests.
                       "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") + ":strict_string_checks=0",
                       "LANGUAGE=en",
                       "LC_ALL=C"};
        credential({"clear"});
    }
    void TearDown() override {
        credential({"clear"});
    }

    void credential(const std::vector<std::string>& action, const std::string& input = {}) const {
        std::vector<std::string> arguments{"credential"};
        arguments.insert(arguments.end(), action.begin(), action.end());
        RunningProgram run(orvanelle(arguments), environment, input);
        const auto status = run.wait(60s);
        ASSERT_EQ(status, 0) << run.transcript();
    }

    // SIGTERM closes the window; the process ends on its own with status 0.
    static void expectCleanQuitOnTerminate(RunningProgram& window) {
        window.signal(SIGTERM);
        EXPECT_EQ(window.wait(30s), 0) << window.transcript();
        EXPECT_NE(window.transcript().find("Window closed"), std::string::npos) << window.transcript();
    }

    test::FakeService service;
    test::TemporaryDirectory temporary;
    fs::path directory = temporary.path();
    std::vector<std::string> environment;
};

TEST_F(StartOptionTest, WithoutACredentialShowsTheSetupAndStartsNothing) {
    RunningProgram window(orvanelle({"--start"}), environment);
    ASSERT_TRUE(window.waitForTranscript("showing the setup instead of starting", 60s)) << window.transcript();
    EXPECT_FALSE(service.waitForConnections(1, 500ms));
    EXPECT_EQ(window.transcript().find("Starting translation at launch"), std::string::npos) << window.transcript();
    expectCleanQuitOnTerminate(window);
}

TEST_F(StartOptionTest, WithASavedKeyStartsAsTheStartButtonDoes) {
    credential({"set-api-key"}, "sk-test-start-0123456789abcdef\n");
    RunningProgram window(orvanelle({"--start"}), environment);
    ASSERT_TRUE(service.waitForUpgradeRequests(1, 60s)) << window.transcript();
    EXPECT_EQ(service.upgradeRequests().front().header("Authorization"), "Bearer sk-test-start-0123456789abcdef");
    window.waitForTranscript("Starting translation at launch", 10s);
    EXPECT_NE(window.transcript().find("Starting translation at launch"), std::string::npos) << window.transcript();
    expectCleanQuitOnTerminate(window);
}

// Anything after --start is not the window's: the terminal face refuses it as it stands.
TEST_F(StartOptionTest, TakesNoOtherArguments) {
    RunningProgram run(orvanelle({"--start", "--target", "fr"}), environment);
    EXPECT_EQ(run.wait(60s), 2) << run.transcript();
    EXPECT_NE(run.transcript().find("orvanelle: unknown option --start"), std::string::npos) << run.transcript();
    EXPECT_EQ(service.acceptedConnections(), 0u);
}

// The window is a program of its own beside the binary: a copy without it says what is missing and
// fails, instead of opening nothing.
TEST_F(StartOptionTest, WithoutTheWindowProgramBesideItSaysSoAndFails) {
    const auto alone = directory / "bin" / "orvanelle";
    fs::create_directories(alone.parent_path());
    fs::copy_file(ORVANELLE_BINARY, alone);
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--start"}}) {
        std::vector<std::string> command{alone.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        RunningProgram run(command, environment);
        EXPECT_EQ(run.wait(60s), 1) << run.transcript();
        EXPECT_NE(run.transcript().find("The window cannot open: " + (alone.parent_path() / "orvanelle-window").string() +
                                        " (No such file or directory)"),
                  std::string::npos)
            << run.transcript();
    }
    EXPECT_EQ(service.acceptedConnections(), 0u);
}

}  // namespace
}  // namespace orvanelle
