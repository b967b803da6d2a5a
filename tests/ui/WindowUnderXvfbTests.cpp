#include "ui/WindowBed.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace orvanelle
