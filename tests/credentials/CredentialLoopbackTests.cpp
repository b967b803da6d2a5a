// Token refresh and session client secrets end to end: the real token client, refreshing store,
// credential refresh function and client-secret provider over the Beast session, against the fake
// token and client secret endpoints on loopback TLS.

#include "credentials/RefreshingCredentialStore.h"
#include "credentials/CredentialRefresh.h"
#include "platform/network/NetworkTestSupport.h"
#include "platform/Localization.h"
#include "realtime/HttpClientSecretProvider.h"
#include "support/MemoryCredentialStore.h"
#include "support/ScriptedHttpSession.h"
#include "support/fake_auth/FakeAuthEndpoints.h"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using network::test::ClientLoop;
using test::FakeAuthEndpoints;
using test::FakeHttpRoute;
using test::FakeService;
using test::MemoryCredentialStore;
using test::jwtWithPayload;
using Clock = std::chrono::steady_clock;

// Runs the production credential path over real TLS connections and checks what reaches the
// server, what is stored and what is logged. The fixture chains the parts: the token client feeds
// the refreshing store, the store backs the refresh callback, and the secret provider receives
// that callback when a session starts. Both endpoints live on one fake service and are reached
// through one TimedSession. Tests script the endpoints, run startSession() or load(), which block
// until attempt() has the result, and then look at the requests, the memory store and the failure
// text. Expiries are built from the system clock because no fixed clock is injected here.
std::int64_t secondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The expiry is fixed when the token is built, and real time goes on afterwards. Tests therefore
// use lifetimes well away from the 60-second margin, such as 30 and 90 seconds.
std::string tokenExpiringIn(std::int64_t seconds) {
    return jwtWithPayload(R"({"exp":)" + std::to_string(secondsNow() + seconds) + "}");
}

// Passes requests on and notes when each was sent.
class TimedSession final : public network::NetworkSession {
public:
    explicit TimedSession(std::shared_ptr<network::NetworkSession> inner) : inner_(std::move(inner)) {}

    // Web sockets pass through without being noted, so the gaps concern HTTP requests alone.
    std::shared_ptr<network::WebSocketTask> webSocketTask(const network::WebSocketRequest& request) override {
        return inner_->webSocketTask(request);
    }
    boost::asio::awaitable<network::HttpResponse> send(network::HttpRequest request) override {
        {
            // The inner block releases the lock before the coroutine suspends. Held across
            // co_await, it could be unlocked on another thread, which std::mutex forbids, and it
            // would block gaps() for the whole request.
            std::lock_guard lock(mutex_);
            // Noted before the request goes out, so a gap holds the server's answer time plus the
            // pause. That keeps the pause a valid lower bound for the gap.
            sentAt_.push_back(Clock::now());
        }
        co_return co_await inner_->send(std::move(request));
    }

    std::vector<Clock::duration> gaps() const {
        std::lock_guard lock(mutex_);
        std::vector<Clock::duration> result;
        // Starts at 1 because each gap needs a predecessor: four requests give three gaps, and
        // none or one give an empty list.
        for (std::size_t index = 1; index < sentAt_.size(); ++index) result.push_back(sentAt_[index] - sentAt_[index - 1]);
        return result;
    }

private:
    std::shared_ptr<network::NetworkSession> inner_;
    // Guards the send times, which are written by the coroutine and read by the test thread;
    // mutable so that the const gaps() can lock it.
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> sentAt_;
};

class CredentialLoopbackTest : public testing::Test {
protected:
    CredentialLoopbackTest() {
        // The service is a member, so it already has its port when this body runs. Token and
        // client secret requests go to the same host and are told apart by their path.
        app.apiHost = "localhost:" + std::to_string(service.port());
        app.authHost = app.apiHost;
        app.oauthClientID = "app_0123456789abcdefABCDEFGH";
        // Starts with the production delays, so tests that do not call build() themselves wait the
        // real pauses.
        build(ChatGPTOAuthClient::Configuration::production(app).retryDelays,
              HttpClientSecretProvider::Configuration::production(app).retryDelays);
    }

    // Reads `app` afresh, so a test can change the configuration and call this again to have it
    // take effect. The order matters, as each object is handed the one built before it. The
    // session, the memory store and the log sink are kept, along with what they have recorded.
    void build(std::vector<std::chrono::nanoseconds> tokenDelays, std::vector<std::chrono::nanoseconds> secretDelays) {
        auto configuration = ChatGPTOAuthClient::Configuration::production(app);
        configuration.retryDelays = std::move(tokenDelays);
        oauthClient = std::make_shared<ChatGPTOAuthClient>(session, configuration,
                                                           platform::Logger(logSink, app.loggerSubsystem(), "credentials"));
        store = std::make_shared<RefreshingCredentialStore>(
            base, oauthClient, platform::Logger(logSink, app.loggerSubsystem(), "credentials"));
        // Must be remade together with the store; a callback from an earlier build would go on
        // refreshing through the earlier store and client.
        refresh = makeCredentialRefresh(store);
        auto secrets = HttpClientSecretProvider::Configuration::production(app);
        secrets.retryDelays = std::move(secretDelays);
        provider = std::make_shared<HttpClientSecretProvider>(
            session, secrets, HttpClientSecretProvider::Environment{app, {}, logSink});
    }

    // What the session does before it opens the socket: load, then turn the credential into a token.
    std::optional<RealtimeTranslationSessionToken> startSession() {
        return attempt([this]() -> boost::asio::awaitable<RealtimeTranslationSessionToken> {
            auto loaded = co_await store->loadCredential();
            // Turns a missing credential into an ordinary failure, which attempt() records,
            // instead of dereferencing an empty optional.
            if (!loaded) throw std::runtime_error("no credential");
            OpenAICredential credential = *loaded;
            std::string language = "fr";
            // Copied because the provider takes the callback by move, and the fixture's own must
            // remain for the next start.
            CredentialRefresh callback = refresh;
            co_return co_await provider->sessionBearerToken(std::move(credential), std::move(language), std::move(callback));
        });
    }

    std::optional<OpenAICredential> load(bool forced) {
        auto result = attempt([this, forced]() -> boost::asio::awaitable<std::optional<OpenAICredential>> {
            // The forced path goes through the callback, as after a rejected token, and does not
            // ask whether a refresh is due; the other path leaves that decision to the store.
            if (forced) co_return co_await refresh();
            co_return co_await store->loadCredential();
        });
        // Flattens two layers: the outer one is empty if the operation threw, the inner one if the
        // store had nothing. Both give std::nullopt, so tests that expect an error also check the
        // failure text.
        return result ? *result : std::nullopt;
    }

    // Runs `operation` on the client's loop; a failure is kept in `failure` and its text in
    // `errorTexts`.
    template <typename Operation>
    auto attempt(Operation operation) -> std::optional<typename decltype(operation())::value_type> {
        using Value = typename decltype(operation())::value_type;
        // Cleared first so that a success does not leave the previous operation's failure behind.
        // The collected texts are kept for the whole test.
        failure = nullptr;
        // The future needs a default value, which a session token has not.
        auto wrapped = [operation = std::move(operation)]() -> boost::asio::awaitable<std::optional<Value>> {
            Value value = co_await operation();
            std::optional<Value> result(std::move(value));
            co_return result;
        };
        auto future = boost::asio::co_spawn(loop.executor(), std::move(wrapped), boost::asio::use_future);
        // The test thread blocks here while the client's loop does the work. 30 seconds leaves
        // ample room for the longest production schedule, whose pauses come to 7.75 s.
        if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("operation did not finish in time");
        try {
            // Rethrows on the test thread whatever the coroutine threw, which is how failures
            // reach the handler below.
            return future.get();
        } catch (...) {
            // Has to be set before the next line, because failureText() reads it.
            failure = std::current_exception();
            errorTexts.push_back(failureText());
            return std::nullopt;
        }
    }

    std::string failureText() const { return platform::localizedDescription(failure, platform::Localization()); }

    // Returns the requests received since the test began, not since the last operation, so table
    // tests compare with running totals.
    std::vector<test::FakeRequest> tokenRequests() const { return FakeAuthEndpoints::requestsTo(service, FakeAuthEndpoints::tokenPath); }
    std::vector<test::FakeRequest> secretRequests() const {
        return FakeAuthEndpoints::requestsTo(service, FakeAuthEndpoints::clientSecretsPath);
    }

    // Members are built in this order and destroyed in reverse. The session needs the service's
    // certificate file and the loop's executor, so both must come first, and they outlive the
    // objects that use them.
    FakeService service;
    ClientLoop loop;
    std::shared_ptr<TimedSession> session = std::make_shared<TimedSession>(std::make_shared<network::BeastNetworkSession>(
        loop.executor(), std::make_shared<network::TlsConfiguration>(service.caFile()), nullptr));
    platform::AppConfiguration app;
    std::shared_ptr<platform::LogSink> logSink = platform::LogSink::memory();
    // Stands in for persistent storage: tests put the starting credential here and read back what
    // the refreshing store saved.
    std::shared_ptr<MemoryCredentialStore> base = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<ChatGPTOAuthClient> oauthClient;
    std::shared_ptr<RefreshingCredentialStore> store;
    CredentialRefresh refresh;
    std::shared_ptr<HttpClientSecretProvider> provider;
    std::exception_ptr failure;
    std::vector<std::string> errorTexts;
};

TEST_F(CredentialLoopbackTest, ARejectedAccessTokenIsRefreshedOnceAndTheSecondRequestCarriesTheNewOne) {
    // Both tokens have at least an hour left, so neither is due for a refresh. The 401 is then the
    // sole reason for the token request.
    const std::string access1 = tokenExpiringIn(3600);
    const std::string access2 = tokenExpiringIn(7200);
    base->credential = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, access1, "id-1", "refresh-1", secondsNow());
    FakeAuthEndpoints::answerClientSecretRequests(
        service, {FakeAuthEndpoints::status(401, R"({"error":{"message":"expired"}})"), FakeAuthEndpoints::clientSecret("ek_live")});
    FakeAuthEndpoints::answerTokenRequests(service, {FakeAuthEndpoints::tokens(access2, "refresh-2", "id-2")});

    auto token = startSession();

    ASSERT_TRUE(token) << failureText();
    EXPECT_EQ(*token, RealtimeTranslationSessionToken("ek_live", false, OpenAICredentialKind::chatGPTAccessToken));
    const auto secrets = secretRequests();
    ASSERT_EQ(secrets.size(), 2u);
    EXPECT_EQ(secrets[0].header("Authorization"), "Bearer " + access1);
    EXPECT_EQ(secrets[1].header("Authorization"), "Bearer " + access2);
    const auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].method, "POST");
    EXPECT_EQ(tokens[0].header("Content-Type"), "application/json");
    EXPECT_EQ(boost::json::parse(tokens[0].body),
              boost::json::parse(R"({"client_id":"app_0123456789abcdefABCDEFGH","grant_type":"refresh_token","refresh_token":"refresh-1"})"));
    // The replacement must reach the underlying store, including the new refresh token; otherwise
    // the next refresh would send the one already used.
    ASSERT_TRUE(base->credential);
    EXPECT_EQ(base->credential->value, access2);
    EXPECT_EQ(base->credential->refreshToken, "refresh-2");
    EXPECT_EQ(base->credential->idToken, "id-2");
}

TEST_F(CredentialLoopbackTest, ASecondRejectionAsksForANewSignInWithoutAnotherRefresh) {
    base->credential = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(3600), "id-1", "refresh-1",
                                        secondsNow());
    // The single 401 is repeated for the second request, so the new access token is rejected as
    // well.
    FakeAuthEndpoints::answerClientSecretRequests(service, {FakeAuthEndpoints::status(401)});
    FakeAuthEndpoints::answerTokenRequests(service, {FakeAuthEndpoints::tokens(tokenExpiringIn(7200), "refresh-2")});

    EXPECT_EQ(startSession(), std::nullopt);
    EXPECT_EQ(failureText(), "ChatGPT sign-in expired. Sign in again.");
    // Two secret requests but one token request: the refresh is tried once per start, which keeps
    // a service that rejects every token from causing an endless loop.
    EXPECT_EQ(secretRequests().size(), 2u);
    EXPECT_EQ(tokenRequests().size(), 1u);
}

TEST_F(CredentialLoopbackTest, ClientSecretServerErrorsAreRetriedAfterTheProductionPauses) {
    base->credential = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(3600), std::nullopt,
                                        "refresh-1", secondsNow());
    // The same answer is used three times, so the fourth request is the first to succeed and
    // exactly three pauses are taken.
    auto unavailable = FakeAuthEndpoints::status(503);
    FakeAuthEndpoints::answerClientSecretRequests(service, {unavailable, unavailable, unavailable, FakeAuthEndpoints::clientSecret("ek_late")});

    auto token = startSession();

    ASSERT_TRUE(token) << failureText();
    EXPECT_EQ(token->value, "ek_late");
    const auto gaps = session->gaps();
    ASSERT_EQ(gaps.size(), 3u);
    const std::vector<std::chrono::milliseconds> pauses = {250ms, 500ms, 1000ms};
    // The first gap must lie between 250 ms and 1 s, the second between 500 ms and 1.25 s, the
    // third between 1 s and 1.75 s. The 750 ms allowance covers the request itself and a slow
    // machine.
    for (std::size_t index = 0; index < pauses.size(); ++index) {
        EXPECT_GE(gaps[index], pauses[index]) << index;
        EXPECT_LT(gaps[index], pauses[index] + 750ms) << index;
    }
    // Also shows that the measured gaps are free of token requests, which the shared session would
    // have counted too.
    EXPECT_TRUE(tokenRequests().empty());
}

TEST_F(CredentialLoopbackTest, ClientSecretRefusalsShowTheServiceMessage) {
    struct Row {
        std::string name;
        std::string body;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"error object", R"({"error":{"message":"Unsupported target language.","type":"invalid_request_error"}})",
         "Unsupported target language."},
        {"empty body", "", "Failed to create translation client secret."},
        {"not JSON", "upstream said no", "upstream said no"},
    };
    base->credential = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(3600), std::nullopt,
                                        "refresh-1", secondsNow());
    for (const auto& row : rows) {
        FakeAuthEndpoints::answerClientSecretRequests(service, {FakeAuthEndpoints::status(400, row.body)});
        EXPECT_EQ(startSession(), std::nullopt) << row.name;
        EXPECT_EQ(failureText(), row.message) << row.name;
    }
    // One request per row, so a 400 is not retried.
    EXPECT_EQ(secretRequests().size(), rows.size());
    EXPECT_TRUE(tokenRequests().empty());
}

TEST_F(CredentialLoopbackTest, TokenEndpointAnswers) {
    // Set 100 seconds back so that the strict comparison below detects a new refresh time even
    // though times are kept in whole seconds.
    const std::int64_t lastRefresh = secondsNow() - 100;
    // The access token is valid for another hour, so nothing would be sent without forcing. Being
    // forced, the refresh cannot fall back on this token when the answer lacks a new one.
    const OpenAICredential stored(OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(3600), "id-1", "refresh-1",
                                  lastRefresh);
    struct Row {
        std::string name;
        FakeHttpRoute answer;
        std::optional<std::string> message;  // nothing: succeeds
    };
    const std::vector<Row> rows = {
        {"invalid_grant", FakeAuthEndpoints::status(400, R"({"error":"invalid_grant","error_description":"reused"})"),
         "Your ChatGPT sign-in expired. Sign in again."},
        {"401", FakeAuthEndpoints::status(401, R"({"error":"server_error"})"), "Your ChatGPT sign-in expired. Sign in again."},
        {"no access token", FakeAuthEndpoints::tokens(std::nullopt, "refresh-2"), "Token refresh did not return an access token."},
        {"no refresh token", FakeAuthEndpoints::tokens("access-2", std::nullopt), std::nullopt},
    };
    for (const auto& row : rows) {
        // Put back for each row, because a successful refresh replaces what the store holds.
        base->credential = stored;
        FakeAuthEndpoints::answerTokenRequests(service, {row.answer});
        auto result = load(true);
        if (row.message) {
            EXPECT_EQ(result, std::nullopt) << row.name;
            EXPECT_EQ(failureText(), *row.message) << row.name;
            // A failed refresh must leave the stored credential untouched, so that a refusal or an
            // incomplete answer does not sign the user out or lose the refresh token.
            EXPECT_EQ(base->credential, stored) << row.name;
        } else {
            ASSERT_TRUE(result) << row.name << ": " << failureText();
            EXPECT_EQ(result->value, "access-2");
            EXPECT_EQ(result->refreshToken, "refresh-1");
            EXPECT_EQ(result->idToken, "id-1");
            EXPECT_GT(*result->lastRefreshEpochSeconds, lastRefresh);
            EXPECT_EQ(base->credential, result);
        }
    }
    // One request per row: neither the refusals nor the answer without an access token are
    // retried.
    EXPECT_EQ(tokenRequests().size(), rows.size());
}

TEST_F(CredentialLoopbackTest, TokenEndpointUnavailableSixTimesWaitsThenGivesUp) {
    // 30 seconds of life puts the token inside the margin, so a plain load triggers the refresh.
    base->credential = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(30), std::nullopt,
                                        "refresh-1", secondsNow());
    FakeAuthEndpoints::answerTokenRequests(service, {FakeAuthEndpoints::status(503)});
    // The five pauses add up to 250 + 500 + 1000 + 2000 + 4000 = 7750 ms. With 4 s of allowance
    // the limit is 11.75 s, which a wait of the last 8 s entry would exceed at 15.75 s.
    const auto started = Clock::now();

    EXPECT_EQ(load(false), std::nullopt);

    EXPECT_EQ(failureText(), "Token refresh could not reach " + app.authHost + " reliably. Check the network and try again.");
    EXPECT_EQ(tokenRequests().size(), 6u);
    const auto gaps = session->gaps();
    ASSERT_EQ(gaps.size(), 5u);
    const std::vector<std::chrono::milliseconds> pauses = {250ms, 500ms, 1000ms, 2000ms, 4000ms};
    for (std::size_t index = 0; index < pauses.size(); ++index) {
        EXPECT_GE(gaps[index], pauses[index]) << index;
        EXPECT_LT(gaps[index], pauses[index] + 750ms) << index;
    }
    // The last entry (8 s) is never waited.
    EXPECT_LT(Clock::now() - started, 7750ms + 4s);
}

TEST_F(CredentialLoopbackTest, ALoadRefreshesOnlyWhenDue) {
    FakeAuthEndpoints::answerTokenRequests(service, {FakeAuthEndpoints::tokens(tokenExpiringIn(3600), "refresh-2")});
    struct Row {
        std::string name;
        OpenAICredential credential;
        bool refreshed;
    };
    const std::int64_t day = 86400;
    // Time that passes during the test moves every row toward being due. The 90-second token has
    // 30 seconds to spare before the margin, and an age of exactly eight days can only grow past
    // the limit.
    const std::vector<Row> rows = {
        {"expires in 90 s", {OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(90), std::nullopt, "refresh-1", secondsNow()}, false},
        {"expires in 30 s", {OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(30), std::nullopt, "refresh-1", secondsNow()}, true},
        {"opaque token refreshed 7 days ago", {OpenAICredentialKind::chatGPTAccessToken, "opaque", std::nullopt, "refresh-1", secondsNow() - 7 * day}, false},
        {"opaque token refreshed 8 days ago", {OpenAICredentialKind::chatGPTAccessToken, "opaque", std::nullopt, "refresh-1", secondsNow() - 8 * day}, true},
    };
    // A running total, since the service keeps the requests of earlier rows; the record of saved
    // credentials is cleared for each row instead.
    std::size_t expectedRequests = 0;
    for (const auto& row : rows) {
        base->credential = row.credential;
        base->savedCredentials.clear();
        auto result = load(false);
        ASSERT_TRUE(result) << row.name << ": " << failureText();
        if (row.refreshed) ++expectedRequests;
        EXPECT_EQ(tokenRequests().size(), expectedRequests) << row.name;
        // A load that does not refresh must not write to the store either.
        EXPECT_EQ(base->savedCredentials.size(), row.refreshed ? 1u : 0u) << row.name;
        EXPECT_EQ(*result == row.credential, !row.refreshed) << row.name;
    }
}

TEST_F(CredentialLoopbackTest, WithoutAClientIdentifierNoTokenRequestIsSent) {
    // The client built by the constructor already has an identifier in its configuration, so
    // clearing it in `app` has no effect until build() runs again.
    app.oauthClientID.reset();
    build({1ms}, {1ms});
    base->credential = OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, tokenExpiringIn(30), std::nullopt,
                                        "refresh-1", secondsNow());
    EXPECT_EQ(load(true), std::nullopt);
    EXPECT_NE(failureText().find("ORVANELLE_OAUTH_CLIENT_ID"), std::string::npos) << failureText();
    // Counts requests to any path, so the refusal has to come before anything is sent at all.
    EXPECT_EQ(service.httpRequests().size(), 0u);
}

TEST_F(CredentialLoopbackTest, NoSecretReachesTheLogOrAnErrorText) {
    // Two entries allow two attempts, just enough for the 503 followed by a success that the
    // refresh below is given.
    build({1ms, 1ms}, {1ms, 1ms});
    // 20 seconds of life makes the first load refresh, so both generations of tokens pass through
    // the code that logs.
    const std::string access1 = tokenExpiringIn(20);
    const std::string access2 = tokenExpiringIn(3600);
    // These must match the values used in the credentials and scripted answers below; a value that
    // never occurs there would make its search pass without proving anything.
    const std::vector<std::string> secrets = {access1, access2, "refresh-secret-1", "refresh-secret-2", "id-secret-1",
                                              "id-secret-2", "ek_secret_value", "sk-proj-secret-key"};

    // Save, then a load that refreshes, then a session start whose requests fail.
    auto saved = attempt([this, &access1]() -> boost::asio::awaitable<bool> {
        OpenAICredential credential(OpenAICredentialKind::chatGPTAccessToken, access1, "id-secret-1", "refresh-secret-1",
                                    secondsNow());
        co_await store->saveCredential(std::move(credential));
        co_return true;
    });
    ASSERT_TRUE(saved);
    // One script serves two refreshes. The load uses up the 503 and the tokens; the 400 is left
    // for the forced refresh that the rejected session start causes later.
    FakeAuthEndpoints::answerTokenRequests(
        service, {FakeAuthEndpoints::status(503), FakeAuthEndpoints::tokens(access2, "refresh-secret-2", "id-secret-2"),
                  FakeAuthEndpoints::status(400, R"({"error_description":"refresh-secret-2 was already used"})")});
    ASSERT_TRUE(load(false)) << failureText();
    ASSERT_EQ(base->credential->value, access2);

    // The service refuses with a body that repeats the access token.
    FakeAuthEndpoints::answerClientSecretRequests(service, {FakeAuthEndpoints::status(400, "bad token " + access2)});
    // The token just obtained is valid for an hour, so this start makes no token request and does
    // not use up the 400 still waiting there.
    EXPECT_EQ(startSession(), std::nullopt);
    EXPECT_EQ(failureText(), "bad token [redacted]");

    // Rejected, and the forced refresh refused with a message that repeats the refresh token.
    FakeAuthEndpoints::answerClientSecretRequests(service, {FakeAuthEndpoints::status(401, R"({"value":"ek_secret_value"})")});
    // The 401 leads to the forced refresh, which meets the remaining 400. The text shown is
    // therefore the token endpoint's, with the refresh token replaced.
    EXPECT_EQ(startSession(), std::nullopt);
    EXPECT_EQ(failureText(), "[redacted] was already used");

    // An API key never goes to these endpoints and is never logged either.
    base->credential = OpenAICredential(OpenAICredentialKind::apiKey, "sk-proj-secret-key");
    ASSERT_TRUE(startSession());

    const auto records = logSink->records();
    ASSERT_FALSE(records.empty());
    bool sawDebug = false;
    for (const auto& record : records) {
        // Requires at least one debug record, which shows that the sink keeps that level and that
        // the search covers the more detailed messages.
        sawDebug = sawDebug || record.level == "debug";
        for (const auto& secret : secrets) EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
    }
    EXPECT_TRUE(sawDebug);
    ASSERT_FALSE(errorTexts.empty());
    // Covers the text of each failure collected by attempt(), since a secret could leak through
    // what the user sees as well as through the log.
    for (const auto& text : errorTexts) {
        for (const auto& secret : secrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace orvanelle
