// The token client against a scripted HTTP session: when a refresh is due, the token request, the
// retry loop and every message.

#include "credentials/ChatGPTOAuthClient.h"
#include "platform/Localization.h"
#include "platform/Sleep.h"
#include "support/IoHarness.h"
#include "support/ScriptedHttpSession.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvanelle {

// Drives the token client with scripted HTTP answers and a fixed clock, so expiry arithmetic,
// request counts and messages can be checked exactly. A test scripts the session's answers, builds
// a client with makeClient(), runs it through refresh() and then inspects the returned credential,
// the typed error from oauthFailure() and the requests the session recorded. The session and log
// sink belong to the fixture and are shared by the clients a test builds, so table tests that
// count requests clear the record before each row. Printing an error as its text lets a failed
// comparison show the message.
static void PrintTo(const ChatGPTOAuthError& error, std::ostream* stream) { *stream << error.what(); }

namespace {

using namespace std::chrono_literals;
using network::TransportError;
using test::IoHarness;
using test::ScriptedHttpSession;
using test::jwtWithPayload;
using Case = ChatGPTOAuthError::Case;

// The clock that makeClient() injects returns this value, so expiries can be placed to the second
// and a credential refreshed in a test carries exactly this number as its last refresh time.
constexpr std::int64_t now = 1'800'000'000;
// 8 days of 86,400 seconds each, the age at which a refresh falls due whatever the token's own
// expiry says.
constexpr std::int64_t eightDays = 691'200;

// The payload piece alone, as a JWT carries it between its dots.
std::string payloadPiece(const std::string& payloadJSON) {
    // Builds a whole token and cuts it between the first and last dot. For "h.p.s" the first dot
    // is at 1, so the cut starts at 2 and runs 3 - 2 = 1 character, giving "p".
    const std::string token = jwtWithPayload(payloadJSON);
    const auto first = token.find('.') + 1;
    return token.substr(first, token.rfind('.') - first);
}

// The number is spliced in without quotes because a quoted exp is rejected, as the expiry table
// shows; 42 becomes {"exp":42}.
std::string tokenExpiringAt(std::int64_t expiry) { return jwtWithPayload(R"({"exp":)" + std::to_string(expiry) + "}"); }

// By default the credential was refreshed a minute ago, which keeps the eight-day rule out of play
// and leaves the access token's expiry to decide whether a refresh is due. Passing std::nullopt as
// the last argument stands for a credential that was never refreshed.
OpenAICredential chatGPT(std::string accessToken, std::optional<std::string> refreshToken = "refresh-1",
                         std::optional<std::int64_t> lastRefresh = now - 60) {
    return {OpenAICredentialKind::chatGPTAccessToken, std::move(accessToken), "id-1", std::move(refreshToken), lastRefresh};
}

class ChatGPTOAuthClientTest : public testing::Test {
protected:
    // The number of delays is the number of attempts, so six entries allow six requests; at 1 ms
    // each, the five pauses between them cost next to nothing. The client identifier is the second
    // parameter, so a test that varies it must spell out the delays as well.
    ChatGPTOAuthClient makeClient(std::vector<std::chrono::nanoseconds> delays = {1ms, 1ms, 1ms, 1ms, 1ms, 1ms},
                                  std::optional<std::string> clientID = "app_0123456789abcdefABCDEFGH") {
        return ChatGPTOAuthClient(session, ChatGPTOAuthClient::Configuration{"https://auth.test", std::move(delays), clientID},
                                  platform::Logger(logSink, "app.orvanelle", "credentials"), [] { return now; });
    }

    // Runs a refresh to its end; the failure, if any, is kept in `failure`.
    std::optional<OpenAICredential> refresh(ChatGPTOAuthClient& client, OpenAICredential credential, bool force) {
        // Stays empty when the refresh throws, because the assignment after co_await is then never
        // reached. A caller can therefore compare with std::nullopt to expect a failure.
        std::optional<OpenAICredential> result;
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            result = co_await client.refreshIfNeeded(credential, force);
        });
        // The 20 seconds are a ceiling for a hung coroutine, not an expected duration; the loop
        // stops as soon as the outcome is marked done.
        EXPECT_TRUE(io.runUntil([&] { return outcome->done; }, 20s));
        // Overwritten on each call, also with null after a success, so that a row in a table test
        // does not see the failure of the row before it.
        failure = outcome->error;
        return result;
    }

    // Rethrows the stored exception to get its type back. Nothing is returned both when there was
    // no failure and when the failure was of another type, so a comparison with an expected token
    // error fails in either case.
    std::optional<ChatGPTOAuthError> oauthFailure() const {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const ChatGPTOAuthError& error) {
            return error;
        } catch (...) {
        }
        return std::nullopt;
    }

    IoHarness io;
    // Outlives the clients built on it within a test: recorded requests add up across clients
    // until a test clears them, while each new script is set with answer().
    std::shared_ptr<ScriptedHttpSession> session = std::make_shared<ScriptedHttpSession>();
    std::shared_ptr<platform::LogSink> logSink = platform::LogSink::memory();
    std::exception_ptr failure;
};

// The spaces around the id token and the newline after the access token are deliberate. Tests
// expect "id-2" and "access-2", which holds only if the client trims what the server sends.
const std::string tokensBody =
    R"({"id_token":" id-2 ","access_token":"access-2\n","refresh_token":"refresh-2"})";

TEST(ChatGPTOAuthClientExpiry, ReadsExpFromTheUnverifiedPayload) {
    struct Row {
        std::string name;
        std::string token;
        std::optional<std::int64_t> expiry;
    };
    // An expiry counts only if it is a JSON number above zero that fits a signed 64-bit integer.
    // 18446744073709551615 is 2^64 - 1, which fits an unsigned integer but not a signed one, and
    // 1e30 would overflow a plain conversion. Empty pieces are skipped before counting, so in
    // "..header...payload.." the payload is still the second piece. "abcde" has 5 characters, one
    // past a multiple of four; a lone base64 character carries 6 bits and cannot make a byte.
    const std::vector<Row> rows = {
        {"integer", tokenExpiringAt(1'900'000'000), 1'900'000'000},
        {"fraction truncated", jwtWithPayload(R"({"exp":1900000000.5})"), 1'900'000'000},
        {"two pieces are enough", "header." + payloadPiece(R"({"exp":42})"), 42},
        {"empty pieces dropped", "..header..." + payloadPiece(R"({"exp":42})") + "..", 42},
        {"string exp", jwtWithPayload(R"({"exp":"1900000000"})"), std::nullopt},
        {"zero", jwtWithPayload(R"({"exp":0})"), std::nullopt},
        {"negative", jwtWithPayload(R"({"exp":-5})"), std::nullopt},
        {"absent", jwtWithPayload(R"({"sub":"user"})"), std::nullopt},
        {"beyond 64 bits", jwtWithPayload(R"({"exp":18446744073709551615})"), std::nullopt},
        {"beyond 64 bits as a real", jwtWithPayload(R"({"exp":1e30})"), std::nullopt},
        {"payload not an object", jwtWithPayload("[1,2]"), std::nullopt},
        {"payload not JSON", jwtWithPayload("exp=5"), std::nullopt},
        {"one piece", "sk-not-a-jwt", std::nullopt},
        {"bad base64", "header.!!!!.signature", std::nullopt},
        {"length one past a multiple of four", "header.abcde.signature", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ChatGPTOAuthClient::jwtExpirationEpochSeconds(row.token), row.expiry) << row.name;
    }
}

// Two independent reasons make a refresh due: the access token expires within 60 seconds, or the
// last refresh is at least eight days old. An unknown refresh time alone is no reason, and a token
// whose expiry cannot be read falls back on the age rule.
TEST_F(ChatGPTOAuthClientTest, ShouldRefreshOnExpiryMarginAndOnTheEightDayRule) {
    auto client = makeClient();
    struct Row {
        std::string name;
        OpenAICredential credential;
        bool due;
    };
    // Both limits are inclusive: now + 60 is due and now + 61 is not; an age of 691,200 seconds is
    // due and 691,199 is not. Nine days is 777,600 seconds, so that row is due although its token
    // has two hours left. The smallest 64-bit value guards the age calculation, since subtracting
    // it from now would overflow a signed integer.
    const std::vector<Row> rows = {
        {"expires in 90 s, refreshed recently", chatGPT(tokenExpiringAt(now + 90)), false},
        {"expires in 30 s", chatGPT(tokenExpiringAt(now + 30)), true},
        {"expires in exactly 60 s", chatGPT(tokenExpiringAt(now + 60)), true},
        {"expires in 61 s", chatGPT(tokenExpiringAt(now + 61)), false},
        {"already expired, never refreshed", chatGPT(tokenExpiringAt(now - 10), "refresh-1", std::nullopt), true},
        {"not a JWT, never refreshed", chatGPT("opaque", "refresh-1", std::nullopt), false},
        {"not a JWT, refreshed eight days ago", chatGPT("opaque", "refresh-1", now - eightDays), true},
        {"not a JWT, refreshed a second short of eight days", chatGPT("opaque", "refresh-1", now - eightDays + 1), false},
        {"valid for hours, refreshed nine days ago", chatGPT(tokenExpiringAt(now + 7200), "refresh-1", now - 9 * 86400), true},
        {"corrupt refresh time far in the past", chatGPT("opaque", "refresh-1", std::numeric_limits<std::int64_t>::min()), true},
    };
    for (const auto& row : rows) EXPECT_EQ(client.shouldRefresh(row.credential), row.due) << row.name;
}

TEST_F(ChatGPTOAuthClientTest, ApiKeysAndCredentialsWithoutRefreshTokenAreLeftAloneUnlessForced) {
    auto client = makeClient();
    // Gives the key a refresh token and a nine-day-old refresh time and also forces the refresh,
    // so nothing but its kind can be what leaves it unchanged.
    const OpenAICredential apiKey(OpenAICredentialKind::apiKey, "sk-live", std::nullopt, "refresh", now - 9 * 86400);
    EXPECT_EQ(refresh(client, apiKey, true), apiKey);
    EXPECT_EQ(failure, nullptr);

    // A refresh token made of whitespace must behave exactly like a missing one. The access token
    // has already expired, so a refresh is due in both rounds and the lack of a usable refresh
    // token is what decides the result.
    for (const std::optional<std::string>& refreshToken : {std::optional<std::string>(), std::optional<std::string>(" \n\t")}) {
        const auto expired = chatGPT(tokenExpiringAt(now - 10), refreshToken);
        EXPECT_EQ(refresh(client, expired, false), expired);
        EXPECT_EQ(failure, nullptr);

        // The same credential that passed through unchanged now fails, because a caller that
        // forces a refresh needs a new token and there is nothing to get one with. The wording
        // differs from the "Your ChatGPT sign-in expired" text used when the server refuses the
        // refresh token.
        EXPECT_EQ(refresh(client, expired, true), std::nullopt);
        EXPECT_EQ(oauthFailure(), ChatGPTOAuthError::reauthenticationRequired(
                                      {"error.chatGPTExpired", "ChatGPT sign-in expired. Sign in again."}));
    }
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(ChatGPTOAuthClientTest, ANotDueCredentialComesBackWithoutARequest) {
    auto client = makeClient();
    // 90 seconds left lies outside the 60-second margin, and the default refresh time is a minute
    // old, so neither rule applies.
    const auto fresh = chatGPT(tokenExpiringAt(now + 90));
    EXPECT_EQ(refresh(client, fresh, false), fresh);
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(ChatGPTOAuthClientTest, PostsTheRefreshTokenAsJSONToTheTokenEndpointAndBuildsTheNewCredential) {
    session->answer({ScriptedHttpSession::status(200, tokensBody)});
    auto client = makeClient();

    // 30 seconds left makes the refresh due without forcing it. The padding around the stored
    // refresh token must be gone from the request body checked below.
    auto result = refresh(client, chatGPT(tokenExpiringAt(now + 30), "  refresh-1 \n"), false);

    ASSERT_EQ(session->requests.size(), 1u);
    const auto& request = session->requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://auth.test/oauth/token");
    // Compares the whole header list, so an extra header fails the test as surely as a missing
    // one.
    EXPECT_EQ(request.headers, (network::Headers{{"Content-Type", "application/json"}}));
    EXPECT_EQ(request.timeout, 60s);
    // Both sides are parsed before they are compared, so member order and whitespace in the body
    // do not matter.
    EXPECT_EQ(boost::json::parse(request.body), boost::json::parse(R"({"client_id":"app_0123456789abcdefABCDEFGH",
        "grant_type":"refresh_token","refresh_token":"refresh-1"})"));
    EXPECT_EQ(result, OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access-2", "id-2", "refresh-2", now));
}

TEST_F(ChatGPTOAuthClientTest, MissingTokensInTheAnswer) {
    struct Row {
        std::string name;
        std::string body;
        OpenAICredential credential;
        bool force;
        std::optional<OpenAICredential> expected;  // nothing: fails for want of an access token
    };
    // Due by age alone: the last refresh was exactly eight days ago while the access token has
    // another hour. This is the one situation in the table where the old access token can stand in
    // for a missing new one.
    const auto notExpiring = chatGPT(tokenExpiringAt(now + 3600), " refresh-1 ", now - eightDays);
    const auto expiring = chatGPT(tokenExpiringAt(now + 30), " refresh-1 ");
    // An answer without an access token is tolerated only if the refresh was not forced and the
    // old token is not about to expire; a forced refresh would otherwise hand back the very token
    // the caller wanted replaced. Missing refresh and id tokens are taken from the stored
    // credential. The stored refresh token comes back with its padding, " refresh-1 ", because
    // trimming applies to the request and not to what is kept.
    const std::vector<Row> rows = {
        {"no access token, old one still valid: kept", R"({"refresh_token":"refresh-2"})", notExpiring, false,
         OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, notExpiring.value, "id-1", "refresh-2", now)},
        {"no access token on a forced refresh", R"({"refresh_token":"refresh-2"})", notExpiring, true, std::nullopt},
        {"no access token while the old one expires", R"({"refresh_token":"refresh-2"})", expiring, false, std::nullopt},
        {"blank access token counts as none", R"({"access_token":"  "})", expiring, false, std::nullopt},
        {"no refresh token: the stored one kept as stored", R"({"access_token":"access-2"})", expiring, false,
         OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access-2", "id-1", " refresh-1 ", now)},
        {"non-string members ignored", R"({"access_token":"access-2","refresh_token":7,"id_token":null})", expiring, true,
         OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access-2", "id-1", " refresh-1 ", now)},
    };
    for (const auto& row : rows) {
        session->answer({ScriptedHttpSession::status(200, row.body)});
        auto client = makeClient();
        auto result = refresh(client, row.credential, row.force);
        EXPECT_EQ(result, row.expected) << row.name;
        // Rows that expect a credential stop at the comparison above; the others must also fail
        // with this exact error and not with some other one that leaves the result empty.
        if (!row.expected) {
            EXPECT_EQ(oauthFailure(), ChatGPTOAuthError::unexpectedResponse({"error.tokenRefreshMissingAccessToken",
                                                                             "Token refresh did not return an access token."}))
                << row.name;
        }
    }
}

TEST_F(ChatGPTOAuthClientTest, WithoutAClientIdentifierNothingIsSentAndTheMessageNamesTheSetting) {
    // A missing identifier and a blank one must be refused alike, before the first attempt, which
    // is why no request may be recorded after both rounds.
    for (const std::optional<std::string>& clientID : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
        auto client = makeClient({1ms, 1ms, 1ms, 1ms, 1ms, 1ms}, clientID);
        refresh(client, chatGPT(tokenExpiringAt(now + 30)), true);
        auto error = oauthFailure();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Case::tokenRequestFailed);
        // Checks for the variable's name and not the whole sentence, so the message can be
        // reworded as long as it still tells the user which setting to supply.
        EXPECT_NE(std::string(error->what()).find("ORVANELLE_OAUTH_CLIENT_ID"), std::string::npos) << error->what();
    }
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(ChatGPTOAuthClientTest, RefusalsBecomeTheirErrors) {
    struct Row {
        std::string name;
        // Consumed in order, with the last one repeated for further requests. That is how the "503
        // six times" row needs a single answer for its six requests.
        std::vector<ScriptedHttpSession::Answer> answers;
        ChatGPTOAuthError expected;
        std::size_t requests;
    };
    const auto reauth = ChatGPTOAuthError::reauthenticationRequired({"", "Your ChatGPT sign-in expired. Sign in again."});
    auto failed = [](std::string text) { return ChatGPTOAuthError::tokenRequestFailed({"", std::move(text)}); };
    auto status = ScriptedHttpSession::status;
    // A description of a megabyte of markup: shown literally, on one line, cut to 200 characters.
    const std::string hugeDescription = R"({"error":"invalid_request","error_description":"<h1>Bad\ngateway</h1>)" +
                                        std::string(1 << 20, 'x') + R"("})";
    // The visible markup is 4 + 11 + 5 = 20 characters, the JSON newline having become a space.
    // With 179 of the x characters and the ellipsis that makes 200, so the ellipsis counts toward
    // the limit, and it counts as one character although UTF-8 stores it in three bytes.
    const std::string hugeShown = "<h1>Bad gateway</h1>" + std::string(179, 'x') + "\u2026";
    // Refusals that mean a new sign-in are recognised first: a 401 with any body, or one of the
    // listed codes in "error", its "code" or its "type". Otherwise the text comes from
    // error_description, then the error object's message, then the code, and last a sentence with
    // the status. 503 and 429 use up all attempts, and the server's own "rate_limited" is not
    // shown. An unreadable 200 is not retried: the last row's two requests are one 503 and one
    // 200.
    const std::vector<Row> rows = {
        {"1 MiB markup description", {status(400, hugeDescription)}, failed(hugeShown), 1},
        {"control characters in the description",
         {status(400, R"({"error":"invalid_request","error_description":"Bad\u0007\u001b]0;owned\u0007 scope"})")},
         failed("Bad]0;owned scope"), 1},
        {"invalid_grant", {status(400, R"({"error":"invalid_grant","error_description":"Refresh token reused"})")}, reauth, 1},
        {"invalid_token in an error object", {status(400, R"({"error":{"code":"invalid_token"}})")}, reauth, 1},
        {"unauthorized as the error type", {status(403, R"({"error":{"type":"unauthorized","message":"no"}})")}, reauth, 1},
        {"any 401", {status(401, "<html>nope</html>")}, reauth, 1},
        {"error_description wins", {status(400, R"({"error":"invalid_request","error_description":"  Bad scope  "})")},
         failed("Bad scope"), 1},
        {"error object message", {status(400, R"({"error":{"message":"Refresh token malformed","code":"bad"}})")},
         failed("Refresh token malformed"), 1},
        {"code when there is no message", {status(400, R"({"error":"invalid_request"})")}, failed("invalid_request"), 1},
        {"empty body", {status(400, "")}, failed("Token refresh failed with status 400."), 1},
        {"body not JSON", {status(400, "Bad Request")}, failed("Token refresh failed with status 400."), 1},
        {"other status", {status(302, "")}, failed("Token refresh failed with status 302."), 1},
        {"503 six times", {status(503, "")},
         failed("Token refresh could not reach auth.test reliably. Check the network and try again."), 6},
        {"429 six times", {status(429, R"({"error":"rate_limited"})")},
         failed("Token refresh could not reach auth.test reliably. Check the network and try again."), 6},
        {"success body not an object", {status(200, "[]")},
         ChatGPTOAuthError::unexpectedResponse({"", "Token refresh returned an invalid response."}), 1},
        {"success body not JSON", {status(503, ""), status(200, "ok")},
         ChatGPTOAuthError::unexpectedResponse({"", "Token refresh returned an invalid response."}), 2},
    };
    for (const auto& row : rows) {
        // The session is shared by the rows, so without clearing, the request count of one row
        // would include those of the rows before it.
        session->requests.clear();
        session->answer(row.answers);
        auto client = makeClient();
        refresh(client, chatGPT(tokenExpiringAt(now + 30)), false);
        EXPECT_EQ(oauthFailure(), row.expected) << row.name << ": " << (oauthFailure() ? oauthFailure()->what() : "");
        EXPECT_EQ(session->requests.size(), row.requests) << row.name;
    }
}

TEST_F(ChatGPTOAuthClientTest, TransportFailures) {
    using Code = TransportError::Code;
    // The two name lookup failures get their own advice. The other transport failures share the
    // sentence below, which lacks the word "reliably" used when the server did answer but with
    // retryable statuses.
    const std::string resolve = "Token refresh could not resolve auth.test. Check VPN, DNS, or network settings and try again.";
    const std::string reach = "Token refresh could not reach auth.test. Check the network and try again.";
    struct Row {
        Code code;
        std::string message;
        std::size_t requests;
    };
    // Failures that may pass are tried six times. A failed secure connection, a cancelled request
    // and an unclassified failure end after one request, although they show the same text as an
    // unreachable host.
    const std::vector<Row> rows = {
        {Code::cannotFindHost, resolve, 6},      {Code::dnsLookupFailed, resolve, 6},
        {Code::timedOut, reach, 6},              {Code::cannotConnectToHost, reach, 6},
        {Code::networkConnectionLost, reach, 6}, {Code::notConnectedToInternet, reach, 6},
        {Code::secureConnectionFailed, reach, 1}, {Code::cancelled, reach, 1},
        {Code::other, reach, 1},
    };
    for (const auto& row : rows) {
        session->requests.clear();
        session->answer({ScriptedHttpSession::failure(row.code)});
        auto client = makeClient();
        refresh(client, chatGPT(tokenExpiringAt(now + 30)), false);
        EXPECT_EQ(oauthFailure(), ChatGPTOAuthError::tokenRequestFailed({"", row.message})) << row.code;
        EXPECT_EQ(session->requests.size(), row.requests) << row.code;
    }
}

TEST_F(ChatGPTOAuthClientTest, RetriesPauseForEachEntryButTheLast) {
    // Mixes a transport failure, a server error and a rate limit to show that they draw on one
    // list of delays instead of each starting its own.
    session->answer({ScriptedHttpSession::failure(TransportError::Code::timedOut), ScriptedHttpSession::status(500),
                     ScriptedHttpSession::status(429), ScriptedHttpSession::status(200, tokensBody)});
    // The fourth attempt succeeds, so only the first three entries are waited. Had a 5 s entry
    // been used too early, the test would still pass its lower bounds but take visibly longer.
    auto client = makeClient({20ms, 40ms, 60ms, 5s, 5s, 5s});

    auto result = refresh(client, chatGPT(tokenExpiringAt(now + 30)), false);

    ASSERT_TRUE(result) << platform::localizedDescription(failure, platform::Localization());
    EXPECT_EQ(result->value, "access-2");
    ASSERT_EQ(session->sentAt.size(), 4u);
    const std::vector<std::chrono::milliseconds> pauses = {20ms, 40ms, 60ms};
    for (std::size_t index = 0; index < pauses.size(); ++index) {
        // Checks a lower bound only, because a timer may fire late on a busy machine but must not
        // fire early.
        EXPECT_GE(session->sentAt[index + 1] - session->sentAt[index], pauses[index]) << index;
    }
}

TEST_F(ChatGPTOAuthClientTest, TheLastEntryIsNeverWaitedAndAnEmptyListSendsNothing) {
    session->answer({ScriptedHttpSession::status(503)});
    // Three entries mean three requests with two pauses of 1 ms between them. Waiting the last
    // entry would take at least 30 seconds and break the 10-second limit below.
    auto client = makeClient({1ms, 1ms, 30s});
    const auto started = std::chrono::steady_clock::now();
    refresh(client, chatGPT(tokenExpiringAt(now + 30)), true);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(session->requests.size(), 3u);

    session->requests.clear();
    // With no entries there is no first attempt either. The client must still end in an error,
    // since it has no new credential to return.
    auto noAttempts = makeClient({});
    refresh(noAttempts, chatGPT(tokenExpiringAt(now + 30)), true);
    EXPECT_EQ(oauthFailure(), ChatGPTOAuthError::tokenRequestFailed(
                                  {"", "Token refresh could not reach auth.test. Check the network and try again."}));
    EXPECT_TRUE(session->requests.empty());
}

TEST_F(ChatGPTOAuthClientTest, CancellingDuringAPauseEndsWithTheCancellationAndNoFurtherRequest) {
    session->answer({ScriptedHttpSession::status(503)});
    // The pause is much longer than the 2 seconds allowed for finishing below, so the test cannot
    // pass by the timer simply running out.
    auto client = makeClient({10s, 10s, 10s, 10s, 10s, 10s});
    boost::asio::cancellation_signal signal;
    bool done = false;
    std::exception_ptr error;
    // Spawned directly and not through the fixture's refresh(), because the cancellation slot has
    // to be bound to the completion handler.
    boost::asio::co_spawn(io.io, client.refreshIfNeeded(chatGPT(tokenExpiringAt(now + 30)), true),
                          boost::asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, OpenAICredential) {
                              done = true;
                              error = e;
                          }));
    // Cancelling before the first request went out would test a different path, so the loop runs
    // until the session has recorded it.
    ASSERT_TRUE(io.runUntil([&] { return session->requests.size() == 1; }));
    // Coroutines started with co_spawn react to terminal cancellation by default; weaker kinds
    // would be filtered out unless the coroutine enabled them.
    signal.emit(boost::asio::cancellation_type::terminal);
    ASSERT_TRUE(io.runUntil([&] { return done; }, 2s));
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), std::exception);
    // The exact exception type is left open. What matters is that it is not a token error, which
    // would present a deliberate stop to the user as a failed refresh.
    try {
        std::rethrow_exception(error);
    } catch (const ChatGPTOAuthError&) {
        ADD_FAILURE() << "a cancellation must not become a token error";
    } catch (...) {
    }
    EXPECT_EQ(session->requests.size(), 1u);
}

TEST_F(ChatGPTOAuthClientTest, TheRefreshTokenNeverReachesAMessageOrTheLog) {
    const std::string secret = "rt-secret-7f3a";
    // The 503 forces a retry before the refusal, so the log is searched after both a retried and a
    // final failure. The second body must contain the same text as the variable above, or the
    // redaction would have nothing to replace.
    session->answer({ScriptedHttpSession::status(503),
                     ScriptedHttpSession::status(400, R"({"error_description":"token rt-secret-7f3a is malformed"})")});
    auto client = makeClient();
    refresh(client, chatGPT(tokenExpiringAt(now + 30), secret), false);
    auto error = oauthFailure();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->what()), "token [redacted] is malformed");
    // Without any records the loop below would check nothing and still pass.
    ASSERT_FALSE(logSink->records().empty());
    for (const auto& record : logSink->records()) EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
}

TEST(ChatGPTOAuthClientConfiguration, ProductionUsesTheConfiguredHostAndClientAndSixAttempts) {
    platform::AppConfiguration app;
    EXPECT_EQ(app.authHost, "auth.openai.com");
    EXPECT_EQ(app.oauthClientID, std::nullopt);
    app.authHost = "127.0.0.1:8443";
    app.oauthClientID = "app_0123456789abcdefABCDEFGH";
    const auto configuration = ChatGPTOAuthClient::Configuration::production(app);
    EXPECT_EQ(configuration.authIssuer, "https://127.0.0.1:8443");
    EXPECT_EQ(configuration.oauthClientID, "app_0123456789abcdefABCDEFGH");
    // The delays double from 250 ms to 8 s. Six entries give six attempts, but the last is not
    // waited, so the pauses add up to at most 7.75 s.
    EXPECT_EQ(configuration.retryDelays,
              (std::vector<std::chrono::nanoseconds>{250'000'000ns, 500'000'000ns, 1'000'000'000ns, 2'000'000'000ns,
                                                     4'000'000'000ns, 8'000'000'000ns}));
}

TEST(ChatGPTOAuthClientConfiguration, EnvironmentOverridesHostAndClientIdentifier) {
    // Values come from a lookup function passed in, so the test does not depend on or change the
    // environment of its own process.
    auto configured = platform::AppConfiguration::fromEnvironment([](const std::string& name) -> std::optional<std::string> {
        if (name == "ORVANELLE_AUTH_HOST") return "localhost:9443";
        if (name == "ORVANELLE_OAUTH_CLIENT_ID") return "app_abc";
        return std::nullopt;
    });
    EXPECT_EQ(configured.authHost, "localhost:9443");
    EXPECT_EQ(configured.oauthClientID, "app_abc");

    auto empty = platform::AppConfiguration::fromEnvironment([](const std::string&) -> std::optional<std::string> { return ""; });
    EXPECT_EQ(empty.authHost, "auth.openai.com");
    EXPECT_EQ(empty.oauthClientID, std::nullopt);
}

TEST_F(ChatGPTOAuthClientTest, TheCodeExchangeSharesTheRequestLoopAndItsMessages) {
    struct Row {
        std::string name;
        std::vector<ScriptedHttpSession::Answer> answers;
        // Nothing here means the row expects a credential; its message is then not looked at.
        std::optional<Case> failureCase;
        std::string message;
        std::size_t attempts;
    };
    // Retry rules and the order of message sources match the refresh, but the texts speak of an
    // exchange, and an expired grant blames the sign-in link. A missing access token is an error
    // here in any case, because there is no earlier credential to fall back on. The authorization
    // code is redacted just as the refresh token is.
    const std::vector<Row> rows = {
        {"tokens", {ScriptedHttpSession::status(200, tokensBody)}, std::nullopt, "", 1},
        {"503 then tokens", {ScriptedHttpSession::status(503), ScriptedHttpSession::status(200, tokensBody)}, std::nullopt, "", 2},
        {"expired code", {ScriptedHttpSession::status(400, R"({"error":"invalid_grant"})")}, Case::reauthenticationRequired,
         "This ChatGPT sign-in link expired. Try signing in again.", 1},
        {"401", {ScriptedHttpSession::status(401)}, Case::reauthenticationRequired,
         "This ChatGPT sign-in link expired. Try signing in again.", 1},
        {"server echoes the code", {ScriptedHttpSession::status(400, R"({"error_description":"bad code the-code"})")},
         Case::tokenRequestFailed, "bad code [redacted]", 1},
        {"empty 400", {ScriptedHttpSession::status(400)}, Case::tokenRequestFailed, "Token exchange failed with status 400.", 1},
        {"no access token", {ScriptedHttpSession::status(200, R"({"refresh_token":"refresh-2"})")}, Case::unexpectedResponse,
         "Token exchange did not return an access token.", 1},
        {"unreachable", {ScriptedHttpSession::failure(TransportError::Code::secureConnectionFailed)}, Case::tokenRequestFailed,
         "Token exchange could not reach auth.test. Check the network and try again.", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        session->requests.clear();
        session->answer(row.answers);
        auto client = makeClient();
        std::optional<OpenAICredential> result;
        auto outcome = io.spawn([&]() -> boost::asio::awaitable<void> {
            // These named strings live in the coroutine's frame, so they last until the exchange
            // has finished.
            std::string code = "the-code";
            std::string redirect = "http://localhost:28411/auth/callback";
            std::string verifier = "verifier-0123456789";
            result = co_await client.exchangeAuthorizationCode(code, redirect, verifier);
        });
        ASSERT_TRUE(io.runUntil([&] { return outcome->done; }, 20s));
        // This test does not go through refresh(), so it stores the failure itself for
        // oauthFailure() to read.
        failure = outcome->error;
        EXPECT_EQ(session->requests.size(), row.attempts);
        if (!row.failureCase) {
            ASSERT_TRUE(result);
            EXPECT_EQ(*result, OpenAICredential(OpenAICredentialKind::chatGPTAccessToken, "access-2", "id-2", "refresh-2", now));
            const auto& request = session->requests.front();
            EXPECT_EQ(request.url, "https://auth.test/oauth/token");
            // Unlike the refresh, the exchange sends a form and not JSON. The body is compared as
            // plain text, so the order of the fields counts, and the redirect address must be
            // percent-encoded, with ":" as %3A and "/" as %2F.
            EXPECT_EQ(request.body,
                      "grant_type=authorization_code&code=the-code&redirect_uri=http%3A%2F%2Flocalhost%3A28411%2Fauth%2F"
                      "callback&client_id=app_0123456789abcdefABCDEFGH&code_verifier=verifier-0123456789");
            continue;
        }
        ASSERT_TRUE(oauthFailure());
        EXPECT_EQ(oauthFailure()->kind(), *row.failureCase);
        EXPECT_EQ(oauthFailure()->localizedText().englishText, row.message);
    }
}

}  // namespace
}  // namespace orvanelle
