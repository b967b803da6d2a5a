#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

// Qt's X11 platform keeps libdbus buffers for the life of the process and unloads libXcursor at
// exit, so LeakSanitizer cannot name (or narrowly suppress) what it reports here. Leak checking of
// the window's own code runs in the offscreen window tests; this executable opts out.
extern "C" int __lsan_is_turned_off() { return 1; }

// These tests open real X11 windows: run them with DISPLAY set (tests/support/testbeds/with-xvfb).
int main(int argc, char** argv) {
    // libxkbcommon-x11, which Qt's X11 platform uses, hands strndup a buffer without a terminating
    // NUL; AddressSanitizer's strict string checks report that as an overflow. Start once more
    // without them (a later option wins).
    if (std::getenv("ORVANELLE_X11_SANITIZER_OPTIONS") == nullptr) {
        setenv("ORVANELLE_X11_SANITIZER_OPTIONS", "1", 1);
        const char* options = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":strict_string_checks=0").c_str(), 1);
        execv("/proc/self/exe", argv);
    }
    testing::InitGoogleTest(&argc, argv);
    const bool listing = testing::GTEST_FLAG(list_tests);
    if (!listing && std::getenv("DISPLAY") == nullptr) {
        std::cerr << "DISPLAY is not set: run under tests/support/testbeds/with-xvfb\n";
        return 1;
    }
    if (listing) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
