// The sign-in redirect listener over real loopback sockets, and the form encoding it decodes.

#include "platform/network/NetworkTestSupport.h"
#include "platform/network/FormEncoding.h"
#include "platform/network/LoopbackRedirectListener.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/write.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace orvanelle::network::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;
using Outcome = LoopbackRedirectListener::Outcome;

TEST(FormEncodingTest, EncodesEverythingButUnreservedCharacters) {
    // A space is written as %20, not as a plus; the decoder accepts both.
    EXPECT_EQ(formEncoded({{"redirect_uri", "http://localhost:28411/auth/callback"}, {"scope", "openid email"}}),
              "redirect_uri=http%3A%2F%2Flocalhost%3A28411%2Fauth%2Fcallback&scope=openid%20email");
    // The last character is two bytes in UTF-8 and so becomes two escapes, %C3%A9. Hyphen,
    // underscore, dot and tilde pass unchanged.
    EXPECT_EQ(formEncodedComponent("a-Z_0.9~ &=+%é"), "a-Z_0.9~%20%26%3D%2B%25%C3%A9");
}

TEST(FormEncodingTest, DecodesQueriesAndBodies) {
    struct Case {
        std::string text;
        std::optional<FormFields> fields;
    };
    // A plus becomes a space, but an escaped one stays a plus: x%2By gives "x+y". The empty piece
    // between two ampersands is skipped, and a name without an equals sign gets an empty value.
    // One broken escape rejects the whole text with nullopt, whereas empty text is a valid list of
    // no fields.
    const std::vector<Case> cases{
        {"code=abc&state=x%2By", FormFields{{"code", "abc"}, {"state", "x+y"}}},
        {"error_description=The+user+declined&&empty=", FormFields{{"error_description", "The user declined"}, {"empty", ""}}},
        {"flag", FormFields{{"flag", ""}}},
        {"", FormFields{}},
        {"code=%4", std::nullopt},
        {"code=%zz", std::nullopt},
        {"code=%", std::nullopt},
    };
    for (const auto& [text, fields] : cases) EXPECT_EQ(formDecoded(text), fields) << text;
    // The value %41 is encoded as %2541 and must come back as %41; decoding twice would turn it
    // into "A".
    const FormFields roundTrip{{"state", "a b&c=d/é"}, {"code", "%41"}};
    EXPECT_EQ(formDecoded(formEncoded(roundTrip)), roundTrip);
    EXPECT_EQ(formField(roundTrip, "code"), "%41");
    EXPECT_EQ(formField(roundTrip, "absent"), std::nullopt);
}

// The local addresses of the sockets listening on `port`, as /proc/net lists them (hex).
std::vector<std::string> listeningAddresses(std::uint16_t port) {
    // The tables write a port as four uppercase hex digits, so 28411 is looked up as 6EFB and 80
    // as 0050. The width holds for the next output only, which is the port.
    std::vector<std::string> addresses;
    std::ostringstream portText;
    portText << std::uppercase << std::hex;
    portText.width(4);
    portText.fill('0');
    portText << port;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // A table that can't be opened, as without IPv6, simply adds no addresses.
        std::ifstream file(table);
        std::string line;
        std::getline(file, line);  // the header
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.find(':');
            // State 0A is a listening socket. Without this test, connections that still use the
            // port after the listener has closed would count too.
            if (state == "0A" && local.substr(colon + 1) == portText.str()) addresses.push_back(local.substr(0, colon));
        }
    }
    return addresses;
}

// The reversed byte order puts the first octet, 127, last as 7F. The length is tested first, since
// substr(6) throws on a shorter text. A socket bound to every interface has an all-zero address
// and fails both tests.
bool isLoopbackInProcTable(const std::string& address) {
    // 127.0.0.0/8 in the kernel's byte order, or ::1.
    return (address.size() == 8 && address.substr(6) == "7F") || address == "00000000000000000000000001000000";
}

class LoopbackRedirectListenerTest : public LoopbackServiceTest {
protected:
    // Port 0 lets the system choose a free one. The expected state contains an ampersand on
    // purpose: a redirect has to carry it as s%26t, so it matches only if the listener decodes the
    // query before comparing.
    std::shared_ptr<LoopbackRedirectListener> open(std::uint16_t port = 0) {
        return LoopbackRedirectListener::open(loop.executor(), port, "/auth/callback", "s&t");
    }
    std::future<HttpResponse> get(std::uint16_t port, const std::string& target, const std::string& host = "127.0.0.1",
                                  const std::string& method = "GET") {
        return loop.start(session->send(HttpRequest(method, "http://" + host + ":" + std::to_string(port) + target, {}, {}, 5s)));
    }
    // Throws because a gtest ASSERT can't be used in a function that returns a value. The get
    // empties the future, so each one can be read once.
    static HttpResponse answered(std::future<HttpResponse>& response) {
        if (response.wait_for(10s) != std::future_status::ready) throw std::runtime_error("no answer");
        return response.get();
    }
};

TEST_F(LoopbackRedirectListenerTest, TakesTheFirstRedirectAndAnswersItsBrowserWithThePage) {
    auto listener = open();
    const auto port = listener->port();
    auto waiting = loop.start(listener->waitForRedirect(10s));

    // Any page the user visits can make the browser request the callback: what is not the
    // sign-in coming back is turned away without ending the wait.
    struct Stray {
        const char* target;
        const char* method;
        int status;
    };
    // The path decides first (404), then the method (405), then the query (400); the POST row has
    // a good state, so only its method is wrong. The later rows try a state that is absent, empty,
    // cut short, too long or in the wrong case, so a comparison of prefixes or without case would
    // let one through.
    const std::vector<Stray> strays{
        {"/favicon.ico", "GET", 404},
        {"/auth/callback?code=x&state=s%26t", "POST", 405},
        {"/auth/callback?code=%zz&state=s%26t", "GET", 400},
        {"/auth/callback", "GET", 400},
        {"/auth/callback?code=stolen", "GET", 400},
        {"/auth/callback?code=stolen&state=", "GET", 400},
        {"/auth/callback?code=stolen&state=s", "GET", 400},
        {"/auth/callback?code=stolen&state=s%26t%26", "GET", 400},
        {"/auth/callback?code=stolen&state=S%26T", "GET", 400},
    };
    for (const auto& stray : strays) {
        auto answer = get(port, stray.target, "127.0.0.1", stray.method);
        EXPECT_EQ(answered(answer).status, stray.status) << stray.method << " " << stray.target;
    }
    // The same wait is still pending after all the strays.
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);

    auto browser = get(port, "/auth/callback?code=the+code&state=s%26t", "localhost");
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    const auto result = waiting.get();
    EXPECT_EQ(result.outcome, Outcome::redirected);
    EXPECT_THAT(result.query, ElementsAre(Pair("code", "the code"), Pair("state", "s&t")));
    // The browser waits for the outcome of the sign-in; then the listener is gone.
    EXPECT_EQ(browser.wait_for(100ms), std::future_status::timeout);
    // The browser's request is held open until this call, and its own 5 s timeout is running
    // meanwhile.
    loop.run(listener->answerRedirect(200, "<p>Signed in</p>"));
    const auto page = answered(browser);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<p>Signed in</p>");
    EXPECT_THAT(listeningAddresses(port), IsEmpty());
    auto late = get(port, "/auth/callback?code=again");
    EXPECT_EQ(transportFailure(late), std::optional(TransportError(TransportError::Code::cannotConnectToHost)));
    listener->close();
}

TEST_F(LoopbackRedirectListenerTest, ListensOnLoopbackAddressesOnly) {
    auto listener = open();
    const auto addresses = listeningAddresses(listener->port());
    ASSERT_THAT(addresses, testing::Not(IsEmpty()));
    for (const auto& address : addresses) EXPECT_TRUE(isLoopbackInProcTable(address)) << address;
    listener->close();
    // The wait on the closed listener returns at once with closed and gives the loop time to
    // release the port before the table is read again. The listener is passed as a parameter
    // because parameters are copied into the coroutine's frame, while a capture would stay in the
    // temporary lambda.
    ASSERT_TRUE(loop.run([](std::shared_ptr<LoopbackRedirectListener> closed) -> boost::asio::awaitable<bool> {
        co_return (co_await closed->waitForRedirect(10s)).outcome == Outcome::closed;
    }(listener)));
    EXPECT_THAT(listeningAddresses(listener->port()), IsEmpty());
}

TEST_F(LoopbackRedirectListenerTest, APortInUseIsAnErrorAndAFreedPortCanBeTakenAgain) {
    auto first = open();
    const auto port = first->port();
    try {
        // The error comes straight from open, not from a later wait. FAIL returns from the test,
        // so the catch below sees only what open throws.
        open(port);
        FAIL() << "a second listener took port " << port;
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::address_in_use);
    }
    // Waiting after the close lets it finish on the loop; only then is the port free for the
    // second listener.
    first->close();
    (void)loop.run(first->waitForRedirect(10s));
    auto second = open(port);
    EXPECT_EQ(second->port(), port);
    second->close();
}

TEST_F(LoopbackRedirectListenerTest, AWaitEndsWithTheTimeLimitOrTheClose) {
    auto listener = open();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(loop.run(listener->waitForRedirect(200ms)).outcome, Outcome::timedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    // A wait that timed out leaves the listener open, so it can be waited on again.
    auto waiting = loop.start(listener->waitForRedirect(60s));
    // A connection that never sends its request holds nothing up.
    boost::asio::io_context idle;
    boost::asio::ip::tcp::socket silent(idle);
    silent.connect({boost::asio::ip::address_v4::loopback(), listener->port()});
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    // The silent connection is still open here, and the close must end the 60 s wait regardless.
    listener->close();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get().outcome, Outcome::closed);
}

// Lowers the descriptor limit so nothing more can be opened, and puts it back when destroyed.
class DescriptorsExhausted {
public:
    // The source is opened before the limit drops, as nothing can be opened afterwards. The limit
    // is one above the highest number in use: with 12 as the highest it becomes 13, and the copies
    // take whatever is free below that until dup fails.
    DescriptorsExhausted() : source_(::open("/dev/null", O_RDONLY)) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highestOpenDescriptor() + 1);
        setrlimit(RLIMIT_NOFILE, &lowered);
        // Fill the gaps below the limit too, so the next accept has no number left.
        for (int filler = dup(source_); filler >= 0; filler = dup(source_)) fillers_.push_back(filler);
    }
    ~DescriptorsExhausted() {
        for (const int filler : fillers_) ::close(filler);
        ::close(source_);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptors a second time.
    DescriptorsExhausted(const DescriptorsExhausted&) = delete;
    DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

private:
    static int highestOpenDescriptor() {
        int highest = 2;
        // The listing holds a descriptor of its own while it runs, which may be the highest one
        // counted. It is closed on return, and the fillers take its number.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        return highest;
    }
    int source_;
    rlimit saved_{};
    std::vector<int> fillers_;
};

// User and system time of the whole process, so a loop spinning on another thread counts even
// while the test's thread sleeps.
std::chrono::microseconds processorTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

TEST_F(LoopbackRedirectListenerTest, OutOfDescriptorsTheListenerWaitsInsteadOfSpinningAndRecovers) {
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer checks a vtable by writing it into a pipe: with every descriptor
    // taken it reports objects that are fine, so this case runs only in builds without sanitizers.
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    auto listener = open();
    auto waiting = loop.start(listener->waitForRedirect(30s));
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket browser(io);
    std::chrono::microseconds busy{};
    {
        // The connection waits in the backlog while every accept fails with "too many open files".
        browser.connect({boost::asio::ip::address_v4::loopback(), listener->port()});
        // This comes after the connect, which needs a descriptor for the browser's socket. The
        // block's end gives the descriptors back before the checks that follow.
        const DescriptorsExhausted exhausted;
        const auto before = processorTime();
        std::this_thread::sleep_for(1s);
        busy = processorTime() - before;
    }
    // A loop that retries at once burns a whole core; one that pauses uses next to nothing.
    EXPECT_LT(busy, 300ms);

    // With descriptors back, the waiting browser is served after the pause.
    const std::string request = "GET /auth/callback?code=c&state=s%26t HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // The request goes out as raw text on the socket that is already connected, since a request
    // through the session would open a new connection. The blank line ends the headers and so
    // completes the request.
    boost::asio::write(browser, boost::asio::buffer(request));
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get().outcome, Outcome::redirected);
    listener->close();
}

}  // namespace
}  // namespace orvanelle::network::test
