// HTTP requests of the Beast session against the fake service's responder over loopback.

#include "platform/network/NetworkTestSupport.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <string>

namespace orvanelle::network::test {
namespace {

using orvanelle::test::FakeHttpRoute;
using orvanelle::test::FakeService;
using orvanelle::test::FakeServiceOptions;
using Code = TransportError::Code;
using Clock = std::chrono::steady_clock;

constexpr const char* clientSecrets = "/v1/realtime/translations/client_secrets";

// Names match in either case, as HTTP header names do, and the first match wins. The size test
// comes first because this form of std::equal reads as many characters of name as key has. An
// absent header gives nullopt, which stays distinct from one with an empty value.
std::optional<std::string> headerOf(const HttpResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            return value;
        }
    }
    return std::nullopt;
}

class HttpRequestTest : public LoopbackServiceTest {
protected:
    // Starts the request without waiting for it, so that a test can bound the wait itself and then
    // look for a failure in the future. A test that just needs the response uses loop.run instead.
    std::future<HttpResponse> post(const std::string& url, std::chrono::milliseconds timeout = 10s) {
        return loop.start(session->send(HttpRequest("POST", url, {}, "{}", timeout)));
    }
};

TEST_F(HttpRequestTest, SendsMethodHeadersAndBodyAndReturnsTheResponse) {
    service.setRoute(clientSecrets, FakeHttpRoute{201, R"({"value":"ek_secret"})"});
    const std::string body = R"({"session":{"model":"gpt-realtime-translate"}})";
    // The query string is there to show that it reaches the service as part of the target, not
    // just the path.
    HttpRequest request("POST", service.httpURL(std::string(clientSecrets) + "?trace=1"),
                        {{"Authorization", "Bearer access"}, {"Content-Type", "application/json"}, {"User-Agent", "Orvanelle/0.1.0"}},
                        body);

    auto response = loop.run(session->send(request));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"value":"ek_secret"})");
    EXPECT_EQ(headerOf(response, "Content-Type"), "application/json");
    // The wait comes before at(0), which would throw on an empty list.
    ASSERT_TRUE(service.waitForHttpRequests(1, 5s));
    auto seen = service.httpRequests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, std::string(clientSecrets) + "?trace=1");
    EXPECT_EQ(seen.body, body);
    // The request sets neither Content-Length nor Host, so the session has to derive the one from
    // the body and the other from the URL, port included.
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(seen.header("Authorization"), "Bearer access");
    EXPECT_EQ(seen.header("User-Agent"), "Orvanelle/0.1.0");
    EXPECT_EQ(seen.header("Host"), "localhost:" + std::to_string(service.port()));
    EXPECT_EQ(seen.serverName, "localhost");
}

// The URL alone decides where the connection goes: the request still reaches the loopback service
// although its Host names another machine.
TEST_F(HttpRequestTest, AHostHeaderFromTheCallerReplacesTheDefault) {
    service.setRoute("/token", FakeHttpRoute{200, "{}"});
    HttpRequest request("GET", service.httpURL("/token"), {{"Host", "auth.example"}}, "");

    loop.run(session->send(request));

    ASSERT_TRUE(service.waitForHttpRequests(1, 5s));
    auto seen = service.httpRequests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.header("Host"), "auth.example");
}

class HttpStatusTest : public HttpRequestTest, public testing::WithParamInterface<int> {};

TEST_P(HttpStatusTest, AnyStatusIsAResponseNotAFailure) {
    service.setRoute(clientSecrets, FakeHttpRoute{GetParam(), R"({"error":{"message":"no"}})"});

    auto response = loop.run(session->send(HttpRequest("POST", service.httpURL(clientSecrets), {}, "{}")));

    EXPECT_EQ(response.status, GetParam());
    // HTTP allows no body with 204, so the route's JSON must not show up there; with 404, for
    // example, it comes through unchanged.
    EXPECT_EQ(response.body, GetParam() == 204 ? "" : R"({"error":{"message":"no"}})");
}

INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest, testing::Values(204, 401, 404, 429, 500, 503));

TEST_F(HttpRequestTest, AnUnansweredRequestTimesOutAtItsTimeout) {
    service.setRoute("/slow", FakeHttpRoute{200, "", "text/plain", true});
    auto start = Clock::now();

    auto response = post(service.httpURL("/slow"), 300ms);

    // The outer wait turns a hang into a test failure. The bounds below then show that the
    // request's own 300 ms applied: it did not fail at once, and it ended well before the 10 s
    // that post uses by default.
    ASSERT_EQ(response.wait_for(5s), std::future_status::ready);
    auto elapsed = Clock::now() - start;
    auto failure = transportFailure(response);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::timedOut);
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(HttpRequestTest, ABodyOverSixteenMebibytesIsRefused) {
    // One byte over the limit: 16,777,217 instead of 16,777,216. The long timeout keeps a slow
    // transfer from ending as timedOut, which would hide the refusal.
    service.setRoute("/large", FakeHttpRoute{200, std::string(16 * 1024 * 1024 + 1, 'x'), "text/plain"});

    auto response = post(service.httpURL("/large"), 30s);

    ASSERT_EQ(response.wait_for(30s), std::future_status::ready);
    auto failure = transportFailure(response);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::other);
}

TEST_F(HttpRequestTest, PlainHttpReachesALoopbackServiceOnly) {
    FakeServiceOptions options;
    options.tls = false;
    FakeService plain(options);
    plain.setRoute("/token", FakeHttpRoute{200, R"({"access_token":"a"})"});

    auto response = loop.run(session->send(HttpRequest("POST", plain.httpURL("/token"), {}, "grant_type=refresh_token")));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"access_token":"a"})");

    auto start = Clock::now();
    // This address is reserved for documentation, so a real attempt to connect could only hang or
    // fail in the network. The refusal within a second, far below the 10 s timeout, shows that the
    // host is judged before connecting.
    auto refused = post("http://192.0.2.1/token");
    ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
    auto failure = transportFailure(refused);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Code::secureConnectionFailed);
    // An untrusted certificate gives the same code, so the detail is what tells the two apart.
    EXPECT_EQ(failure->detail(), "plain connection to a non-loopback host");
    EXPECT_LT(Clock::now() - start, 1s);
}

// Transport failures are classified as for sockets.
TEST_F(HttpRequestTest, TransportFailuresCarryTheirCode) {
    boost::asio::io_context scratch;
    // Binding to port 0 takes a free port and keeps it from other programs, but nothing listens on
    // it, so a connection there is refused.
    boost::asio::ip::tcp::socket holder(scratch, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    auto untrusting = makeSession("");
    struct Case {
        const char* name;
        NetworkSession& session;
        std::string url;
        Code code;
    };
    const Case cases[] = {
        {"closed port", *session, "https://127.0.0.1:" + std::to_string(holder.local_endpoint().port()) + "/", Code::cannotConnectToHost},
        {"name under .invalid", *session, "https://auth.invalid/oauth/token", Code::cannotFindHost},
        {"untrusted certificate", *untrusting, service.httpURL("/token"), Code::secureConnectionFailed},
        {"not http", *session, "wss://localhost/", Code::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each request is started rather than run, which leaves its failure in the future for
        // transportFailure to read.
        auto response = loop.start(c.session.send(HttpRequest("POST", c.url, {}, "{}")));
        ASSERT_EQ(response.wait_for(10s), std::future_status::ready);
        auto failure = transportFailure(response);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->code(), c.code);
    }
    // The certificate case does connect to this running service, so an empty list also shows that
    // the session gave up before sending the request.
    EXPECT_TRUE(service.httpRequests().empty());
}

}  // namespace
}  // namespace orvanelle::network::test
