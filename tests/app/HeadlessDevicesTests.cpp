// `orvanelle devices` in-process: the lists hold what the sound server offers, the fixed choices
// and the saved ones, and come without a word to the secret store.
#include "app/CountingBus.h"
#include "app/InProcessHeadless.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using test::CountingBus;
using test::runHeadless;

// Points libpulse at a socket nobody listens on, so the lists are the same on every machine.
class NoSoundServer {
public:
    explicit NoSoundServer(const fs::path& socketPath) {
        if (const char* current = std::getenv("PULSE_SERVER")) previous_ = current;
        setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
    }
    ~NoSoundServer() {
        if (previous_) {
            setenv("PULSE_SERVER", previous_->c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
    }
    NoSoundServer(const NoSoundServer&) = delete;
    NoSoundServer& operator=(const NoSoundServer&) = delete;

private:
    std::optional<std::string> previous_;
};

TEST(HeadlessDevices, ListsTheChoicesWithTheSavedOnesAndNeverAsksTheSecretStore) {
    struct Case {
        const char* name;
        std::vector<std::string> saved;  // options of `settings` run first
        std::string expected;
    };
    const std::vector<Case> cases{
        {"nothing saved", {}, "Capture sources:\n  System audio\n  Microphone\nOutput devices:\n  System default\n"},
        // Gone now, still chosen: listed where the settings sheet lists them, by their identifiers.
        {"an app and a device that are not there",
         {"--source", "app:org.example.Player", "--output", "alsa_output.usb-Example_Headset"},
         "Capture sources:\n  System audio\n  org.example.Player  (app:org.example.Player)\n  Microphone\n"
         "Output devices:\n  System default\n  alsa_output.usb-Example_Headset  (alsa_output.usb-Example_Headset)\n"},
        {"the microphone", {"--source", "microphone"},
         "Capture sources:\n  System audio\n  Microphone\nOutput devices:\n  System default\n"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const test::TemporaryDirectory temporary;
        const std::map<std::string, std::string> variables{{"XDG_CONFIG_HOME", (temporary.path() / "config").string()},
                                                           {"LANG", "C"}};
        const NoSoundServer noSound(temporary.path() / "no-pulse");
        if (!example.saved.empty()) {
            std::vector<std::string> arguments{"settings"};
            arguments.insert(arguments.end(), example.saved.begin(), example.saved.end());
            ASSERT_EQ(runHeadless(arguments, variables).exitStatus, 0);
        }
        const CountingBus bus(temporary.path() / "bus");
        const auto listed = runHeadless({"devices"}, variables);
        EXPECT_EQ(listed.exitStatus, 0) << listed.errors;
        EXPECT_EQ(listed.output, example.expected);
        EXPECT_EQ(listed.errors, "");
        EXPECT_EQ(bus.connections(), 0);
    }
}

// The same lists in the user's language.
TEST(HeadlessDevices, NamesTheFixedChoicesInTheUsersLanguage) {
    const test::TemporaryDirectory temporary;
    const NoSoundServer noSound(temporary.path() / "no-pulse");
    const auto table = test::readTable("de");
    const auto listed = runHeadless({"devices"}, {{"XDG_CONFIG_HOME", (temporary.path() / "config").string()}, {"LANG", "de_DE.UTF-8"}});
    ASSERT_EQ(listed.exitStatus, 0) << listed.errors;
    EXPECT_EQ(listed.output, table.at("headless.captureSources") + "\n  " + table.at("capture.systemAudio") + "\n  " +
                                 table.at("capture.microphone") + "\n" + table.at("headless.outputDevices") + "\n  " +
                                 table.at("audioOutput.systemDefault") + "\n");
}

}  // namespace
}  // namespace orvanelle
