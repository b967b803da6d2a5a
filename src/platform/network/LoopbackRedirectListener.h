#pragma once

#include "platform/network/FormEncoding.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvanelle::network {

// Where the browser comes back at the end of a sign-in: an HTTP listener on the loopback
// addresses only (127.0.0.1, and ::1 when the system has IPv6), serving one path. The first GET
// of that path carrying the attempt's `state` is the redirect; the listener then stops accepting
// and holds that browser connection until `answerRedirect`. Any web page can make the browser
// request a loopback address, so every other request gets a small error page and the wait goes on.
// Sockets run on the executor given at `open`, all state on a strand of it; the members may be
// called from any thread.
class LoopbackRedirectListener : public std::enable_shared_from_this<LoopbackRedirectListener> {
public:
    enum class Outcome { redirected, timedOut, closed };
    struct WaitResult {
        Outcome outcome = Outcome::closed;
        FormFields query;  // the redirect's query parameters
    };

    // The longest request head read; a browser's is a few hundred bytes.
    static constexpr std::size_t maximumRequestSize = 16 * 1024;
    // How long a connection may take to send its request.
    static constexpr std::chrono::seconds requestReadLimit{10};
    // The first and the longest pause after a failed accept (out of descriptors, say), so a
    // failure that repeats does not spin.
    static constexpr std::chrono::milliseconds firstAcceptPause{100};
    static constexpr std::chrono::milliseconds longestAcceptPause{2000};

    // Binds `port` (0: any free port) on the loopback addresses and starts answering; only a
    // request whose `state` parameter equals `state` ends the wait. Throws
    // `boost::system::system_error` when the port cannot be had (in use, not permitted).
    static std::shared_ptr<LoopbackRedirectListener> open(const boost::asio::any_io_executor& executor,
                                                          std::uint16_t port, std::string path, std::string state);
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }

    // Waits until the redirect arrives, `limit` has passed, or `close` is called.
    boost::asio::awaitable<WaitResult> waitForRedirect(std::chrono::milliseconds limit);
    // Sends the browser of the redirect an HTML page with `status` and ends its connection.
    boost::asio::awaitable<void> answerRedirect(int status, std::string html);
    // Stops listening and drops every connection; a wait in progress returns `closed`.
    void close();
    // The same, done when it returns: the port is free again.
    boost::asio::awaitable<void> shutdown();

private:
    using tcp = boost::asio::ip::tcp;
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;

    LoopbackRedirectListener(const boost::asio::any_io_executor& executor, std::string path, std::string state);
    void bind(std::uint16_t port);
    boost::asio::awaitable<void> acceptConnections(std::shared_ptr<tcp::acceptor> acceptor);
    boost::asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket);
    boost::asio::awaitable<void> waitForRedirectOnStrand(std::chrono::milliseconds limit, WaitResult& result);
    void closeAcceptors();
    void closeNow();

    Strand strand_;
    std::string path_;
    std::string state_;
    std::uint16_t port_ = 0;
    std::vector<std::shared_ptr<tcp::acceptor>> acceptors_;
    std::set<std::shared_ptr<tcp::socket>> connections_;
    std::set<std::shared_ptr<boost::asio::steady_timer>> acceptPauses_;
    std::shared_ptr<tcp::socket> redirectConnection_;
    std::optional<FormFields> redirectQuery_;
    bool closed_ = false;
    boost::asio::steady_timer wake_;
};

}  // namespace orvanelle::network
