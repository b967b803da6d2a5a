/*
 * Checks how addresses are split into scheme, host, port, request target and Host header, which
 * malformed addresses are refused, and which hosts count as loopback. The tests are tables of
 * literals run through Url::parse, hostHeader and isLoopbackHost, with no network and no shared
 * state.
 */
#include "platform/network/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace orvanelle::network {
namespace {

struct Parsed {
    std::string text;
    Url::Scheme scheme;
    std::string host;
    std::uint16_t port;
    std::string target;
    std::string hostHeader;
};

TEST(Url, ParsesTheAddressesTheApplicationUses) {
    // Scheme and host come out in lower case, the fragment is dropped, and an absent path becomes
    // "/", so "?x=1" turns into "/?x=1". The Host header omits a port only when it is the scheme's
    // default: wss with 443 gives "host.example", http with 443 gives "localhost:443". IPv6
    // brackets leave the host but return in the header.
    const Parsed cases[] = {
        {"wss://api.openai.com/v1/realtime/translations?model=gpt-realtime-translate", Url::Scheme::wss, "api.openai.com", 443,
         "/v1/realtime/translations?model=gpt-realtime-translate", "api.openai.com"},
        {"ws://localhost:8080", Url::Scheme::ws, "localhost", 8080, "/", "localhost:8080"},
        {"HTTPS://Auth.OpenAI.com/oauth/token#section", Url::Scheme::https, "auth.openai.com", 443, "/oauth/token", "auth.openai.com"},
        {"http://[::1]:9000/token?x=1", Url::Scheme::http, "::1", 9000, "/token?x=1", "[::1]:9000"},
        {"https://127.0.0.1?x=1", Url::Scheme::https, "127.0.0.1", 443, "/?x=1", "127.0.0.1"},
        {"wss://host.example:443/", Url::Scheme::wss, "host.example", 443, "/", "host.example"},
        {"http://localhost:443/", Url::Scheme::http, "localhost", 443, "/", "localhost:443"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        // Ends the test before an empty result is dereferenced below.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target, c.target);
        EXPECT_EQ(url->hostHeader(), c.hostHeader);
    }
}

TEST(Url, RefusesWhatCannotBeRequestedSafely) {
    // Ports must lie in 1 to 65535 and be all digits, so 0, 65536, "12ab" and an empty port fail.
    // Brackets must close and hold an IPv6 address. Spaces and control characters would break the
    // request line.
    for (const char* text : {"ftp://host/", "api.openai.com/v1", "wss://", "wss://:443/", "wss://user:pw@host/", "wss://host:0/",
                             "wss://host:65536/", "wss://host:12ab/", "wss://host:/", "wss://[::1/", "wss://[example.com]/",
                             "wss://[::1]x/", "wss://host/a b", "wss://ho%st/", "wss://host/\r\nX-Injected: 1", "wss://host/\x7f"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Url::parse(text));
    }
}

TEST(Url, TellsLoopbackHostsByTheirTextAlone) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.255.255.254", "::1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(isLoopbackHost(host));
    }
    for (const char* host : {"128.0.0.1", "192.0.2.1", "::2", "::ffff:192.0.2.1", "example.com", "localhost.example",
                             "127.0.0.1.example", ""}) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(isLoopbackHost(host));
    }
}

}  // namespace
}  // namespace orvanelle::network
