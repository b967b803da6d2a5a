#include "ui/WindowBed.h"

#include "support/RunningProgram.h"
#include "support/TemporaryDirectory.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;

// The window on a real X server, drawn by the real scene graph.
TEST(WindowUnderXvfbTest, OpensAtItsSizeAndDraws) {
    test::WindowBed bed;
    auto& window = bed.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test::WindowBed::settle();
    EXPECT_EQ(window.width(), 360);
    EXPECT_EQ(window.height(), 640);
    const QImage image = window.grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(2, image.height() / 2).rgb(), ui::qColor(OrvanelleColor::inkDeep).rgb());
    test::saveScreenshot(window, "20-xvfb-window");
}

// Reads what the child writes until `marker` shows up or `limit` passes.
bool readUntil(int fd, std::string& output, const std::string& marker, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (output.find(marker) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd descriptor{fd, POLLIN, 0};
        if (poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const auto count = read(fd, buffer, sizeof buffer);
        if (count <= 0) return output.find(marker) != std::string::npos;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    return true;
}

// The binary without arguments opens the window; SIGTERM closes it and the process ends cleanly.
TEST(OrvanelleBinaryTest, OpensTheWindowAndQuitsOnTerminate) {
    const auto home = fs::temp_directory_path() / ("orvanelle-window-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "config");
    int fromChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fromChild[1], STDERR_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        close(fromChild[0]);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        // As in this test program: on X11 Qt's own allocations at exit cannot be told apart, and
        // libxkbcommon-x11 trips the strict string checks.
        const char* sanitizerOptions = getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0:strict_string_checks=0";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        // No secret store here: the window shows that it could not read the credential.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        execl(ORVANELLE_BINARY, ORVANELLE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fromChild[1]);
    std::string output;
    const bool shown = readUntil(fromChild[0], output, "Window shown", std::chrono::seconds(60));
    EXPECT_TRUE(shown) << output;
    if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(child, SIGTERM);
    readUntil(fromChild[0], output, "\x04never", std::chrono::seconds(20));
    close(fromChild[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("Window closed"), std::string::npos) << output;
    fs::remove_all(home);
}

// A closed terminal (SIGHUP) or a quit (SIGQUIT) closes the window as SIGTERM does, and the
// process ends cleanly instead of dying by the signal.
TEST(OrvanelleBinaryTest, AHangUpOrAQuitClosesTheWindowCleanly) {
    for (const int number : {SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        const auto home = fs::temp_directory_path() / ("orvanelle-window-signal-" + std::to_string(getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "config");
        int fromChild[2];
        ASSERT_EQ(pipe(fromChild), 0);
        const std::string config = (home / "config").string();
        const char* sanitizerOptions = getenv("ASAN_OPTIONS");
        const std::string options =
            std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0:strict_string_checks=0";
        const pid_t child = fork();
        if (child == 0) {
            dup2(fromChild[1], STDERR_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            close(fromChild[0]);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("ASAN_OPTIONS", options.c_str(), 1);
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            execl(ORVANELLE_BINARY, ORVANELLE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fromChild[1]);
        std::string output;
        EXPECT_TRUE(readUntil(fromChild[0], output, "Window shown", std::chrono::seconds(60))) << output;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(child, number);
        readUntil(fromChild[0], output, "\x04never", std::chrono::seconds(20));
        close(fromChild[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("Window closed"), std::string::npos) << output;
        fs::remove_all(home);
    }
}

// The captions window of the binary on the X server.

using namespace std::chrono_literals;

// Runs an X client to its end within a bound: its standard output, or nothing when it failed.
std::optional<std::string> runClient(const std::vector<std::string>& arguments) {
    test::RunningProgram program(arguments, {});
    if (program.wait(30s) != 0) return std::nullopt;
    std::string output;
    for (const auto& line : program.outputLines()) output += line + "\n";
    return output;
}

// The visible window titled exactly `title`, once it is mapped.
std::optional<std::string> windowTitled(const std::string& title) {
    auto found = runClient({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    if (found) found->erase(found->find_last_not_of('\n') + 1);
    return found;
}

// `xdotool getwindowgeometry`: position and size, as the X server has them.
std::optional<QRect> geometryOf(const std::string& window) {
    const auto output = runClient({"xdotool", "getwindowgeometry", window});
    if (!output) return std::nullopt;
    const auto position = output->find("Position: ");
    const auto size = output->find("Geometry: ");
    int x = 0, y = 0, width = 0, height = 0;
    if (position == std::string::npos || size == std::string::npos ||
        std::sscanf(output->c_str() + position, "Position: %d,%d", &x, &y) != 2 ||
        std::sscanf(output->c_str() + size, "Geometry: %dx%d", &width, &height) != 2) {
        return std::nullopt;
    }
    return QRect(x, y, width, height);
}

// The numbers of an xprop line "NAME(TYPE) = 0x2, 0x0, ...".
std::vector<unsigned long> numbersOf(const std::string& properties, const std::string& name) {
    std::vector<unsigned long> numbers;
    const auto line = properties.find(name + "(");
    if (line == std::string::npos) return numbers;
    const auto equals = properties.find(" = ", line);
    const auto end = properties.find('\n', line);
    if (equals == std::string::npos || equals > end) return numbers;
    std::istringstream values(properties.substr(equals + 3, end - equals - 3));
    for (std::string value; std::getline(values, value, ',');) numbers.push_back(std::stoul(value, nullptr, 0));
    return numbers;
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// `orvanelle --captions` opens the captions window beside the main one: without a frame, asking to
// stay above other windows, and, after it was moved, resized and closed, where it was left at the
// next start (here with --start before --captions). There is no window manager on this server, so
// the properties checked are the ones Qt sets on the window for a window manager to honour.
TEST(OrvanelleBinaryTest, TheCaptionsWindowHasNoFrameStaysAboveAndOpensWhereItWasLeft) {
    test::TemporaryDirectory home;
    fs::create_directories(home.path() / "config");
    const char* sanitizerOptions = getenv("ASAN_OPTIONS");
    const std::vector<std::string> environment{
        "HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home.path() / "config").string(), "QT_QPA_PLATFORM=xcb",
        // As in the other runs of the binary here.
        "ASAN_OPTIONS=" + std::string(sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0:strict_string_checks=0",
        "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE=en", "LC_ALL=C"};
    const auto settingsFile = home.path() / "config" / "orvanelle" / "settings.json";

    {
        test::RunningProgram window({ORVANELLE_BINARY, "--captions"}, environment);
        ASSERT_TRUE(window.waitForTranscript("Captions window shown", 60s)) << window.transcript();
        const auto captions = windowTitled("Captions");
        ASSERT_TRUE(captions && !captions->empty()) << window.transcript();
        ASSERT_TRUE(windowTitled("Orvanelle")) << "the main window opens too";

        const auto properties = runClient({"xprop", "-id", *captions, "_NET_WM_STATE", "_MOTIF_WM_HINTS", "WM_TRANSIENT_FOR"});
        ASSERT_TRUE(properties);
        EXPECT_NE(properties->find("_NET_WM_STATE_ABOVE"), std::string::npos) << *properties;
        // flags, functions, decorations, input mode, status: the decorations flag set, and none of them.
        const auto hints = numbersOf(*properties, "_MOTIF_WM_HINTS");
        ASSERT_GE(hints.size(), 3u) << *properties;
        EXPECT_NE(hints[0] & 0x2, 0u) << *properties;
        EXPECT_EQ(hints[2], 0u) << *properties;
        EXPECT_NE(properties->find("WM_TRANSIENT_FOR:  not found"), std::string::npos) << "not tied to the main window\n"
                                                                                         << *properties;
        const auto opened = geometryOf(*captions);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, QRect(260, 772, 760, 180)) << "centred above the bottom of the 1280 by 1024 screen";

        ASSERT_TRUE(runClient({"xdotool", "windowmove", "--sync", *captions, "200", "150"}));
        ASSERT_TRUE(runClient({"xdotool", "windowsize", "--sync", *captions, "640", "200"}));
        EXPECT_EQ(geometryOf(*captions), QRect(200, 150, 640, 200));
        // Escape closes it and keeps its place; the main window stays.
        ASSERT_TRUE(runClient({"xdotool", "windowfocus", "--sync", *captions}));
        ASSERT_TRUE(runClient({"xdotool", "key", "Escape"}));
        EXPECT_TRUE(eventually([] { return !runClient({"xdotool", "search", "--onlyvisible", "--name", "^Captions$"}); }, 10s));
        EXPECT_TRUE(eventually([&] { return test::readFile(settingsFile).find(R"("captionWindow": {"x":200,"y":150,"width":640,"height":200})") != std::string::npos; }, 10s))
            << test::readFile(settingsFile);
        EXPECT_FALSE(window.hasEnded());
        window.signal(SIGTERM);
        EXPECT_EQ(window.wait(30s), 0) << window.transcript();
    }

    test::RunningProgram window({ORVANELLE_BINARY, "--start", "--captions"}, environment);
    ASSERT_TRUE(window.waitForTranscript("Captions window shown", 60s)) << window.transcript();
    const auto captions = windowTitled("Captions");
    ASSERT_TRUE(captions) << window.transcript();
    EXPECT_EQ(geometryOf(*captions), QRect(200, 150, 640, 200));
    window.signal(SIGTERM);
    EXPECT_EQ(window.wait(30s), 0) << window.transcript();
}

}  // namespace
}  // namespace orvanelle
