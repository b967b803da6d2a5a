// The provider's token endpoint and client secret endpoint as a program, for end-to-end runs of the
// application against loopback (ORVANELLE_AUTH_HOST and ORVANELLE_API_HOST set to localhost:<port>,
// ORVANELLE_CA_FILE to the printed CA file). With --client-id it also serves the authorization
// page and the code exchange of ChatGPT sign-in for that client. Prints "port=<port>" and "ca=<CA file>" (empty when
// plain) and serves until SIGINT or SIGTERM; each request is printed as one line on standard
// error, method and path only.

#include "support/fake_auth/FakeAuthEndpoints.h"
#include "support/fake_auth/FakeAuthorizationServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using orvanelle::test::FakeAuthEndpoints;
using orvanelle::test::FakeAuthorizationServer;
using orvanelle::test::FakeHttpRoute;
using orvanelle::test::FakeService;
using orvanelle::test::FakeServiceOptions;

constexpr std::string_view usage = R"(usage: fake-auth-service [options]
  --port PORT                     listen on PORT (default: any free port)
  --cert-dir DIR                  write the CA certificate to DIR/ca.pem (default: a temporary directory)
  --plain                         http:// instead of TLS
  --token STATUS[:BODY]           answer the next token request (repeatable: one per request, in order,
                                  the last repeats; default: 200 with new access and refresh tokens)
  --client-secret STATUS[:BODY]   the same for the client secret endpoint (default: 200 with a secret)
  --client-id ID                  serve the sign-in authorization page and code exchange for client ID
  --consent ANSWER                how the authorization page answers: approve (default), deny,
                                  wrong-state, without-code, stay
  --code-lifetime-ms N            authorization codes expire after N ms (default 60000)
)";

// Reads the whole text as an int. std::stoi stops at the first character that isn't part of the
// number, so `used` is compared with the length: "80x" parses as 80 with `used` 2 of 3 and is
// refused. Text with no leading number, or a value outside int, makes std::stoi itself throw, and
// main reports both in the same way.
int number(const std::string& text) {
    std::size_t used = 0;
    int value = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument("not a number: " + text);
    return value;
}

// Splits STATUS[:BODY] at the first colon only, so a JSON body keeps its own colons:
// `401:{"error":"x"}` gives status 401 and the body `{"error":"x"}`. Without a colon the whole
// text is the status and the body stays at the route's default, while "200:" sets an empty body.
FakeHttpRoute route(const std::string& text) {
    const auto colon = text.find(':');
    FakeHttpRoute answer;
    answer.status = number(text.substr(0, colon));
    if (colon != std::string::npos) answer.body = text.substr(colon + 1);
    return answer;
}

// Accepts exactly the spellings listed in `usage`, so a new Consent value needs a line in both
// places. Anything else throws, which ends the program with the usage text.
FakeAuthorizationServer::Consent consent(const std::string& text) {
    using Consent = FakeAuthorizationServer::Consent;
    if (text == "approve") return Consent::approve;
    if (text == "deny") return Consent::deny;
    if (text == "wrong-state") return Consent::wrongState;
    if (text == "without-code") return Consent::withoutCode;
    if (text == "stay") return Consent::stay;
    throw std::invalid_argument("unknown consent " + text);
}

}  // namespace

// Exit status 2 means bad arguments, EXIT_FAILURE a service that could not be set up or run, and
// EXIT_SUCCESS a stop by signal or a request for help.
int main(int argc, char** argv) {
    FakeServiceOptions options;
    std::vector<FakeHttpRoute> tokenAnswers;
    std::vector<FakeHttpRoute> clientSecretAnswers;
    std::optional<std::string> clientID;
    auto pageAnswer = FakeAuthorizationServer::Consent::approve;
    std::chrono::milliseconds codeLifetime{60'000};
    try {
        for (int index = 1; index < argc; ++index) {
            std::string_view flag = argv[index];
            // Takes the argument after the flag and moves `index` onto it, so the loop's own
            // increment then skips it: with `--port 8080` at index 1, the value is read at 2 and
            // parsing goes on at 3. It must be called once per flag that has a value, since each
            // call consumes one argument.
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
            } else if (flag == "--token") {
                tokenAnswers.push_back(route(value()));
            } else if (flag == "--client-secret") {
                clientSecretAnswers.push_back(route(value()));
            } else if (flag == "--client-id") {
                clientID = value();
            } else if (flag == "--consent") {
                pageAnswer = consent(value());
            } else if (flag == "--code-lifetime-ms") {
                codeLifetime = std::chrono::milliseconds(number(value()));
            } else if (flag == "--help" || flag == "-h") {
                std::cout << usage;
                return EXIT_SUCCESS;
            } else {
                throw std::invalid_argument("unknown option " + std::string(flag));
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "fake-auth-service: " << error.what() << "\n" << usage;
        return 2;
    }
    // One default answer is enough for any number of requests, because the last answer of a queue
    // repeats.
    if (tokenAnswers.empty()) tokenAnswers.push_back(FakeAuthEndpoints::tokens("fake-access-token", "fake-refresh-token"));
    if (clientSecretAnswers.empty()) clientSecretAnswers.push_back(FakeAuthEndpoints::clientSecret("ek_fake_client_secret"));

    // Blocked before the service's thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A thread inherits the signal mask of the thread that creates it, so this also covers the
    // reporter below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Declared before `authorization` and outliving the reporter, both of which hold a
        // reference to it.
        FakeService service(options);
        FakeAuthEndpoints::answerTokenRequests(service, std::move(tokenAnswers));
        FakeAuthEndpoints::answerClientSecretRequests(service, std::move(clientSecretAnswers));
        std::optional<FakeAuthorizationServer> authorization;
        if (clientID) {
            // Built in place because the class cannot be copied. It shares the token path with the
            // answers queued above, which remain in use for grants other than the code exchange.
            authorization.emplace(service, *clientID);
            authorization->setConsent(pageAnswer);
            authorization->setCodeLifetime(codeLifetime);
        }
        // Printed only once the answers are in place, so a caller that waits for this line can
        // send requests at once. std::endl flushes, which matters when standard output is a pipe
        // and would otherwise be buffered.
        std::cout << "port=" << service.port() << "\nca=" << service.caFile() << std::endl;

        // Request bodies and headers carry tokens; only method and path are printed.
        std::atomic<bool> stopping{false};
        std::thread reporter([&service, &stopping] {
            std::size_t reported = 0;
            while (!stopping) {
                // Waits for one request more than was printed. The 200 ms limit is there so
                // `stopping` is looked at again even when no request comes.
                if (!service.waitForHttpRequests(reported + 1, std::chrono::milliseconds(200))) continue;
                const auto requests = service.httpRequests();
                // Several requests may have arrived during one wait: with 3 reported and 5
                // recorded, this prints indexes 3 and 4 and leaves `reported` at 5.
                for (; reported < requests.size(); ++reported) {
                    const auto& request = requests[reported];
                    // The query is cut off as well, since that of the authorization page carries
                    // the state and the challenge.
                    std::cerr << request.method << " " << request.target.substr(0, request.target.find('?')) << std::endl;
                }
            }
        });
        int received = 0;
        sigwait(&stopSignals, &received);
        stopping = true;
        // The flag has to be set first or this would not return. The join has to come before the
        // end of the block, because the thread uses `service` and `stopping`, and destroying a
        // joinable std::thread terminates the process.
        reporter.join();
    } catch (const std::exception& error) {
        std::cerr << "fake-auth-service: " << error.what() << "\n";
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
