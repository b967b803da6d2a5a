/*
 * Runs a one-time HTTP listener that waits for a browser to bring back a request with the expected
 * path and state. `open` binds the port and starts an accept loop per acceptor; each accepted
 * connection gets its own coroutine, which either refuses it or stores its query and socket and
 * wakes the waiter. The caller takes the query from `waitForRedirect`, then replies through
 * `answerRedirect`. Once `open` has bound the port, state changes on one strand, so it needs no
 * lock and cannot change between two suspension points.
 */
#include "platform/network/LoopbackRedirectListener.h"

#include "platform/Task.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <functional>
#include <string_view>

namespace orvanelle::network {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Makes a co_await return the error along with the result instead of throwing, so a failed socket
// call is handled where it happens.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);

// Also supplies the text of the refusal pages. A status not listed, which `answerRedirect` may be
// given, still yields a well-formed status line, such as "HTTP/1.1 500 Status".
std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        default: return "Status";
    }
}

std::string response(int status, const std::string& html) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reasonPhrase(status)) + "\r\n";
    text += "Content-Type: text/html; charset=utf-8\r\n";
    // Counts bytes, not characters, as HTTP requires: a two-byte UTF-8 letter adds 2.
    text += "Content-Length: " + std::to_string(html.size()) + "\r\n";
    // The page follows a one-time redirect: nothing to keep, nothing to embed elsewhere.
    text += "Cache-Control: no-store\r\nX-Frame-Options: DENY\r\nConnection: close\r\n\r\n";
    text += html;
    return text;
}

// Inserts the text without HTML escaping, so it must be passed fixed phrases, as `serve` does.
std::string plainPage(std::string_view text) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Orvanelle</title></head><body><p>" +
           std::string(text) + "</p></body></html>";
}

struct RequestLine {
    std::string method;
    std::string path;
    std::string query;
};

// The request line of a head read up to its blank line; nothing when it is not HTTP/1.x.
std::optional<RequestLine> parseRequestLine(std::string_view head) {
    // For "GET /cb?a=1 HTTP/1.1" the spaces are at 3 and 11, the target is "/cb?a=1", and its "?"
    // at 3 splits it into path "/cb" and query "a=1". The path is not percent-decoded, so it must
    // match `path_` byte for byte.
    const auto lineEnd = head.find("\r\n");
    const std::string_view line = head.substr(0, lineEnd);
    const auto firstSpace = line.find(' ');
    if (firstSpace == std::string_view::npos) return std::nullopt;
    const auto secondSpace = line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos) return std::nullopt;
    const std::string_view target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (line.substr(secondSpace + 1).substr(0, 7) != "HTTP/1." || target.empty() || target.front() != '/') return std::nullopt;
    const auto questionMark = target.find('?');
    RequestLine request{std::string(line.substr(0, firstSpace)), std::string(target.substr(0, questionMark)), {}};
    if (questionMark != std::string_view::npos) request.query = std::string(target.substr(questionMark + 1));
    return request;
}

// Compares without stopping at the first difference, so timing tells nothing about the state.
bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned difference = 0;
    for (std::size_t index = 0; index < a.size(); ++index) {
        // A differing bit stays set whatever follows: 0x61 against 0x63 leaves 0x02, and later
        // equal bytes only OR in zero.
        difference |= static_cast<unsigned>(static_cast<unsigned char>(a[index]) ^ static_cast<unsigned char>(b[index]));
    }
    return difference == 0;
}

// Sends one complete response and ends the connection. A failed write is ignored, since the
// browser may already have gone.
asio::awaitable<void> answer(std::shared_ptr<asio::ip::tcp::socket> socket, int status, const std::string& html) {
    // Kept in a named local because the write only refers to these bytes, which must live until it
    // completes.
    const std::string text = response(status, html);
    co_await asio::async_write(*socket, asio::buffer(text), useTuple);
    error_code ignored;
    socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket->close(ignored);
}

}  // namespace

std::shared_ptr<LoopbackRedirectListener> LoopbackRedirectListener::open(const asio::any_io_executor& executor,
                                                                         std::uint16_t port, std::string path,
                                                                         std::string state) {
    // The constructor is private, so make_shared cannot reach it. The shared_ptr must exist before
    // the accept loops start, since they call shared_from_this.
    std::shared_ptr<LoopbackRedirectListener> listener(
        new LoopbackRedirectListener(executor, std::move(path), std::move(state)));
    // Throws before any coroutine is started, so a failed `open` leaves nothing running.
    listener->bind(port);
    for (const auto& acceptor : listener->acceptors_) {
        asio::co_spawn(listener->strand_, listener->acceptConnections(acceptor), asio::detached);
    }
    return listener;
}

// `strand_` is declared before `wake_`, so it is ready when the timer is built on it.
LoopbackRedirectListener::LoopbackRedirectListener(const asio::any_io_executor& executor, std::string path,
                                                   std::string state)
    : strand_(asio::make_strand(executor)), path_(std::move(path)), state_(std::move(state)), wake_(strand_) {}

LoopbackRedirectListener::~LoopbackRedirectListener() {
    // Only reached once no coroutine of ours runs any more; closing here just releases descriptors.
    error_code ignored;
    for (const auto& acceptor : acceptors_) acceptor->close(ignored);
}

void LoopbackRedirectListener::bind(std::uint16_t port) {
    // Loopback addresses only: nothing on another interface may deliver the authorization code.
    auto ipv4 = std::make_shared<tcp::acceptor>(strand_);
    const tcp::endpoint ipv4Endpoint(asio::ip::address_v4::loopback(), port);
    ipv4->open(ipv4Endpoint.protocol());
    ipv4->set_option(tcp::acceptor::reuse_address(true));
    ipv4->bind(ipv4Endpoint);
    ipv4->listen();
    // With port 0 the system has picked the port only now. Reading it back lets IPv6 bind the same
    // number, so one redirect address fits both.
    port_ = ipv4->local_endpoint().port();
    acceptors_.push_back(ipv4);

    // A browser may reach "localhost" over IPv6 first. Without IPv6 on this system, IPv4 alone
    // serves; a port taken on ::1 by another program, though, would receive the redirect.
    auto ipv6 = std::make_shared<tcp::acceptor>(strand_);
    const tcp::endpoint ipv6Endpoint(asio::ip::address_v6::loopback(), port_);
    error_code error;
    ipv6->open(ipv6Endpoint.protocol(), error);
    if (error) return;
    ipv6->set_option(asio::ip::v6_only(true), error);
    ipv6->set_option(tcp::acceptor::reuse_address(true), error);
    ipv6->bind(ipv6Endpoint, error);
    // Each call above overwrites `error`, so this tests the result of bind alone.
    if (error == asio::error::address_in_use || error == asio::error::access_denied) {
        throw boost::system::system_error(error, "binding [::1]:" + std::to_string(port_));
    }
    if (error) return;
    ipv6->listen(asio::socket_base::max_listen_connections, error);
    if (error) return;
    acceptors_.push_back(ipv6);
}

asio::awaitable<void> LoopbackRedirectListener::acceptConnections(std::shared_ptr<tcp::acceptor> acceptor) {
    auto self = shared_from_this();
    auto pause = std::make_shared<asio::steady_timer>(strand_);
    // Registered so that `closeNow` can cut a pause short instead of leaving the loop asleep for
    // up to two seconds.
    acceptPauses_.insert(pause);
    std::chrono::milliseconds nextPause = firstAcceptPause;
    while (!closed_ && !redirectQuery_ && acceptor->is_open()) {
        auto [error, socket] = co_await acceptor->async_accept(useTuple);
        if (error) {
            // `closeAcceptors` ends a pending accept with operation_aborted, which is how the loop
            // normally stops.
            if (error == asio::error::operation_aborted || !acceptor->is_open()) break;
            // Out of descriptors, or a connection that failed before we took it: the next accept
            // may fail at once again, so wait a little longer each time before listening on.
            pause->expires_after(nextPause);
            co_await pause->async_wait(useTuple);
            // Repeated failures wait 100, 200, 400, 800, 1600 and then 2000 ms each time; one
            // successful accept starts again at 100.
            nextPause = std::min(nextPause * 2, longestAcceptPause);
            continue;
        }
        nextPause = firstAcceptPause;
        // An accept may have succeeded just before `closeNow` ran. That socket is not in
        // `connections_` yet, so it is dropped here.
        if (closed_) break;
        auto connection = std::make_shared<tcp::socket>(std::move(socket));
        connections_.insert(connection);
        // Not awaited, so a slow connection does not keep the next one from being accepted.
        asio::co_spawn(strand_, serve(connection), asio::detached);
    }
    acceptPauses_.erase(pause);
}

asio::awaitable<void> LoopbackRedirectListener::serve(std::shared_ptr<tcp::socket> socket) {
    auto self = shared_from_this();
    // A browser may open a connection it never uses; it must not hold anything up.
    asio::steady_timer deadline(strand_, requestReadLimit);
    // Weak, so the timer does not keep a finished connection's socket alive.
    std::weak_ptr<tcp::socket> weak = socket;
    deadline.async_wait([weak](const error_code& error) {
        if (error) return;
        if (auto alive = weak.lock()) {
            error_code ignored;
            alive->close(ignored);
        }
    });
    std::string head;
    // A head that reaches maximumRequestSize without a blank line ends in an error, and the
    // connection is closed without a reply.
    auto [readError, size] =
        co_await asio::async_read_until(*socket, asio::dynamic_buffer(head, maximumRequestSize), "\r\n\r\n", useTuple);
    deadline.cancel();
    // `closeNow` may have run during the read and emptied `connections_`; the erase then does
    // nothing.
    if (readError || closed_) {
        error_code ignored;
        socket->close(ignored);
        connections_.erase(socket);
        co_return;
    }

    // The buffer may hold bytes past the blank line; `size` ends just after it.
    const auto request = parseRequestLine(std::string_view(head).substr(0, size));
    // The first failing check picks the status, so a POST to a wrong path gets 404, not 405.
    // Nothing suspends between the `redirectQuery_` check and its assignment below, so two
    // connections cannot both become the redirect.
    int refusal = 0;
    std::optional<FormFields> query;
    if (!request) {
        refusal = 400;
    } else if (request->path != path_) {
        refusal = 404;
    } else if (request->method != "GET") {
        refusal = 405;
    } else if (redirectQuery_) {
        refusal = 409;  // only the first redirect counts
    } else if (query = formDecoded(request->query); !query) {
        refusal = 400;
    } else if (const auto state = formField(*query, "state"); !state || !sameSecret(*state, state_)) {
        refusal = 400;  // a request some page made the browser send, not the sign-in coming back
    }
    if (refusal != 0) {
        co_await answer(socket, refusal, plainPage(reasonPhrase(refusal)));
        connections_.erase(socket);
        co_return;
    }

    redirectQuery_ = std::move(*query);
    // Takes over ownership of the socket, which stays open after this coroutine ends, until
    // `answerRedirect` or `closeNow` takes it.
    redirectConnection_ = socket;
    connections_.erase(socket);
    closeAcceptors();
    // The query is stored before the wake-up, so the waiter finds it when it looks again.
    wake_.cancel();
}

asio::awaitable<LoopbackRedirectListener::WaitResult> LoopbackRedirectListener::waitForRedirect(
    std::chrono::milliseconds limit) {
    auto self = shared_from_this();
    auto result = std::make_shared<WaitResult>();
    // Named: g++ 12 destroys twice a temporary std::function made inside a co_await expression.
    std::function<asio::awaitable<void>()> wait = [self, limit, result] {
        return self->waitForRedirectOnStrand(limit, *result);
    };
    co_await platform::runOn<void>(strand_, std::move(wait));
    co_return *result;
}

asio::awaitable<void> LoopbackRedirectListener::waitForRedirectOnStrand(std::chrono::milliseconds limit,
                                                                        WaitResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Checked first, so a redirect that has arrived wins over a later close or an expired
        // limit. The query is copied, so another wait returns it again.
        if (redirectQuery_) {
            result = WaitResult{Outcome::redirected, *redirectQuery_};
            co_return;
        }
        if (closed_) {
            result.outcome = Outcome::closed;
            co_return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.outcome = Outcome::timedOut;
            co_return;
        }
        wake_.expires_at(deadline);
        // Ends by expiry or by a cancel, and the loop finds out which from the state. With a 5 s
        // limit and a redirect at 3 s, the cancel wakes it and the query is found; otherwise it
        // wakes at 5 s and reports timedOut.
        co_await wake_.async_wait(useTuple);
    }
}

asio::awaitable<void> LoopbackRedirectListener::answerRedirect(int status, std::string html) {
    auto self = shared_from_this();
    std::function<asio::awaitable<void>()> reply = [self, status, html]() -> asio::awaitable<void> {
        // Moving the socket out makes the reply happen once: a second call, or one before any
        // redirect or after a close, finds null and sends nothing.
        auto socket = std::move(self->redirectConnection_);
        if (socket && socket->is_open()) co_await answer(socket, status, html);
    };
    co_await platform::runOn<void>(strand_, std::move(reply));
}

void LoopbackRedirectListener::close() {
    // Posted, so it returns before anything is closed; the captured pointer keeps the listener
    // alive until then.
    asio::post(strand_, [self = shared_from_this()] { self->closeNow(); });
}

asio::awaitable<void> LoopbackRedirectListener::shutdown() {
    auto self = shared_from_this();
    std::function<asio::awaitable<void>()> closing = [self]() -> asio::awaitable<void> {
        self->closeNow();
        co_return;
    };
    co_await platform::runOn<void>(strand_, std::move(closing));
}

void LoopbackRedirectListener::closeAcceptors() {
    error_code ignored;
    for (const auto& acceptor : acceptors_) acceptor->close(ignored);
}

// Must run on the strand. A repeated call is harmless: the sets are empty or their timers idle,
// and errors from closing twice are ignored.
void LoopbackRedirectListener::closeNow() {
    closed_ = true;
    closeAcceptors();
    // Cancelling only queues the waiting coroutine, so its erase cannot change the set during this
    // loop.
    for (const auto& pause : acceptPauses_) pause->cancel();
    error_code ignored;
    for (const auto& connection : connections_) connection->close(ignored);
    connections_.clear();
    if (redirectConnection_) redirectConnection_->close(ignored);
    redirectConnection_.reset();
    wake_.cancel();
}

}  // namespace orvanelle::network
