// The fake provider service as a program, for end-to-end runs of the application: starts on
// 127.0.0.1, prints "port=<port>" and "ca=<CA file>" (empty when plain), and serves until SIGINT
// or SIGTERM.

#include "support/fake_service/FakeService.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using orvanelle::test::FakeHttpRoute;
using orvanelle::test::FakeService;
using orvanelle::test::FakeServiceOptions;

constexpr std::string_view usage = R"(usage: fake-service [options]
  --port PORT                   listen on PORT (default: any free port)
  --cert-dir DIR                write the CA certificate to DIR/ca.pem (default: a temporary directory)
  --plain                       ws:// and http:// instead of TLS
  --refuse STATUS               refuse every upgrade with the HTTP status STATUS
  --close-after-upgrade CODE[:REASON]
                                accept, then close at once with CODE and REASON
  --never-upgrade               accept TCP connections and never read from them
  --never-answer-upgrade        read the upgrade request and never answer it
  --no-session-closed           never answer "session.close"
  --echo-transcripts            answer each audio append with transcript and audio deltas
  --route PATH=STATUS[:BODY]    answer HTTP requests for PATH with STATUS and BODY (repeatable)
)";

// What the flags ask for, kept until the service exists: these are set by calls on a running
// service, while port, TLS and certificate settings go into its constructor.
struct Behaviour {
    std::optional<int> refuse;
    std::optional<std::pair<int, std::optional<std::string>>> closeAfterUpgrade;
    bool neverUpgrade = false;
    bool neverAnswerUpgrade = false;
    bool noSessionClosed = false;
    bool echoTranscripts = false;
    std::vector<std::pair<std::string, FakeHttpRoute>> routes;
};

// Accepts the text only when stoi used it whole: "80x" converts to 80 with 2 of 3 characters used
// and is refused. Text without a number or out of int's range throws from stoi itself; main
// reports these alike.
int number(const std::string& text) {
    std::size_t used = 0;
    int value = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument("not a number: " + text);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    FakeServiceOptions options;
    Behaviour behaviour;
    try {
        for (int index = 1; index < argc; ++index) {
            std::string_view flag = argv[index];
            // Takes the next argument and moves the loop past it: for "--port 8080" at index 1 it
            // returns argv[2], and the loop goes on at 3. It must be called once per flag that has
            // a value.
            auto value = [&]() -> std::string {
                if (index + 1 >= argc) throw std::invalid_argument(std::string(flag) + " needs a value");
                return argv[++index];
            };
            if (flag == "--port") {
                options.port = static_cast<std::uint16_t>(number(value()));
            } else if (flag == "--cert-dir") {
                options.certificateDirectory = value();
            } else if (flag == "--plain") {
                options.tls = false;
            } else if (flag == "--refuse") {
                behaviour.refuse = number(value());
            } else if (flag == "--close-after-upgrade") {
                auto text = value();
                // The first colon splits, so a reason may contain more of them. "1000" has no
                // reason at all, while "1000:" has an empty one, which stays a different thing in
                // the optional.
                auto colon = text.find(':');
                std::optional<std::string> reason;
                if (colon != std::string::npos) reason = text.substr(colon + 1);
                behaviour.closeAfterUpgrade.emplace(number(text.substr(0, colon)), reason);
            } else if (flag == "--never-upgrade") {
                behaviour.neverUpgrade = true;
            } else if (flag == "--never-answer-upgrade") {
                behaviour.neverAnswerUpgrade = true;
            } else if (flag == "--no-session-closed") {
                behaviour.noSessionClosed = true;
            } else if (flag == "--echo-transcripts") {
                behaviour.echoTranscripts = true;
            } else if (flag == "--route") {
                auto text = value();
                // "/a=404:gone:now" becomes path "/a", status 404 and body "gone:now". The path
                // ends at the first equals sign, the status at the first colon after it; without a
                // colon substr takes the rest as the status and the body stays empty.
                auto equals = text.find('=');
                if (equals == std::string::npos) throw std::invalid_argument("--route needs PATH=STATUS[:BODY]");
                auto answer = text.substr(equals + 1);
                auto colon = answer.find(':');
                FakeHttpRoute route;
                route.status = number(answer.substr(0, colon));
                if (colon != std::string::npos) route.body = answer.substr(colon + 1);
                behaviour.routes.emplace_back(text.substr(0, equals), route);
            } else if (flag == "--help" || flag == "-h") {
                std::cout << usage;
                return EXIT_SUCCESS;
            } else {
                throw std::invalid_argument("unknown option " + std::string(flag));
            }
        }
    } catch (const std::exception& error) {
        // A bad command line ends with 2 and the usage text, so a script can tell it from a
        // service that failed to start, which ends with EXIT_FAILURE.
        std::cerr << "fake-service: " << error.what() << "\n" << usage;
        return 2;
    }

    // Blocked before the service's thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that starts them. A signal that arrives during the
    // set-up stays pending and ends sigwait as soon as it is reached.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        FakeService service(options);
        // The settings are applied in this fixed order, whatever the order of the flags. All of
        // them are made before the port is printed, so a client that waits for that line meets the
        // scripted behaviour.
        if (behaviour.refuse) service.refuseUpgrades(*behaviour.refuse);
        if (behaviour.closeAfterUpgrade) service.closeAfterUpgrade(behaviour.closeAfterUpgrade->first, behaviour.closeAfterUpgrade->second);
        if (behaviour.neverUpgrade) service.neverUpgrade();
        if (behaviour.neverAnswerUpgrade) service.neverAnswerUpgrade();
        service.answerSessionClose(!behaviour.noSessionClosed);
        service.echoTranscripts(behaviour.echoTranscripts);
        for (auto& [path, route] : behaviour.routes) service.setRoute(path, route);

        // The port comes from the service, since 0 in the options means one picked at start.
        // std::endl flushes, without which a script reading through a pipe could wait for these
        // lines while the program sits in sigwait.
        std::cout << "port=" << service.port() << "\nca=" << service.caFile() << std::endl;
        int received = 0;
        // Sleeps until SIGINT or SIGTERM. Leaving the block then destroys the service, which
        // closes its connections and joins its thread before the program returns.
        sigwait(&stopSignals, &received);
    } catch (const std::exception& error) {
        std::cerr << "fake-service: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
