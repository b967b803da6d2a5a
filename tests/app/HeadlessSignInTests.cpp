// `orvanelle credential sign-in` end to end: the binary prints the sign-in address, a browser
// follows it through the fake authorization server on loopback TLS back to the binary, and the
// credential lands in the real Secret Service of the test bed.

#include "platform/network/NetworkTestSupport.h"
#include "support/RunningProgram.h"
#include "support/TemporaryDirectory.h"
#include "support/fake_auth/FakeAuthorizationServer.h"
#include "support/fake_auth/FakeBrowser.h"

#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace orvanelle {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using network::test::ClientLoop;
using test::FakeAuthorizationServer;
using test::FakeBrowser;
using test::FakeService;
using testing::Contains;
using testing::HasSubstr;

constexpr const char* clientID = "app_0123456789abcdefABCDEFGH";

// The binary as a child process, its standard output watched line by line.
class Orvanelle {
public:
    Orvanelle(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
        : program_(withBinary(arguments), environment) {}

    // Waits for a line that starts with `prefix`; nothing when the program ends without one.
    std::optional<std::string> lineStartingWith(const std::string& prefix) {
        std::optional<std::string> found;
        program_.waitForOutputLine(
            [&](const std::string& line) {
                if (line.rfind(prefix, 0) != 0) return false;
                found = line;
                return true;
            },
            60s);
        return found;
    }
    void interrupt() const { program_.signal(SIGINT); }
    // Waits for the end; the exit status. Everything it wrote is then in `transcript`.
    int wait() {
        const int status = program_.wait(60s).value_or(-1);
        transcript = program_.transcript();
        return status;
    }
    std::vector<std::string> lines() {
        wait();
        return program_.outputLines();
    }

    std::string transcript;

private:
    static std::vector<std::string> withBinary(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{ORVANELLE_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    test::RunningProgram program_;
};

std::uint16_t freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

class HeadlessSignInTest : public testing::Test {
protected:
    HeadlessSignInTest() {
        environment = {"ORVANELLE_AUTH_HOST=localhost:" + std::to_string(service.port()),
                       "ORVANELLE_CA_FILE=" + service.caFile(),
                       "ORVANELLE_OAUTH_CLIENT_ID=" + std::string(clientID),
                       "ORVANELLE_OAUTH_REDIRECT_PORT=" + std::to_string(freePort()),
                       "XDG_CONFIG_HOME=" + (directory / "config").string(),
                       "LANGUAGE=en"};
        Orvanelle clear({"credential", "clear"}, environment);
        clear.wait();
    }
    ~HeadlessSignInTest() override {
        Orvanelle clear({"credential", "clear"}, environment);
        clear.wait();
    }

    // The lines `credential status` prints (log lines among them).
    std::vector<std::string> credentialStatus() {
        Orvanelle status({"credential", "status"}, environment);
        return status.lines();
    }

    // Signs in with the binary while a browser follows the address it prints.
    int signIn(Orvanelle& orvanelle) {
        const auto address = orvanelle.lineStartingWith("https://localhost:");
        if (!address) return -1;
        FakeBrowser browser(loop.executor(), service.caFile());
        loop.run(browser.visit(*address), 30s);
        return orvanelle.wait();
    }

    FakeService service;
    FakeAuthorizationServer authorization{service, clientID};
    ClientLoop loop;
    test::TemporaryDirectory temporary;
    fs::path directory = temporary.path();
    std::vector<std::string> environment;
};

TEST_F(HeadlessSignInTest, PrintsTheAddressAndStoresTheCredentialInTheSecretService) {
    Orvanelle orvanelle({"credential", "sign-in"}, environment);
    EXPECT_EQ(signIn(orvanelle), 0) << orvanelle.transcript;
    EXPECT_THAT(orvanelle.transcript, HasSubstr("Open this address in your browser to sign in with ChatGPT:"));
    EXPECT_THAT(orvanelle.transcript, HasSubstr("Signed in with ChatGPT."));
    EXPECT_EQ(authorization.successfulExchanges(), 1u);
    EXPECT_THAT(credentialStatus(), Contains("ChatGPT sign-in"));
    // The tokens went to the secret store, not to the terminal.
    EXPECT_THAT(orvanelle.transcript, testing::Not(HasSubstr(authorization.tokens().refreshToken)));
}

TEST_F(HeadlessSignInTest, ARefusedSignInStoresNothingAndSaysWhy) {
    authorization.setConsent(FakeAuthorizationServer::Consent::deny);
    Orvanelle orvanelle({"credential", "sign-in"}, environment);
    EXPECT_EQ(signIn(orvanelle), 1);
    EXPECT_THAT(orvanelle.transcript, HasSubstr("orvanelle: ChatGPT sign-in did not finish: The user declined <b>access</b>."));
    EXPECT_THAT(credentialStatus(), Contains("No credential"));
}

TEST_F(HeadlessSignInTest, CtrlCCancelsTheWait) {
    Orvanelle orvanelle({"credential", "sign-in"}, environment);
    ASSERT_TRUE(orvanelle.lineStartingWith("https://localhost:")) << orvanelle.transcript;
    orvanelle.interrupt();
    EXPECT_EQ(orvanelle.wait(), 1);
    EXPECT_THAT(orvanelle.transcript, HasSubstr("orvanelle: ChatGPT sign-in was cancelled."));
    EXPECT_THAT(credentialStatus(), Contains("No credential"));
}

TEST_F(HeadlessSignInTest, WithoutAClientIdentifierItSaysWhatToSet) {
    std::vector<std::string> withoutClient;
    for (const auto& variable : environment) {
        if (variable.rfind("ORVANELLE_OAUTH_CLIENT_ID=", 0) != 0) withoutClient.push_back(variable);
    }
    withoutClient.push_back("ORVANELLE_OAUTH_CLIENT_ID=");
    Orvanelle orvanelle({"credential", "sign-in"}, withoutClient);
    EXPECT_EQ(orvanelle.wait(), 1);
    EXPECT_THAT(orvanelle.transcript, HasSubstr("run orvanelle settings --oauth-client-id ID"));
}

}  // namespace
}  // namespace orvanelle
