// The client-secret provider against a scripted HTTP session: the request, retries and pauses, the
// one refresh after a rejected token, and every message.

#include "platform/Localization.h"
#include "platform/Sleep.h"
#include "realtime/OpenAIRequestHeaders.h"
#include "realtime/HttpClientSecretProvider.h"
#include "realtime/RealtimeTranslationRequestBuilder.h"
#include "support/IoHarness.h"
#include "support/ScriptedHttpSession.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanelle {

// GoogleTest looks PrintTo up through the argument's own namespace, so it stands outside the
// anonymous namespace below. A failed comparison then prints the error's text instead of its raw
// bytes.
static void PrintTo(const RealtimeTranslationClientSecretError& error, std::ostream* stream) { *stream << error.what(); }

namespace {

using namespace std::chrono_literals;
using network::TransportError;
using test::IoHarness;
using test::ScriptedHttpSession;
using Error = RealtimeTranslationClientSecretError;

// The access token "access-1" reappears literally in the Authorization checks and in the redaction
// row below, so changing it here means changing those too.
const OpenAICredential chatGPTCredential(OpenAICredentialKind::chatGPTAccessToken, "access-1", "id-1", "refresh-1", 1);
const std::string secretBody = R"({"value":"ek_secret","expires_at":1800000600})";

class ClientSecretProviderTest : public testing::Test {
protected:
    // The length of the delay list is also the number of attempts: four entries allow four
    // requests, and an empty list allows none. The preferred language "de-DE" is what the
    // unknown-language test falls back to.
    HttpClientSecretProvider makeProvider(std::vector<std::chrono::nanoseconds> delays = {1ms, 1ms, 1ms, 1ms}) {
        app.apiHost = "api.test";
        return HttpClientSecretProvider(
            session, {"https://api.test/v1/realtime/translations/client_secrets", std::move(delays)},
            {app, {"de-DE"}, logSink});
    }

    // The refresh function the session would pass: counts its calls and answers with `refreshed`.
    CredentialRefresh refreshFunction() {
        // The closure holds the captured this, not the coroutine frame, so the callable must
        // outlive the await. The counter moves when the body runs, and a set refreshFailure wins
        // over refreshed.
        return [this]() -> boost::asio::awaitable<std::optional<OpenAICredential>> {
            ++refreshCalls;
            if (refreshFailure) std::rethrow_exception(refreshFailure);
            co_return refreshed;
        };
    }

    // Runs one request to its end on the test's own loop. A failure leaves the result empty and is
    // stored in failure, which each call overwrites, so a loop over rows sees just its latest
    // outcome.
    std::optional<RealtimeTranslationSessionToken> token(HttpClientSecretProvider& provider,
                                                         const OpenAICredential& credential,
                                                         const std::string& language = "fr") {
        std::optional<RealtimeTranslationSessionToken> result;
        auto refresh = refreshFunction();
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            // The arguments are copied before being moved on, because the shared credential is
            // const and many tests send it again.
            OpenAICredential sent = credential;
            std::string code = language;
            CredentialRefresh callback = refresh;
            result = co_await provider.sessionBearerToken(std::move(sent), std::move(code), std::move(callback));
        });
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }, 20s));
        failure = outcome->error;
        return result;
    }

    // Sorts the last failure by type. An empty result means either that nothing was thrown or that
    // something other than a client-secret error was, so tests that expect another exception must
    // also look at failure itself.
    std::optional<Error> providerFailure() const {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const Error& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    // The name is compared exactly, including case, and the first match wins. Because at() throws
    // for a request that was not sent, a missing request fails the test instead of reading past
    // the vector.
    std::optional<std::string> header(std::size_t request, const std::string& name) const {
        for (const auto& [key, value] : session->requests.at(request).headers) {
            if (key == name) return value;
        }
        return std::nullopt;
    }

    IoHarness io;
    platform::AppConfiguration app;
    // Shared with the provider, so the recorded requests can still be read after the call.
    std::shared_ptr<ScriptedHttpSession> session = std::make_shared<ScriptedHttpSession>();
    std::shared_ptr<platform::LogSink> logSink = platform::LogSink::memory();
    // Empty by default, which makes the refresh answer with no credential unless a test sets one.
    std::optional<OpenAICredential> refreshed;
    std::exception_ptr refreshFailure;
    int refreshCalls = 0;
    std::exception_ptr failure;
};

// The key comes back with its surrounding spaces intact, unlike a refreshed access token, which is
// trimmed before it is sent. No answer is scripted, because none should be needed.
TEST_F(ClientSecretProviderTest, AnApiKeyIsTheTokenItselfWithoutAnyRequest) {
    auto provider = makeProvider();
    const OpenAICredential key(OpenAICredentialKind::apiKey, " sk-live ");
    EXPECT_EQ(token(provider, key), RealtimeTranslationSessionToken(" sk-live ", true, OpenAICredentialKind::apiKey));
    EXPECT_TRUE(session->requests.empty());
    EXPECT_EQ(refreshCalls, 0);
}

TEST_F(ClientSecretProviderTest, AChatGPTTokenIsExchangedForAClientSecret) {
    session->answer({ScriptedHttpSession::status(200, secretBody)});
    auto provider = makeProvider();

    EXPECT_EQ(token(provider, chatGPTCredential, "ja"),
              RealtimeTranslationSessionToken("ek_secret", false, OpenAICredentialKind::chatGPTAccessToken));

    ASSERT_EQ(session->requests.size(), 1u);
    const auto& request = session->requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://api.test/v1/realtime/translations/client_secrets");
    EXPECT_EQ(request.timeout, 60s);
    EXPECT_EQ(header(0, "Authorization"), "Bearer access-1");
    EXPECT_EQ(header(0, "User-Agent"), OpenAIRequestHeaders::userAgent(app));
    EXPECT_EQ(header(0, "Content-Type"), "application/json");
    // The expected body comes from the same builder the program uses, so this checks which
    // language is passed on, not the layout of the JSON.
    const Bytes expected = RealtimeTranslationRequestBuilder::clientSecretRequestBody("ja", {});
    EXPECT_EQ(request.body, std::string(expected.begin(), expected.end()));
}

// "tlh" is not accepted, so the request carries "de", the preferred "de-DE" without its region.
TEST_F(ClientSecretProviderTest, AnUnknownLanguageFallsBackToThePreferredOne) {
    session->answer({ScriptedHttpSession::status(200, secretBody)});
    auto provider = makeProvider();
    token(provider, chatGPTCredential, "tlh");
    const Bytes expected = RealtimeTranslationRequestBuilder::clientSecretRequestBody("de", {});
    ASSERT_EQ(session->requests.size(), 1u);
    EXPECT_EQ(session->requests[0].body, std::string(expected.begin(), expected.end()));
}

TEST_F(ClientSecretProviderTest, ASuccessWithoutASecretFailsAtOnce) {
    // In order: an empty value, a missing one, a number, text that is not JSON, an array, an empty
    // body and a byte that is invalid UTF-8.
    const std::vector<std::string> bodies = {R"({"value":""})", R"({"expires_at":1})", R"({"value":42})", "ek_plain",
                                             "[\"ek\"]", "", std::string("{\"value\":\"ek\xff\"}")};
    for (const auto& body : bodies) {
        session->requests.clear();
        // A 201 counts as success just like a 200, so the fault lies in the body. Three retries
        // would still be available, yet one request is expected.
        session->answer({ScriptedHttpSession::status(201, body)});
        auto provider = makeProvider();
        EXPECT_EQ(token(provider, chatGPTCredential), std::nullopt) << body;
        EXPECT_EQ(providerFailure(), Error::requestFailed("OpenAI did not return a translation client secret.")) << body;
        EXPECT_EQ(session->requests.size(), 1u) << body;
    }
}

TEST_F(ClientSecretProviderTest, ARejectedTokenIsRefreshedOnceAndTheNewTokenSent) {
    session->answer({ScriptedHttpSession::status(401), ScriptedHttpSession::status(200, secretBody)});
    // The space and the newline around the new token must be gone by the time it is sent: the
    // second header is exactly "Bearer access-2".
    refreshed = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, " access-2\n", "id-2", "refresh-2", 2);
    auto provider = makeProvider();

    EXPECT_EQ(token(provider, chatGPTCredential),
              RealtimeTranslationSessionToken("ek_secret", false, OpenAICredentialKind::chatGPTAccessToken));
    EXPECT_EQ(refreshCalls, 1);
    ASSERT_EQ(session->requests.size(), 2u);
    EXPECT_EQ(header(0, "Authorization"), "Bearer access-1");
    EXPECT_EQ(header(1, "Authorization"), "Bearer access-2");
}

TEST_F(ClientSecretProviderTest, ASecondRejectionEndsTheSignInWithoutAnotherRefresh) {
    // The one scripted 401 answers both requests, since the scripted session repeats its last
    // answer. The refreshed token is therefore rejected as well.
    session->answer({ScriptedHttpSession::status(401)});
    refreshed = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access-2");
    auto provider = makeProvider();

    EXPECT_EQ(token(provider, chatGPTCredential), std::nullopt);
    EXPECT_EQ(providerFailure(), Error::unauthorized());
    EXPECT_EQ(platform::localizedDescription(failure, platform::Localization()), "ChatGPT sign-in expired. Sign in again.");
    // The key is checked besides the English text, because translations are looked up by it.
    EXPECT_EQ(providerFailure()->localizedText().key, "chatGPTSignIn.expired");
    EXPECT_EQ(refreshCalls, 1);
    EXPECT_EQ(session->requests.size(), 2u);
}

TEST_F(ClientSecretProviderTest, ARefreshWithNothingUsableEndsWithoutASecondRequest) {
    // No credential, a credential of the wrong kind, and a token that is empty once trimmed all
    // count as nothing usable.
    const std::vector<std::optional<OpenAICredential>> outcomes = {
        std::nullopt,
        OpenAICredential(OpenAICredentialKind::apiKey, "sk-live"),
        OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, " \n "),
    };
    for (const auto& outcome : outcomes) {
        session->requests.clear();
        // The 200 is queued behind the 401 so that a wrongly sent second request would succeed and
        // show up as a token.
        session->answer({ScriptedHttpSession::status(401), ScriptedHttpSession::status(200, secretBody)});
        refreshed = outcome;
        refreshCalls = 0;
        auto provider = makeProvider();
        EXPECT_EQ(token(provider, chatGPTCredential), std::nullopt);
        EXPECT_EQ(providerFailure(), Error::unauthorized());
        EXPECT_EQ(refreshCalls, 1);
        EXPECT_EQ(session->requests.size(), 1u);
    }
}

TEST_F(ClientSecretProviderTest, AFailingRefreshIsPassedOnUnchanged) {
    session->answer({ScriptedHttpSession::status(401)});
    refreshFailure = std::make_exception_ptr(std::runtime_error("Your ChatGPT sign-in expired. Sign in again."));
    auto provider = makeProvider();
    token(provider, chatGPTCredential);
    EXPECT_EQ(providerFailure(), std::nullopt);
    // Equal exception pointers refer to the same exception object, so this rules out a rewrapped
    // copy with the same text.
    EXPECT_EQ(failure, refreshFailure);
}

TEST_F(ClientSecretProviderTest, ServerErrorsAreRetriedAfterTheirPauses) {
    session->answer({ScriptedHttpSession::status(503), ScriptedHttpSession::status(429), ScriptedHttpSession::status(500),
                     ScriptedHttpSession::status(200, secretBody)});
    // Four sends leave three gaps, so the 30s entry must not be waited for. Waiting for it would
    // overrun the 20s limit in token().
    auto provider = makeProvider({20ms, 40ms, 60ms, 30s});

    EXPECT_EQ(token(provider, chatGPTCredential),
              RealtimeTranslationSessionToken("ek_secret", false, OpenAICredentialKind::chatGPTAccessToken));
    ASSERT_EQ(session->sentAt.size(), 4u);
    const std::vector<std::chrono::milliseconds> pauses = {20ms, 40ms, 60ms};
    for (std::size_t index = 0; index < pauses.size(); ++index) {
        // Only the lower bound is checked, since a timer may fire late on a busy machine but not
        // early.
        EXPECT_GE(session->sentAt[index + 1] - session->sentAt[index], pauses[index]) << index;
    }
    EXPECT_EQ(refreshCalls, 0);
}

TEST_F(ClientSecretProviderTest, FourServerErrorsFailWithoutWaitingTheLastEntry) {
    session->answer({ScriptedHttpSession::status(503)});
    // The three real pauses add up to about 3ms. If the 30s entry were waited for after the last
    // failure, the 10s bound below would be exceeded.
    auto provider = makeProvider({1ms, 1ms, 1ms, 30s});
    const auto started = std::chrono::steady_clock::now();
    token(provider, chatGPTCredential);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(providerFailure(),
              Error::requestFailed("Could not create a translation client secret. Check the network and try again."));
    EXPECT_EQ(session->requests.size(), 4u);
}

TEST_F(ClientSecretProviderTest, OtherStatusesShowTheServiceMessage) {
    struct Row {
        std::string name;
        int status;
        std::string body;
        std::string message;
    };
    // A proxy's page: shown literally, on one line, cut to 200 characters.
    const std::string proxyPage =
        "<html><body>\r\n<h1>Access <b>denied</b></h1>\n" + std::string(1 << 20, 'x') + "</body></html>";
    // Each line break, whether "\r\n" or "\n", becomes a single space.
    const std::string proxyPageStart = "<html><body> <h1>Access <b>denied</b></h1> ";
    // The start is 43 characters long, so 156 x's bring it to 199, and the ellipsis makes 200. The
    // limit counts characters, not bytes: the ellipsis alone takes three bytes in UTF-8.
    const std::string proxyPageShown = proxyPageStart + std::string(199 - proxyPageStart.size(), 'x') + "\u2026";
    // A non-empty error text is preferred, then the body itself, then the fixed sentence for an
    // empty or undecodable body. The access token is masked in what is shown. In the last row the
    // escape character is dropped, its harmless remainder "[2J" stays, and "\r\n" turns into one
    // space.
    const std::vector<Row> rows = {
        {"error object with message", 400, R"({"error":{"message":"Invalid target language.","type":"invalid_request"}})",
         "Invalid target language."},
        {"error as a string", 403, R"({"error":"forbidden"})", "forbidden"},
        {"error object with empty message", 400, R"({"error":{"message":""}})", R"({"error":{"message":""}})"},
        {"empty body", 400, "", "Failed to create translation client secret."},
        {"body not JSON", 400, "Bad Request: missing session", "Bad Request: missing session"},
        {"body not UTF-8", 400, "\xc3\x28", "Failed to create translation client secret."},
        {"body echoing the access token", 422, "token access-1 not allowed", "token [redacted] not allowed"},
        {"1 MiB HTML page", 403, proxyPage, proxyPageShown},
        {"terminal escapes in the message", 400, R"({"error":{"message":"Denied\u001b[2J\r\nby proxy"}})",
         "Denied[2J by proxy"},
    };
    for (const auto& row : rows) {
        session->requests.clear();
        session->answer({ScriptedHttpSession::status(row.status, row.body)});
        auto provider = makeProvider();
        token(provider, chatGPTCredential);
        EXPECT_EQ(providerFailure(), Error::requestFailed(row.message)) << row.name;
        // Statuses 400, 403 and 422 are final: no retry and no refresh follows.
        EXPECT_EQ(session->requests.size(), 1u) << row.name;
    }
}

TEST_F(ClientSecretProviderTest, TransportFailuresNameTheApiHost) {
    using Code = TransportError::Code;
    const platform::LocalizedText resolve("network.resolveOpenAI",
                                          "Could not resolve %@. Check VPN, DNS, or network settings and try again.",
                                          {std::string("api.test")});
    const platform::LocalizedText reach("network.reachOpenAI", "Could not reach %@. Check the network and try again.",
                                        {std::string("api.test")});
    struct Row {
        Code code;
        platform::LocalizedText message;
        std::size_t requests;
    };
    // Connection and lookup failures use up all four attempts, while a failed secure connection or
    // a bad response ends after one. Only the two lookup codes get the "resolve" wording.
    const std::vector<Row> rows = {
        {Code::notConnectedToInternet, reach, 4}, {Code::timedOut, reach, 4},
        {Code::cannotConnectToHost, reach, 4},    {Code::networkConnectionLost, reach, 4},
        {Code::cannotFindHost, resolve, 4},       {Code::dnsLookupFailed, resolve, 4},
        {Code::secureConnectionFailed, reach, 1}, {Code::badServerResponse, reach, 1},
    };
    for (const auto& row : rows) {
        session->requests.clear();
        session->answer({ScriptedHttpSession::failure(row.code)});
        auto provider = makeProvider();
        token(provider, chatGPTCredential);
        EXPECT_EQ(providerFailure(), Error::network(row.message)) << row.code;
        EXPECT_EQ(session->requests.size(), row.requests) << row.code;
    }
    // failure still holds the last row's error here, so this checks that the host replaces the %@
    // placeholder in the final text.
    EXPECT_EQ(platform::localizedDescription(failure, platform::Localization()),
              "Could not reach api.test. Check the network and try again.");
}

// With no attempt made there is no status or transport error to report, so the general sentence is
// used.
TEST_F(ClientSecretProviderTest, AnEmptyDelayListSendsNothing) {
    auto provider = makeProvider({});
    token(provider, chatGPTCredential);
    EXPECT_EQ(providerFailure(), Error::requestFailed("Failed to create translation client secret."));
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(ClientSecretProviderTest, CancellationIsPassedOnNotTurnedIntoAMessage) {
    session->answer({ScriptedHttpSession::status(503)});
    // The long pauses make sure the cancellation arrives while the provider is waiting to retry
    // after the first 503.
    auto provider = makeProvider({10s, 10s, 10s, 10s});
    boost::asio::cancellation_signal signal;
    bool done = false;
    std::exception_ptr error;
    auto request = [&]() -> boost::asio::awaitable<void> {
        OpenAICredential credential = chatGPTCredential;
        std::string language = "fr";
        CredentialRefresh callback = refreshFunction();
        co_await provider.sessionBearerToken(std::move(credential), std::move(language), std::move(callback));
    };
    // token() offers no way to cancel, so the coroutine is spawned directly with a slot tied to
    // the signal. The handler records the exception that ends it.
    boost::asio::co_spawn(io.io, request, boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                              done = true;
                              error = e;
                          }));
    ASSERT_TRUE(io.runUntil([&] { return session->requests.size() == 1; }));
    // A coroutine started with co_spawn reacts to terminal cancellation by default. The 2s limit
    // that follows is well below the 10s pause, so passing it shows that the wait was interrupted.
    signal.emit(boost::asio::cancellation_type::terminal);
    ASSERT_TRUE(io.runUntil([&] { return done; }, 2s));
    // Needed before the next check, because providerFailure() is also empty when nothing was
    // thrown at all.
    ASSERT_TRUE(error);
    failure = error;
    EXPECT_EQ(providerFailure(), std::nullopt);
    EXPECT_EQ(session->requests.size(), 1u);
}

TEST(ClientSecretProviderConfiguration, ProductionPostsToTheApiHostWithFourAttempts) {
    platform::AppConfiguration app;
    app.apiHost = "localhost:8443";
    const auto configuration = HttpClientSecretProvider::Configuration::production(app);
    // The port stays part of the host, and the scheme is https even for localhost.
    EXPECT_EQ(configuration.clientSecretURL, "https://localhost:8443/v1/realtime/translations/client_secrets");
    // The pauses double from a quarter of a second to two seconds. As the last one is not waited
    // for, four failed attempts pause for 1.75 seconds in total. The extra parentheses keep the
    // macro from splitting the list at its commas.
    EXPECT_EQ(configuration.retryDelays, (std::vector<std::chrono::nanoseconds>{250'000'000ns, 500'000'000ns,
                                                                                 1'000'000'000ns, 2'000'000'000ns}));
    EXPECT_EQ(HttpClientSecretProvider::Configuration::production(platform::AppConfiguration()).clientSecretURL,
              "https://api.openai.com/v1/realtime/translations/client_secrets");
}

}  // namespace
}  // namespace orvanelle
