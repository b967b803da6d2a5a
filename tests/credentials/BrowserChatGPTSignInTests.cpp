// ChatGPT sign-in end to end over real sockets: the loopback redirect listener, a browser that
// really follows the authorization page's redirect, the fake authorization server on loopback TLS
// and the token client's code exchange.

#include "credentials/BrowserChatGPTSignIn.h"
#include "platform/network/NetworkTestSupport.h"
#include "platform/Localization.h"
#include "platform/network/FormEncoding.h"
#include "support/MemoryCredentialStore.h"
#include "support/fake_auth/FakeAuthEndpoints.h"
#include "support/fake_auth/FakeAuthorizationServer.h"
#include "support/fake_auth/FakeBrowser.h"

#include <boost/asio/ip/tcp.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using network::test::ClientLoop;
using test::FakeAuthorizationServer;
using test::FakeBrowser;
using test::FakeService;
using test::MemoryCredentialStore;
using testing::ElementsAre;
using testing::HasSubstr;
using Consent = FakeAuthorizationServer::Consent;
using Step = ChatGPTSignIn::Step;

// Drives whole sign-ins against a fake authorization server and checks the outcome, the saved
// credential, the pages the browser got and the requests the server saw. makeSignIn() wires one
// sign-in to a fresh fake browser and a redirect port. start() launches it on the loop and returns
// a future, while run() also waits for the end. The coroutine fills an Attempt as it goes, so a
// test that looks at the steps or the address before the future is ready must hold progressMutex.
// The last tests check configuration and PKCE codes without any network.
constexpr const char* clientID = "app_0123456789abcdefABCDEFGH";

// A port nobody listens on now.
std::uint16_t freePort() {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The probe closes on return, which leaves the port
    // for the sign-in to bind.
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

// Makes a real connection, so an active sign-in sees a client that connects and leaves without
// sending a request.
bool isListening(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::address_v4::loopback(), port}, error);
    return !error;
}

// What one sign-in left behind: either a credential or an error. Steps and address change while it
// runs; the credential and the error may be read only once the future is ready.
struct Attempt {
    std::optional<OpenAICredential> credential;
    std::exception_ptr error;
    std::vector<Step> steps;
    std::string address;

    [[nodiscard]] std::string message() const { return platform::localizedDescription(error, platform::Localization()); }
    // Rethrowing is how the type inside an exception_ptr is found. Nothing is returned both when
    // there was no error and when it was of another type, so comparing with a case fails for
    // either.
    [[nodiscard]] std::optional<ChatGPTSignInError::Case> signInCase() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const ChatGPTSignInError& signInError) {
            return signInError.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
};

class ChatGPTSignInTest : public testing::Test {
protected:
    // Each call replaces `browser` and `redirectPort`, so a test that makes several sign-ins must
    // check one before it makes the next.
    std::shared_ptr<BrowserChatGPTSignIn> makeSignIn(FakeBrowser::Behaviour behaviour, std::chrono::milliseconds timeLimit = 20s,
                                              std::optional<std::string> client = clientID,
                                              std::optional<std::uint16_t> port = std::nullopt) {
        // The browser and the network session both get the fake service's CA file, because both
        // speak TLS to it.
        browser = std::make_shared<FakeBrowser>(loop.executor(), service.caFile(), behaviour);
        auto session = std::make_shared<network::BeastNetworkSession>(
            loop.executor(), std::make_shared<const network::TlsConfiguration>(service.caFile()), nullptr);
        const std::string issuer = ChatGPTOAuthClient::Configuration::issuer("localhost:" + std::to_string(service.port()));
        auto oauthClient = std::make_shared<ChatGPTOAuthClient>(
            session, ChatGPTOAuthClient::Configuration{issuer, {1ms, 1ms, 1ms}, client}, logger("oauth"));
        // A test passes a port only to make it an occupied one; otherwise every sign-in gets a
        // port that was free a moment ago.
        redirectPort = port.value_or(freePort());
        return std::make_shared<BrowserChatGPTSignIn>(
            BrowserChatGPTSignIn::Collaborators{oauthClient, store, browser, loop.executor(), localization},
            BrowserChatGPTSignIn::Configuration(issuer, client, redirectPort, timeLimit), logger("oauth"));
    }

    // `attempt` is filled through a pointer while the coroutine runs, so it has to outlive the
    // returned future's completion.
    std::future<void> start(const std::shared_ptr<BrowserChatGPTSignIn>& signIn, Attempt& attempt,
                            platform::CancellationToken cancellation = {}) {
        // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
        // parameters in its own frame, but captures live in the lambda object, a temporary that is
        // gone before the coroutine ends.
        return loop.start([](std::shared_ptr<BrowserChatGPTSignIn> running, Attempt* into, std::mutex* guard,
                             platform::CancellationToken token) -> boost::asio::awaitable<void> {
            ChatGPTSignIn::ProgressHandler progress = [into, guard](const ChatGPTSignIn::Progress& step) {
                std::lock_guard lock(*guard);
                into->steps.push_back(step.step);
                // Each step overwrites the address, so after the end it is the one the last step
                // reported.
                into->address = step.authorizationAddress;
            };
            try {
                into->credential = co_await running->signIn(progress, token);
            } catch (...) {
                // Kept rather than let out, so the future completes normally however the sign-in
                // ends, and tests look for failures in the attempt.
                into->error = std::current_exception();
            }
        }(signIn, &attempt, &progressMutex, cancellation));
    }

    Attempt run(const std::shared_ptr<BrowserChatGPTSignIn>& signIn) {
        Attempt attempt;
        auto done = start(signIn, attempt);
        // Longer than the 20 s that is the longest time limit given to a sign-in run this way, so
        // a sign-in that times out properly still ends first.
        if (done.wait_for(30s) != std::future_status::ready) throw std::runtime_error("the sign-in did not end");
        done.get();
        // The browser's last page arrives after the attempt's outcome.
        for (int tries = 0; tries < 200 && browser->visits.size() < expectedVisits(); ++tries) std::this_thread::sleep_for(10ms);
        return attempt;
    }

    // How many visits run() waits for, at most 200 times 10 ms, or 2 s. A browser that was never
    // opened will not visit anything, so the wait is skipped.
    std::size_t expectedVisits() const { return browser && !browser->opened.empty() ? 1 : 0; }

    platform::Logger logger(const char* category) { return platform::Logger(logs, "test", category); }

    FakeService service;
    // Built on `service`, which must therefore be declared before it.
    FakeAuthorizationServer authorization{service, clientID};
    ClientLoop loop;
    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<const platform::Localization> localization = std::make_shared<platform::Localization>();
    // The token client and the sign-in both log here, so one search covers what either wrote.
    std::shared_ptr<platform::LogSink> logs = platform::LogSink::memory();
    std::shared_ptr<FakeBrowser> browser;
    std::uint16_t redirectPort = 0;
    std::mutex progressMutex;
};

TEST_F(ChatGPTSignInTest, AFullSignInSavesTheCredentialAndTellsTheBrowser) {
    auto signIn = makeSignIn(FakeBrowser::Behaviour::follow);
    // Taken before the sign-in starts, as the lower bound for the saved refresh time. Both are cut
    // to whole seconds and may be equal, hence "greater or equal" below.
    const auto before = std::chrono::system_clock::now();
    const auto attempt = run(signIn);

    // The streamed text is evaluated only when the assertion fails, which is when there is an
    // error to describe.
    ASSERT_FALSE(attempt.error) << attempt.message() << " / " << testing::PrintToString(authorization.refusals());
    const auto tokens = authorization.tokens();
    // Exactly one save: a second one would mean the credential was written before it was complete,
    // or twice.
    ASSERT_EQ(store->savedCredentials.size(), 1u);
    const auto& saved = store->savedCredentials.front();
    EXPECT_EQ(saved.kind, OpenAICredentialKind::chatGPTAccessToken);
    EXPECT_EQ(saved.value, tokens.accessToken);
    EXPECT_EQ(saved.refreshToken, tokens.refreshToken);
    EXPECT_EQ(saved.idToken, tokens.idToken);
    ASSERT_TRUE(saved.lastRefreshEpochSeconds);
    EXPECT_GE(*saved.lastRefreshEpochSeconds,
              std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count());
    EXPECT_EQ(attempt.credential, saved);
    EXPECT_THAT(attempt.steps, ElementsAre(Step::openingBrowser, Step::waitingForBrowser, Step::finishing));

    // The browser was sent to the authorization page with a redirect to our loopback port, and
    // ended on the page that says it worked.
    ASSERT_EQ(browser->opened.size(), 1u);
    EXPECT_EQ(browser->opened.front(), attempt.address);
    ASSERT_EQ(browser->visits.size(), 1u);
    EXPECT_EQ(browser->visits.front().status, 200);
    EXPECT_THAT(browser->visits.front().body, HasSubstr("You can close this tab and return to Orvanelle."));

    // The exchange: a form with the code, the same redirect address, the client and the verifier
    // whose S256 challenge the authorization page saw.
    const auto authorize = network::formDecoded(attempt.address.substr(attempt.address.find('?') + 1));
    // The query of an address has the encoding of a form body, so one decoder serves for the
    // address here and for the exchange below.
    ASSERT_TRUE(authorize);
    EXPECT_EQ(network::formField(*authorize, "redirect_uri"),
              "http://localhost:" + std::to_string(redirectPort) + "/auth/callback");
    EXPECT_EQ(network::formField(*authorize, "code_challenge_method"), "S256");
    // The service records the requests it gets, so this is what really went over the wire.
    const auto exchanges = test::FakeAuthEndpoints::requestsTo(service, FakeAuthorizationServer::tokenPath);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges.front().method, "POST");
    EXPECT_EQ(exchanges.front().header("Content-Type"), "application/x-www-form-urlencoded");
    const auto form = network::formDecoded(exchanges.front().body);
    ASSERT_TRUE(form);
    EXPECT_EQ(network::formField(*form, "grant_type"), "authorization_code");
    EXPECT_EQ(network::formField(*form, "client_id"), clientID);
    EXPECT_EQ(network::formField(*form, "redirect_uri"), network::formField(*authorize, "redirect_uri"));
    // The address carries only the challenge and the exchange only the verifier. Hashing the
    // second has to give the first, or the two belong to different attempts.
    EXPECT_EQ(PkceCodes::challengeFor(network::formField(*form, "code_verifier").value_or("")),
              network::formField(*authorize, "code_challenge"));
    EXPECT_EQ(authorization.successfulExchanges(), 1u);
    // The listener must be gone once the sign-in has ended, or the next attempt on this port would
    // find it taken.
    EXPECT_FALSE(isListening(redirectPort));

    // Nothing secret reached the log: tokens, the code, the verifier, the state.
    std::vector<std::string> secrets{tokens.accessToken, tokens.refreshToken, tokens.idToken,
                                     network::formField(*form, "code").value_or("?"),
                                     network::formField(*form, "code_verifier").value_or("?"),
                                     network::formField(*authorize, "state").value_or("?")};
    for (const auto& record : logs->records()) {
        for (const auto& secret : secrets) EXPECT_THAT(record.message, testing::Not(HasSubstr(secret)));
    }
}

TEST_F(ChatGPTSignInTest, WhenTheBrowserDoesNotOpenTheAddressOpenedByHandStillSignsIn) {
    auto signIn = makeSignIn(FakeBrowser::Behaviour::openByHand);
    const auto attempt = run(signIn);
    ASSERT_FALSE(attempt.error) << attempt.message();
    // The second step tells the two situations apart: openAddressByHand takes the place of
    // waitingForBrowser, and the rest goes on as usual.
    EXPECT_THAT(attempt.steps, ElementsAre(Step::openingBrowser, Step::openAddressByHand, Step::finishing));
    EXPECT_EQ(store->savedCredentials.size(), 1u);
}

// All cases share one store and one server, so the store must stay empty throughout and the counts
// at the end are sums over the five.
TEST_F(ChatGPTSignInTest, EveryOtherEndingSaysWhatHappenedAndSavesNothing) {
    struct Case {
        const char* name;
        Consent consent;
        std::chrono::milliseconds codeLifetime;
        std::chrono::milliseconds timeLimit;
        std::string message;
        std::optional<int> browserStatus;  // of the page the browser ends on; nothing when it never came back
        std::string browserPage;
    };
    const std::string failurePage = "Return to Orvanelle to see what happened";
    // The time limit decides how the first and last cases end: a wrong state leaves the sign-in
    // waiting until its 3 s are over, and a browser that stays on the page uses up 300 ms. The
    // other cases end by themselves well within 20 s. A lifetime of 0 ms makes a code expire
    // before it can be exchanged.
    const std::vector<Case> cases{
        // A redirect of another attempt is turned away like a stray request; the real one never comes.
        {"wrong state", Consent::wrongState, 60s, 3s,
         "ChatGPT sign-in timed out before the browser came back. Try signing in again.", 400, "Bad Request"},
        {"error redirect", Consent::deny, 60s, 20s,
         "ChatGPT sign-in did not finish: The user declined <b>access</b>. Try signing in again.", 400, failurePage},
        {"no code", Consent::withoutCode, 60s, 20s, "The browser came back without a sign-in code. Try signing in again.",
         400, failurePage},
        {"expired code", Consent::approve, 0ms, 20s, "This ChatGPT sign-in link expired. Try signing in again.", 400,
         failurePage},
        {"time limit", Consent::stay, 60s, 300ms,
         "ChatGPT sign-in timed out before the browser came back. Try signing in again.", std::nullopt, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Both are set again for every case, because the server keeps them from the one before.
        authorization.setConsent(each.consent);
        authorization.setCodeLifetime(each.codeLifetime);
        auto signIn = makeSignIn(FakeBrowser::Behaviour::follow, each.timeLimit);
        const auto attempt = run(signIn);
        // Stops the test if there is no error, since the message below describes one.
        ASSERT_TRUE(attempt.error);
        EXPECT_EQ(attempt.message(), each.message);
        EXPECT_TRUE(store->savedCredentials.empty());
        EXPECT_FALSE(isListening(redirectPort));
        // The time limit case counts a visit too, the one to the authorization page, but it has no
        // final page to check.
        ASSERT_EQ(browser->visits.size(), 1u);
        if (each.browserStatus) {
            EXPECT_EQ(browser->visits.front().status, each.browserStatus);
            EXPECT_THAT(browser->visits.front().body, HasSubstr(each.browserPage));
        }
    }
    // Only the expired code reached the token endpoint; a code of a foreign state was never spent.
    EXPECT_EQ(authorization.codeExchanges(), 1u);
    // The expired code was sent and refused, so there is one exchange and no success.
    EXPECT_EQ(authorization.successfulExchanges(), 0u);
}

TEST_F(ChatGPTSignInTest, StrayRequestsToTheCallbackDoNotEndTheSignIn) {
    // The user finishes in the browser only after other pages made it request the callback.
    auto signIn = makeSignIn(FakeBrowser::Behaviour::openAndStay, 20s);
    Attempt attempt;
    auto done = start(signIn, attempt);
    std::string address;
    // Waits up to 500 times 10 ms, or 5 s, for the second step, at which the sign-in waits for the
    // browser. Requests sent earlier might find nobody listening.
    for (int tries = 0; tries < 500 && address.empty(); ++tries) {
        {
            // The loop may be adding a step at this moment, so the address is copied under the
            // lock and used after it.
            std::lock_guard lock(progressMutex);
            if (attempt.steps.size() == 2) address = attempt.address;
        }
        if (address.empty()) std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(address.empty());

    const std::string callback = "http://localhost:" + std::to_string(redirectPort) + "/auth/callback";
    // No parameters, a code without a state, and a code with a wrong state: none proves that it
    // belongs to this attempt.
    for (const std::string& stray : {callback, callback + "?code=stolen", callback + "?code=stolen&state=guess"}) {
        loop.run(browser->visit(stray));
    }
    // With this behaviour the browser records no visit of its own, so the count is that of the
    // three requests above.
    ASSERT_EQ(browser->visits.size(), 3u);
    for (const auto& visit : browser->visits) EXPECT_EQ(visit.status, 400) << visit.url << " " << visit.error;
    // A timeout is the wanted result here: the sign-in is still waiting after all three.
    EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);

    // The real address leads through the authorization page to a redirect with the right state,
    // which the same listener still accepts.
    loop.run(browser->visit(address));
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    done.get();
    ASSERT_FALSE(attempt.error) << attempt.message();
    EXPECT_EQ(store->savedCredentials.size(), 1u);
    ASSERT_EQ(browser->visits.size(), 4u);
    EXPECT_EQ(browser->visits.back().status, 200);
    EXPECT_EQ(authorization.successfulExchanges(), 1u);
}

TEST_F(ChatGPTSignInTest, CancelEndsTheWaitForTheBrowserAtOnce) {
    // The limit of 60 s is far above the 5 s allowed after cancelling, so an end within that time
    // cannot come from the limit.
    auto signIn = makeSignIn(FakeBrowser::Behaviour::openAndStay, 60s);
    platform::CancellationSource cancellation;
    Attempt attempt;
    auto done = start(signIn, attempt, cancellation.token());
    // Cancelling before the second step would test an earlier stage. The check that the port is
    // listening, below the loop, confirms that the wait for the browser had begun.
    for (int tries = 0; tries < 500; ++tries) {
        {
            std::lock_guard lock(progressMutex);
            if (attempt.steps.size() == 2) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(isListening(redirectPort));
    cancellation.cancel();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(attempt.signInCase(), ChatGPTSignInError::Case::cancelled);
    EXPECT_EQ(attempt.message(), "ChatGPT sign-in was cancelled.");
    EXPECT_TRUE(store->savedCredentials.empty());
    EXPECT_FALSE(isListening(redirectPort));
}

TEST_F(ChatGPTSignInTest, WhatIsMissingIsSaidBeforeAnythingListens) {
    auto withoutClient = makeSignIn(FakeBrowser::Behaviour::follow, 20s, std::nullopt);
    ASSERT_TRUE(withoutClient->unavailableReason());
    // The reason names the variable to set, so the user can act on it.
    EXPECT_THAT(withoutClient->unavailableReason()->englishText, HasSubstr("ORVANELLE_OAUTH_CLIENT_ID"));
    // Running it regardless has to fail with the same cause, before a browser opens or a port is
    // bound.
    const auto attempt = run(withoutClient);
    EXPECT_EQ(attempt.signInCase(), ChatGPTSignInError::Case::unavailable);
    EXPECT_TRUE(browser->opened.empty());
    EXPECT_FALSE(isListening(redirectPort));

    // A client ID of nothing but spaces counts as missing. This call replaces the browser and the
    // port, so the checks on the first sign-in come before it.
    auto blankClient = makeSignIn(FakeBrowser::Behaviour::follow, 20s, std::string("  "));
    EXPECT_TRUE(blankClient->unavailableReason());

    // Built by hand because makeSignIn() turns a missing port into a free one. The client may be
    // null as this sign-in is only asked for its reason and is never run.
    auto badPort = std::make_shared<BrowserChatGPTSignIn>(
        BrowserChatGPTSignIn::Collaborators{nullptr, store, browser, loop.executor(), localization},
        BrowserChatGPTSignIn::Configuration("https://localhost", clientID, std::nullopt, 1s), logger("oauth"));
    ASSERT_TRUE(badPort->unavailableReason());
    EXPECT_THAT(badPort->unavailableReason()->englishText, HasSubstr("ORVANELLE_OAUTH_REDIRECT_PORT"));
}

TEST_F(ChatGPTSignInTest, ARedirectPortInUseIsNamed) {
    boost::asio::io_context io;
    // Holds the port for the whole test, so the sign-in's own bind must fail.
    boost::asio::ip::tcp::acceptor occupant(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto port = occupant.local_endpoint().port();
    auto signIn = makeSignIn(FakeBrowser::Behaviour::follow, 20s, clientID, port);
    const auto attempt = run(signIn);
    EXPECT_EQ(attempt.signInCase(), ChatGPTSignInError::Case::portUnavailable);
    EXPECT_EQ(attempt.message(), "ChatGPT sign-in needs port " + std::to_string(port) +
                                     " on this computer, but another program is using it. Close that program and try "
                                     "again.");
    // The port is bound before the browser opens; otherwise the user would sign in and be
    // redirected to the other program.
    EXPECT_TRUE(browser->opened.empty());
}

TEST(ChatGPTSignInConfigurationTest, ProductionUsesTheConfiguredHostClientAndPortWithFiveMinutes) {
    auto environment = [](std::string port) {
        // Captures the port by value, because the returned lookup outlives the call that made it.
        return [port](const std::string& name) -> std::optional<std::string> {
            if (name == "ORVANELLE_OAUTH_REDIRECT_PORT") return port;
            if (name == "ORVANELLE_AUTH_HOST") return "auth.example.test";
            if (name == "ORVANELLE_OAUTH_CLIENT_ID") return clientID;
            return std::nullopt;
        };
    };
    const auto production = BrowserChatGPTSignIn::Configuration::production(platform::AppConfiguration::fromEnvironment(environment("")));
    EXPECT_EQ(production.authIssuer, "https://auth.example.test");
    EXPECT_EQ(production.oauthClientID, clientID);
    // An empty port variable means the default, unlike an invalid one, which gives no port at all.
    EXPECT_EQ(production.redirectPort, 28411);
    EXPECT_EQ(production.timeLimit, std::chrono::minutes(5));

    // Accepted are whole decimal numbers from 1 to 65535. 65536 is the first that does not fit 16
    // bits and must not wrap around to 0; a sign, a letter at the end or a space in front spoils
    // the text instead of being skipped.
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> ports{
        {"1", 1}, {"65535", 65535}, {"30000", 30000}, {"0", std::nullopt}, {"65536", std::nullopt},
        {"123456", std::nullopt}, {"-1", std::nullopt}, {"80a", std::nullopt}, {" 80", std::nullopt}};
    for (const auto& [text, port] : ports) {
        EXPECT_EQ(platform::AppConfiguration::fromEnvironment(environment(text)).oauthRedirectPort, port) << text;
    }
}

TEST(PkceCodesTest, TheChallengeIsTheS256OfTheVerifier) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(PkceCodes::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto first = PkceCodes::generate();
    const auto second = PkceCodes::generate();
    // 43 is the shortest verifier PKCE allows. 32 bytes in unpadded base64url come to the same
    // length: 256 bits at 6 a character, rounded up.
    EXPECT_EQ(first.verifier.size(), 43u);
    EXPECT_EQ(first.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // A verifier has to be new for every attempt, since it is what ties an exchange to the attempt
    // that began it.
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_EQ(first.challenge, PkceCodes::challengeFor(first.verifier));
}

}  // namespace
}  // namespace orvanelle
