// The refreshing store and the credential refresh function over an in-memory store and a scripted
// token endpoint: what is written back, what is passed on, and one refresh at a time.

#include "credentials/RefreshingCredentialStore.h"
#include "credentials/CredentialRefresh.h"
#include "platform/Localization.h"
#include "support/IoHarness.h"
#include "support/MemoryCredentialStore.h"
#include "support/ScriptedHttpSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvanelle {
namespace {

using namespace std::chrono_literals;
using test::IoHarness;
using test::MemoryCredentialStore;
using test::ScriptedHttpSession;
using test::jwtWithPayload;

// The client's clock returns this same value, so whether a token is due depends only on the offset
// a test writes: now + 30 is refreshed, now + 3600 is left alone by a plain load.
constexpr std::int64_t now = 1'800'000'000;

// The payload carries nothing but the expiry in Unix seconds, so now + 30 becomes
// {"exp":1800000030}.
std::string tokenExpiringAt(std::int64_t expiry) { return jwtWithPayload(R"({"exp":)" + std::to_string(expiry) + "}"); }

// The default refresh token is the one the overlap test looks for in the first request body. The
// time of now - 60 differs from the refreshed credential's, so a stale time cannot pass for a new
// one.
OpenAICredential chatGPT(std::string accessToken, std::string refreshToken = "refresh-1") {
    return {OpenAICredentialKind::chatGPTAccessToken, std::move(accessToken), "id-1", std::move(refreshToken), now - 60};
}

// The three tokens come from tokensBody and the time from the client's clock, so comparing with
// this value also checks that the refresh stamped the credential anew.
const OpenAICredential refreshedCredential(OpenAICredentialKind::chatGPTAccessToken, "access-2", "id-2", "refresh-2", now);
const std::string tokensBody = R"({"id_token":"id-2","access_token":"access-2","refresh_token":"refresh-2"})";

class RefreshingStoreTest : public testing::Test {
protected:
    RefreshingStoreTest() {
        // The default script is a successful exchange. Tests that need another outcome call
        // answer() again before the load that should meet it.
        session->answer({ScriptedHttpSession::status(200, tokensBody)});
        auto client = std::make_shared<ChatGPTOAuthClient>(
            session, ChatGPTOAuthClient::Configuration{"https://auth.test", {1ms, 1ms, 1ms, 1ms, 1ms, 1ms}, "app_client"},
            platform::Logger(logSink, "app.orvanelle", "credentials"), [] { return now; });
        store = std::make_shared<RefreshingCredentialStore>(
            base, client, platform::Logger(logSink, "app.orvanelle", "credentials"));
    }

    // The result stays nullopt when the load throws, because the assignment never happens. An
    // empty result therefore means "nothing stored" only if failure is null as well.
    struct Call {
        std::shared_ptr<IoHarness::Outcome> outcome;
        std::shared_ptr<std::optional<OpenAICredential>> result = std::make_shared<std::optional<OpenAICredential>>();
    };

    // Spawns the load without driving the loop, so a test can have several calls pending before
    // runUntilIdle() or finish() lets them advance.
    Call startLoad(bool forced) {
        Call call;
        // The coroutine outlives this function, so it captures copies of the shared pointers; a
        // reference to the local call would dangle after the return.
        auto result = call.result;
        auto target = store;
        call.outcome = io.spawn([target, result, forced]() -> boost::asio::awaitable<void> {
            if (forced) {
                *result = co_await target->reloadCredentialForcingRefresh();
            } else {
                *result = co_await target->loadCredential();
            }
        });
        return call;
    }

    // Drives the loop until this one call is done and overwrites failure with its error or null.
    // Read failureText() before finishing the next call, or the earlier error is gone.
    std::optional<OpenAICredential> finish(const Call& call) {
        EXPECT_TRUE(io.runUntil([&] { return call.outcome->done; }));
        failure = call.outcome->error;
        return *call.result;
    }

    std::optional<OpenAICredential> load(bool forced = false) { return finish(startLoad(forced)); }

    // A plain std::runtime_error comes out as its own text, such as "store locked", so one helper
    // serves both store failures and sign-in failures.
    std::string failureText() const { return platform::localizedDescription(failure, platform::Localization()); }

    IoHarness io;
    std::shared_ptr<ScriptedHttpSession> session = std::make_shared<ScriptedHttpSession>();
    std::shared_ptr<platform::LogSink> logSink = platform::LogSink::memory();
    std::shared_ptr<MemoryCredentialStore> base = std::make_shared<MemoryCredentialStore>();
    std::shared_ptr<RefreshingCredentialStore> store;
    std::exception_ptr failure;
};

TEST_F(RefreshingStoreTest, LoadsWithoutRefreshOrWriteWhenNothingIsDue) {
    struct Row {
        std::string name;
        std::optional<OpenAICredential> stored;
    };
    // The last row's token expired five seconds ago, yet a plain load hands it back unchanged:
    // with no refresh token there is nothing to exchange, and that is not an error here.
    const std::vector<Row> rows = {
        {"nothing stored", std::nullopt},
        {"fresh ChatGPT token", chatGPT(tokenExpiringAt(now + 3600))},
        {"API key", OpenAICredential(OpenAICredentialKind::apiKey, "sk-live")},
        {"ChatGPT token without refresh token", OpenAICredential(OpenAICredentialKind::chatGPTAccessToken,
                                                                 tokenExpiringAt(now - 5))},
    };
    for (const auto& row : rows) {
        base->credential = row.stored;
        EXPECT_EQ(load(), row.stored) << row.name;
        // The streamed text is evaluated only when the check fails, so failureText() is not asked
        // about a null exception.
        EXPECT_EQ(failure, nullptr) << row.name << ": " << failureText();
    }
    // Checked once after the loop, since saves and requests add up over the rows: a single write
    // or request in one of them fails the test.
    EXPECT_TRUE(base->savedCredentials.empty());
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(RefreshingStoreTest, ADueRefreshIsSavedAndReturned) {
    // The token is still good for 30 seconds, so this pins that the refresh happens ahead of the
    // expiry, not after it.
    base->credential = chatGPT(tokenExpiringAt(now + 30));
    EXPECT_EQ(load(), refreshedCredential);
    EXPECT_EQ(base->savedCredentials, std::vector{refreshedCredential});
    EXPECT_EQ(session->requests.size(), 1u);
}

TEST_F(RefreshingStoreTest, TheForcedReloadRefreshesAFreshTokenToo) {
    // The same expiry loads without a request in the first test; only the forced flag makes the
    // difference.
    base->credential = chatGPT(tokenExpiringAt(now + 3600));
    EXPECT_EQ(load(true), refreshedCredential);
    EXPECT_EQ(base->savedCredentials, std::vector{refreshedCredential});
}

TEST_F(RefreshingStoreTest, FailuresArePassedOnAndLeaveTheStoredCredentialAlone) {
    const auto stored = chatGPT(tokenExpiringAt(now + 30));

    base->credential = stored;
    session->answer({ScriptedHttpSession::status(400, R"({"error":"invalid_grant"})")});
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(failureText(), "Your ChatGPT sign-in expired. Sign in again.");
    EXPECT_EQ(base->credential, stored);

    session->answer({ScriptedHttpSession::status(200, tokensBody)});
    // The exchange now succeeds and only the save fails. The caller gets the store's error and not
    // the new credential, which was never stored.
    base->saveFailure = std::make_exception_ptr(std::runtime_error("store locked"));
    EXPECT_EQ(load(), std::nullopt);
    EXPECT_EQ(failureText(), "store locked");

    // saveFailure is still set, but loading comes first, so the load's error is the one reported.
    base->loadFailure = std::make_exception_ptr(std::runtime_error("store unreadable"));
    EXPECT_EQ(load(true), std::nullopt);
    EXPECT_EQ(failureText(), "store unreadable");

    EXPECT_EQ(base->credential, stored);
    EXPECT_TRUE(base->savedCredentials.empty());
}

TEST_F(RefreshingStoreTest, ForcedReloadWithoutRefreshTokenAsksForANewSignIn) {
    // A refresh token of blanks counts as none. The message lacks the "Your" of a rejected
    // exchange, so the check tells the two paths apart, and no request is sent.
    base->credential = chatGPT(tokenExpiringAt(now + 3600), "   ");
    EXPECT_EQ(load(true), std::nullopt);
    EXPECT_EQ(failureText(), "ChatGPT sign-in expired. Sign in again.");
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(RefreshingStoreTest, SaveAndClearGoStraightToTheWrappedStore) {
    const OpenAICredential key(OpenAICredentialKind::apiKey, "sk-live");
    auto saved = io.spawn([&]() -> boost::asio::awaitable<void> {
        // The copy is moved into the store, which leaves key intact for the comparison below.
        OpenAICredential toSave = key;
        co_await store->saveCredential(std::move(toSave));
    });
    io.runUntilIdle();
    EXPECT_EQ(base->credential, key);
    auto cleared = io.spawn([&]() -> boost::asio::awaitable<void> { co_await store->clearCredential(); });
    io.runUntilIdle();
    EXPECT_TRUE(saved->done && cleared->done);
    EXPECT_EQ(base->credential, std::nullopt);
    EXPECT_EQ(base->clears, 1);
    // Neither saving nor clearing reads the old credential first, so both still work when that one
    // is unreadable.
    EXPECT_EQ(base->loads, 0);
}

// A provider that rotates refresh tokens accepts each once: a second request with the same token
// would cost the user a new sign-in. Callers that overlap share one request.
TEST_F(RefreshingStoreTest, OverlappingLoadsShareOneTokenRequest) {
    base->credential = chatGPT(tokenExpiringAt(now + 30));
    // Holding the gate before the loads start keeps the first request open while the other callers
    // arrive; otherwise it could finish before they overlap.
    session->gate.hold();

    auto first = startLoad(false);
    auto second = startLoad(false);
    auto forced = startLoad(true);
    io.runUntilIdle();
    ASSERT_EQ(session->gate.waitingCount(), 1u);
    session->gate.releaseAll();

    EXPECT_EQ(finish(first), refreshedCredential);
    EXPECT_EQ(finish(second), refreshedCredential);
    // The forced reload would not trust a plain load's result, so it refreshed again, with the new
    // refresh token.
    EXPECT_EQ(finish(forced), refreshedCredential);
    // Three callers make two requests: the plain loads share the one with refresh-1, the forced
    // reload sends refresh-2. A second refresh-1 would mean it used a credential read before the
    // first save.
    ASSERT_EQ(session->requests.size(), 2u);
    EXPECT_NE(session->requests[0].body.find(R"("refresh_token":"refresh-1")"), std::string::npos);
    EXPECT_NE(session->requests[1].body.find(R"("refresh_token":"refresh-2")"), std::string::npos);
}

TEST_F(RefreshingStoreTest, OverlappingForcedReloadsShareOneTokenRequest) {
    base->credential = chatGPT(tokenExpiringAt(now + 3600));
    session->gate.hold();
    auto first = startLoad(true);
    auto second = startLoad(true);
    // With an hour left, this load would need no request by itself. It joins the forced refresh
    // already under way and so returns the new credential, not the stored one.
    auto plain = startLoad(false);
    io.runUntilIdle();
    session->gate.releaseAll();

    EXPECT_EQ(finish(first), refreshedCredential);
    EXPECT_EQ(finish(second), refreshedCredential);
    EXPECT_EQ(finish(plain), refreshedCredential);
    EXPECT_EQ(session->requests.size(), 1u);
    EXPECT_EQ(base->savedCredentials.size(), 1u);
}

TEST_F(RefreshingStoreTest, AWaitingCallerGetsTheFailureOfTheRefreshItWaitedFor) {
    base->credential = chatGPT(tokenExpiringAt(now + 30));
    // A bare 401 without a body leads to the same sign-in message as a 400 with invalid_grant.
    session->answer({ScriptedHttpSession::status(401)});
    session->gate.hold();
    auto first = startLoad(false);
    auto second = startLoad(false);
    io.runUntilIdle();
    session->gate.releaseAll();

    EXPECT_EQ(finish(first), std::nullopt);
    EXPECT_EQ(failureText(), "Your ChatGPT sign-in expired. Sign in again.");
    EXPECT_EQ(finish(second), std::nullopt);
    EXPECT_EQ(failureText(), "Your ChatGPT sign-in expired. Sign in again.");
    EXPECT_EQ(session->requests.size(), 1u);

    // Nothing stays in flight after a failure.
    session->answer({ScriptedHttpSession::status(200, tokensBody)});
    EXPECT_EQ(load(), refreshedCredential);
}

TEST_F(RefreshingStoreTest, TheCredentialRefreshFunctionForcesARefreshAndSavesIt) {
    auto refresh = makeCredentialRefresh(store);
    std::optional<OpenAICredential> result;
    auto run = [&] {
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> { result = co_await refresh(); });
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }));
        failure = outcome->error;
    };

    // With an empty store the function yields nothing and reports no error, so a caller has to
    // handle an empty result separately from a failure.
    run();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(failure, nullptr);

    base->credential = chatGPT(tokenExpiringAt(now + 3600));
    run();
    EXPECT_EQ(result, refreshedCredential);
    EXPECT_EQ(base->credential, refreshedCredential);

    // An API key has nothing to refresh, so it comes back as stored. Both counts below stay at the
    // one left by the ChatGPT run.
    const OpenAICredential key(OpenAICredentialKind::apiKey, "sk-live");
    base->credential = key;
    run();
    EXPECT_EQ(result, key);
    EXPECT_EQ(base->savedCredentials.size(), 1u);
    EXPECT_EQ(session->requests.size(), 1u);
}

}  // namespace
}  // namespace orvanelle
