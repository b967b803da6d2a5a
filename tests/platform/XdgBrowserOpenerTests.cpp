// The desktop opener started for real: stand-in programs record what they were given.

#include "platform/XdgBrowserOpener.h"
#include "support/TemporaryDirectory.h"
#include "support/IoHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanelle::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes small shell scripts as openers and runs the real XdgBrowserOpener on them. A script
// leaves its findings in files named after it, which the test reads once open has returned.
class XdgBrowserOpenerTest : public testing::Test {
protected:
    // A stand-in opener: records its arguments and open descriptors, then exits with `status`.
    std::string program(const std::string& name, int status) {
        const auto path = directory / name;
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$#\" \"$1\" > '" << (directory / (name + ".arguments")).string() << "'\n"
               << "ls /proc/$$/fd > '" << (directory / (name + ".descriptors")).string() << "'\n"
               << "exit " << status << "\n";
        // Closing flushes the script and gives up the write descriptor; Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::string contents(const std::string& name) const { return test::readFile(directory / name); }
    bool open(const std::string& opener, const std::string& url) {
        XdgBrowserOpener browser(Logger(LogSink::memory(), "test", "browser"), opener, 5s);
        bool opened = false;
        auto outcome = harness.spawn([&]() -> boost::asio::awaitable<void> { opened = co_await browser.open(url); });
        // Waits longer than the 5 s given to the opener, so the opener's own limit can act before
        // the test gives up.
        if (!harness.runUntil([&] { return outcome->done; }, 10s)) throw std::runtime_error("the opener did not answer");
        if (outcome->error) std::rethrow_exception(outcome->error);
        return opened;
    }

    test::TemporaryDirectory temporary;
    // Initialised from temporary, so it must stay declared after it.
    fs::path directory = temporary.path();
    test::IoHarness harness;
};

TEST_F(XdgBrowserOpenerTest, PassesTheAddressAsOneArgumentWithoutAShellAndNoDescriptors) {
    const std::string url = "https://auth.example/oauth/authorize?a=1&b=$(touch x);c='d' e";
    // Inheritable, like a listening socket would be: the opener must not get it.
    const int opened = ::open("/dev/null", O_RDONLY);
    // Far from what the shell numbers its own descriptors.
    const int inheritable = ::fcntl(opened, F_DUPFD, 200);
    ::close(opened);
    // F_DUPFD takes the lowest free number from 200 up and leaves close-on-exec off. A failure
    // gives -1 and stops the test here.
    ASSERT_GE(inheritable, 200);
    EXPECT_TRUE(open(program("opener", 0), url));
    ::close(inheritable);
    // The script printed its argument count first, so the leading 1 shows that the space in the
    // address did not split it.
    EXPECT_EQ(contents("opener.arguments"), "1\n" + url + "\n");
    // A shell evaluating the address would have run touch and left this file.
    EXPECT_FALSE(fs::exists(fs::current_path() / "x"));
    std::istringstream descriptors(contents("opener.descriptors"));
    for (std::string line; std::getline(descriptors, line);) EXPECT_NE(line, std::to_string(inheritable));
}

// A non-zero exit and a program that does not exist both come back as false; open would rethrow an
// exception and fail the test.
TEST_F(XdgBrowserOpenerTest, AFailingOrMissingOpenerMeansNotOpened) {
    EXPECT_FALSE(open(program("no-browser", 3), "https://auth.example/"));
    EXPECT_FALSE(open((directory / "absent-opener").string(), "https://auth.example/"));
}

}  // namespace
}  // namespace orvanelle::platform
