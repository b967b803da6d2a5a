#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle::network {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The close code that sends no close frame (RFC 6455, 7.4.1: "closed abnormally"): a cancel with it
// drops the connection at once instead of waiting for a close handshake.
inline constexpr int abnormalClosure = 1006;

struct WebSocketRequest {
    WebSocketRequest(std::string url, Headers headers, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                     std::chrono::milliseconds idleTimeout = std::chrono::seconds(40))
        : url(std::move(url)), headers(std::move(headers)), timeout(timeout), idleTimeout(idleTimeout) {}

    std::string url;  // wss://host[:port]/path?query; ws:// only for loopback hosts
    Headers headers;  // sent with the upgrade request
    std::chrono::milliseconds timeout;  // bounds connect, TLS and upgrade together
    // Once open: after half of it without a byte from the peer a ping goes out, and after all of it
    // the connection counts as lost (`networkConnectionLost`).
    std::chrono::milliseconds idleTimeout;
};

struct WebSocketMessage {
    enum class Kind { text, binary };
    Kind kind = Kind::text;
    std::string data;
    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;
};

// Told what happens to the WebSocket tasks of one session. Called on the session's delegate
// strand, never on a caller's executor and never inline in a task's own call.
class WebSocketTaskDelegate {
public:
    virtual ~WebSocketTaskDelegate() = default;

    // The upgrade succeeded.
    virtual void webSocketTaskDidOpen(std::uint64_t taskIdentifier) = 0;
    // The peer closed the socket with a close frame; `reason` is absent when the frame had none.
    virtual void webSocketTaskDidClose(std::uint64_t taskIdentifier, int closeCode, std::optional<std::string> reason) = 0;
    // The task ended; `error` is a `TransportError` (or null when it ended cleanly) and
    // `httpStatus` the status of a refused upgrade.
    virtual void taskDidComplete(std::uint64_t taskIdentifier, std::exception_ptr error, std::optional<int> httpStatus) = 0;
};

// One WebSocket connection. Safe to call from any thread; one `receive` and one `send` at a time.
class WebSocketTask {
public:
    virtual ~WebSocketTask() = default;

    [[nodiscard]] virtual std::uint64_t taskIdentifier() const = 0;
    // Starts connecting; the outcome reaches the delegate.
    virtual void resume() = 0;
    // Sends one text frame; completes when the frame is written. Throws `TransportError`.
    virtual boost::asio::awaitable<void> send(std::string text) = 0;
    // The next text or binary message, in order; messages are read from the open on, so a peer's
    // close is seen even while nobody receives. Throws `TransportError` when the socket fails or
    // closes (a peer's close carries its code and reason), and for a message over the size limit.
    virtual boost::asio::awaitable<WebSocketMessage> receive() = 0;
    // Closes with `closeCode` and `reason` when open (without waiting for the peer), aborts a
    // connect in progress, and fails pending operations with `TransportError::Code::cancelled`.
    // With `abnormalClosure` the connection is dropped at once, even behind a write that cannot
    // leave.
    virtual void cancel(int closeCode, std::string reason) = 0;
};

struct HttpRequest {
    HttpRequest(std::string method, std::string url, Headers headers, std::string body,
                std::chrono::milliseconds timeout = std::chrono::seconds(60))
        : method(std::move(method)), url(std::move(url)), headers(std::move(headers)), body(std::move(body)), timeout(timeout) {}

    std::string method;
    std::string url;  // https://host[:port]/path?query; http:// only for loopback hosts
    Headers headers;
    std::string body;
    std::chrono::milliseconds timeout;
};

struct HttpResponse {
    int status = 0;
    Headers headers;
    std::string body;
};

// Stands in for the platform's URL session: makes WebSocket tasks and sends HTTP requests.
class NetworkSession {
public:
    virtual ~NetworkSession() = default;

    virtual std::shared_ptr<WebSocketTask> webSocketTask(const WebSocketRequest& request) = 0;
    // Any HTTP status is a response; only transport failures throw (`TransportError`).
    virtual boost::asio::awaitable<HttpResponse> send(HttpRequest request) = 0;
};

}  // namespace orvanelle::network
