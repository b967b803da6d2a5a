#include "platform/network/BeastNetworkSession.h"

#include "platform/AsyncStream.h"
#include "platform/Task.h"
#include "platform/network/BeastTransportStream.h"
#include "platform/network/TransportError.h"
#include "platform/network/TransportErrorClassification.h"
#include "platform/network/Url.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanelle::network {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using Code = TransportError::Code;
using Strand = asio::strand<asio::any_io_executor>;

constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view defaultUserAgent = "Orvanelle";
// A close frame's reason is at most 123 bytes (RFC 6455, 5.5: 125 bytes of payload with the code).
constexpr std::size_t maximumCloseReasonSize = 123;

// An exception that escapes one of our detached coroutines is a bug; let it surface.
void spawnDetached(const Strand& strand, asio::awaitable<void> operation) {
    asio::co_spawn(strand, std::move(operation), [](const std::exception_ptr& error) {
        if (error) std::rethrow_exception(error);
    });
}

// The steps of opening a connection; a failure is classified by its error and by its step.
enum class Step { resolve, connect, secure, upgrade, exchange };

TransportError stepFailure(Step step, const error_code& error) {
    auto failure = transportError(error);
    // Whatever breaks the TLS handshake (an alert, a rejected certificate, a peer that hangs up)
    // means no secure connection, except running out of time or being cancelled.
    if (step == Step::secure && failure.code() != Code::timedOut && failure.code() != Code::cancelled) {
        return TransportError(Code::secureConnectionFailed, error.message());
    }
    if (step == Step::exchange && error == http::error::body_limit) return TransportError(Code::other, "response body too large");
    return failure;
}

// The URL of a request, refused before any connection when it is not allowed.
Url checkedUrl(const std::string& text, bool webSocket) {
    auto url = Url::parse(text);
    if (!url || url->isWebSocket() != webSocket) throw TransportError(Code::other, "unsupported URL");
    if (!url->isSecure() && !isLoopbackHost(url->host)) {
        throw TransportError(Code::secureConnectionFailed, "plain connection to a non-loopback host");
    }
    return *url;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte < 0x7f && std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
    });
}

// Header values end at a line break; one inside a value would start a header the caller never set.
void checkHeaders(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        bool valueIsClean = std::none_of(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
        if (!isToken(name) || !valueIsClean) throw TransportError(Code::other, "invalid header");
    }
}

// Sets the caller's headers on a request: each name the caller gives replaces the default, and a
// name given twice is sent twice.
template <typename Fields>
void applyHeaders(Fields& fields, const Headers& headers) {
    for (const auto& header : headers) fields.erase(header.first);
    for (const auto& [name, value] : headers) fields.insert(name, value);
}

// The upgrade's own fields; a caller's value for one of them would break the handshake.
bool isUpgradeField(std::string_view name) {
    for (std::string_view reserved : {"Connection", "Upgrade", "Sec-WebSocket-Key", "Sec-WebSocket-Version"}) {
        if (beast::iequals(name, reserved)) return true;
    }
    return false;
}

websocket::close_reason closeReason(int closeCode, const std::string& reason) {
    bool sendable = (closeCode >= 1000 && closeCode <= 1003) || (closeCode >= 1007 && closeCode <= 1014) ||
                    (closeCode >= 3000 && closeCode <= 4999);
    if (!sendable) return {};  // a close frame without a code (and so without a reason)
    auto size = std::min(reason.size(), maximumCloseReasonSize);
    // Cut at a character boundary: a close reason must be valid UTF-8.
    while (size < reason.size() && size > 0 && (static_cast<unsigned char>(reason[size]) & 0xC0) == 0x80) --size;
    websocket::close_reason result(static_cast<std::uint16_t>(closeCode));
    result.reason.assign(reason.data(), size);
    return result;
}

// Resolves a host before a deadline. Names that must stay local never reach DNS: "localhost" is
// the loopback addresses (RFC 6761), so a plain connection to it cannot leave the machine, and a
// name under "invalid" does not exist.
class HostResolver {
public:
    explicit HostResolver(const asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}

    void cancel() { state_->resolver.cancel(); }

    asio::awaitable<error_code> resolve(const Url& url, Clock::time_point deadline, std::vector<tcp::endpoint>& endpoints) {
        endpoints.clear();
        error_code notAnAddress;
        auto address = asio::ip::make_address(url.host, notAnAddress);
        if (!notAnAddress) {
            endpoints.emplace_back(address, url.port);
            co_return error_code{};
        }
        if (url.host == "localhost") {
            endpoints.emplace_back(asio::ip::address_v4::loopback(), url.port);
            endpoints.emplace_back(asio::ip::address_v6::loopback(), url.port);
            co_return error_code{};
        }
        if (url.host == "invalid" || url.host.ends_with(".invalid")) co_return make_error_code(asio::error::host_not_found);

        state_->timedOut = false;
        state_->timer.expires_at(deadline);
        std::weak_ptr<State> weak = state_;
        state_->timer.async_wait([weak](const error_code& error) {
            if (error) return;
            if (auto state = weak.lock()) {
                state->timedOut = true;
                state->resolver.cancel();
            }
        });
        const std::string service = std::to_string(url.port);
        auto [error, results] = co_await state_->resolver.async_resolve(url.host, service, tcp::resolver::numeric_service, useTuple);
        state_->timer.cancel();
        if (state_->timedOut) co_return make_error_code(asio::error::timed_out);
        if (error) co_return error;
        for (const auto& entry : results) endpoints.push_back(entry.endpoint());
        if (endpoints.empty()) co_return make_error_code(asio::error::host_not_found);
        co_return error_code{};
    }

private:
    // Shared with the timer's handler, which may run after the resolver is gone.
    struct State {
        explicit State(const asio::any_io_executor& executor) : resolver(executor), timer(executor) {}
        tcp::resolver resolver;
        asio::steady_timer timer;
        bool timedOut = false;
    };
    std::shared_ptr<State> state_;
};

// Messages read ahead of the receiver; beyond them reading waits, and the peer with it.
constexpr std::size_t maximumUnreceivedMessages = 256;

// About a second of captured audio as sent (base64 in JSON); the kernel doubles it for its own use.
constexpr int webSocketSendBufferBytes = 64 * 1024;

// Tries each address in turn. The first refusal says more than a later one (localhost's IPv6
// address may simply not exist), so it is the one reported.
asio::awaitable<error_code> connectToAny(TransportStream& stream, const std::vector<tcp::endpoint>& endpoints) {
    error_code firstError;
    for (const auto& endpoint : endpoints) {
        auto [error] = co_await stream.next_layer().async_connect(endpoint, useTuple);
        if (!error) co_return error_code{};
        if (error == beast::error::timeout || error == asio::error::operation_aborted) co_return error;
        if (!firstError) firstError = error;
        stream.next_layer().close();
    }
    co_return firstError ? firstError : make_error_code(asio::error::host_not_found);
}

asio::awaitable<error_code> secureHandshake(TransportStream& stream, const Url& url) {
    if (!stream.isSecure()) co_return error_code{};
    if (auto error = stream.prepareClientHandshake(url.host)) co_return error;
    auto [error] = co_await stream.async_tls_handshake(asio::ssl::stream_base::client, useTuple);
    co_return error;
}

// Where a task's delegate callbacks go: in order, on a strand of their own.
struct DelegateQueue {
    Strand strand;
    std::weak_ptr<WebSocketTaskDelegate> delegate;
};

class BeastWebSocketTask final : public WebSocketTask, public std::enable_shared_from_this<BeastWebSocketTask> {
public:
    BeastWebSocketTask(std::uint64_t identifier, const WebSocketRequest& request, std::shared_ptr<const TlsConfiguration> tls,
                       const asio::any_io_executor& executor, DelegateQueue delegateQueue)
        : identifier_(identifier),
          request_(request),
          tls_(std::move(tls)),
          strand_(asio::make_strand(executor)),
          delegateQueue_(std::move(delegateQueue)),
          resolver_(strand_),
          closeTimer_(strand_) {}

    [[nodiscard]] std::uint64_t taskIdentifier() const override { return identifier_; }

    void resume() override {
        asio::post(strand_, [self = shared_from_this()] { self->start(); });
    }

    asio::awaitable<void> send(std::string text) override {
        std::function<asio::awaitable<void>()> operation = [self = shared_from_this(), text = std::move(text)]() mutable {
            return self->sendOnStrand(std::move(text));
        };
        return platform::runOn<void>(strand_, std::move(operation));
    }

    asio::awaitable<WebSocketMessage> receive() override {
        std::function<asio::awaitable<WebSocketMessage>()> operation = [self = shared_from_this()] {
            return self->receiveOnStrand();
        };
        return platform::runOn<WebSocketMessage>(strand_, std::move(operation));
    }

    void cancel(int closeCode, std::string reason) override {
        asio::post(strand_, [self = shared_from_this(), closeCode, reason = std::move(reason)] {
            self->cancelOnStrand(closeCode, reason);
        });
    }

private:
    enum class State { suspended, connecting, open, closing, completed };

    struct ReceiveOutcome {
        WebSocketMessage message;
        std::exception_ptr error;
    };
    using ReceiveWaiter = platform::AsyncStream<ReceiveOutcome>::Producer;
    // Yields null once the frame is written, or the error that stopped it.
    using SendWaiter = platform::AsyncStream<std::exception_ptr>::Producer;
    struct PendingSend {
        std::string text;
        SendWaiter waiter;
    };

    void start() {
        if (state_ != State::suspended) return;
        try {
            url_ = checkedUrl(request_.url, true);
            checkHeaders(request_.headers);
        } catch (const TransportError& error) {
            finish(error, std::make_exception_ptr(error));
            return;
        }
        state_ = State::connecting;
        spawnDetached(strand_, open(shared_from_this()));
    }

    // Resolve, connect, TLS with SNI, upgrade: all before one deadline.
    asio::awaitable<void> open([[maybe_unused]] std::shared_ptr<BeastWebSocketTask> keepAlive) {
        const auto deadline = Clock::now() + request_.timeout;
        std::vector<tcp::endpoint> endpoints;
        auto error = co_await resolver_.resolve(url_, deadline, endpoints);
        if (state_ != State::connecting) co_return;
        if (error) co_return failOpen(Step::resolve, error, std::nullopt);

        ws_.emplace(strand_, tls_->context(), url_.isSecure());
        auto& tcpLayer = beast::get_lowest_layer(*ws_);
        tcpLayer.expires_at(deadline);
        error = co_await connectToAny(ws_->next_layer(), endpoints);
        if (state_ != State::connecting) co_return;
        if (error) co_return failOpen(Step::connect, error, std::nullopt);
        // A fixed, small send buffer: on fast links the kernel would otherwise grow it to megabytes,
        // a minute of captured audio piling up behind a stalled service, and the sender's rule of
        // keeping only the newest audio would never apply.
        error_code ignored;
        tcpLayer.socket().set_option(asio::socket_base::send_buffer_size(webSocketSendBufferBytes), ignored);

        error = co_await secureHandshake(ws_->next_layer(), url_);
        if (state_ != State::connecting) co_return;
        if (error) co_return failOpen(Step::secure, error, std::nullopt);

        ws_->set_option(websocket::stream_base::decorator([headers = request_.headers](websocket::request_type& upgrade) {
            upgrade.set(http::field::user_agent, defaultUserAgent);
            Headers allowed;
            std::copy_if(headers.begin(), headers.end(), std::back_inserter(allowed),
                         [](const auto& header) { return !isUpgradeField(header.first); });
            applyHeaders(upgrade, allowed);
        }));
        ws_->read_message_max(BeastNetworkSession::maximumMessageSize);
        websocket::response_type response;
        const std::string host = url_.hostHeader();
        auto [upgradeError] = co_await ws_->async_handshake(response, host, url_.target, useTuple);
        if (state_ != State::connecting) co_return;
        if (upgradeError) {
            std::optional<int> status;
            if (upgradeError == websocket::error::upgrade_declined) status = static_cast<int>(response.result_int());
            co_return failOpen(Step::upgrade, upgradeError, status);
        }

        // Open: no deadline on the stream any more; pings find a peer that went silent, and a short
        // limit bounds closing handshakes (ours after a cancel, and the answer to the peer's).
        tcpLayer.expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = BeastNetworkSession::closeHandshakeLimit;
        timeouts.idle_timeout = request_.idleTimeout;
        timeouts.keep_alive_pings = true;
        ws_->set_option(timeouts);
        state_ = State::open;
        notify([id = identifier_](WebSocketTaskDelegate& delegate) { delegate.webSocketTaskDidOpen(id); });
        startWriting();
        startReading();
    }

    void failOpen(Step step, const error_code& error, std::optional<int> httpStatus) {
        auto failure = stepFailure(step, error);
        finish(failure, std::make_exception_ptr(failure), httpStatus);
    }

    asio::awaitable<WebSocketMessage> receiveOnStrand() {
        if (!inbox_.empty()) {
            WebSocketMessage message = std::move(inbox_.front());
            inbox_.pop_front();
            startReading();
            co_return message;
        }
        if (terminalError_) std::rethrow_exception(terminalError_);
        auto [outcomes, waiter] = platform::AsyncStream<ReceiveOutcome>::make();
        receiveWaiters_.push_back(std::move(waiter));
        startReading();
        platform::CancellationToken noCancellation;
        auto outcome = co_await outcomes.next(noCancellation);
        if (!outcome) throw TransportError(Code::cancelled, "receive abandoned");
        if (outcome->error) std::rethrow_exception(outcome->error);
        co_return std::move(outcome->message);
    }

    // Reads from the open on, so a peer's close and the answers to our pings are seen while nobody
    // receives; pauses while a full inbox waits for its receiver.
    void startReading() {
        if (reading_ || state_ != State::open || inbox_.size() >= maximumUnreceivedMessages) return;
        reading_ = true;
        spawnDetached(strand_, readMessages(shared_from_this()));
    }

    asio::awaitable<void> readMessages([[maybe_unused]] std::shared_ptr<BeastWebSocketTask> keepAlive) {
        while (state_ == State::open && inbox_.size() < maximumUnreceivedMessages) {
            beast::flat_buffer buffer;
            auto [error, size] = co_await ws_->async_read(buffer, useTuple);
            // A cancel or a failure on the write side has answered the waiters already.
            if (state_ != State::open) break;
            if (error) {
                finishAfterFailure(error);
                break;
            }
            WebSocketMessage message{ws_->got_text() ? WebSocketMessage::Kind::text : WebSocketMessage::Kind::binary,
                                     beast::buffers_to_string(buffer.data())};
            if (receiveWaiters_.empty()) {
                inbox_.push_back(std::move(message));
                continue;
            }
            auto waiter = std::move(receiveWaiters_.front());
            receiveWaiters_.pop_front();
            waiter.yield(ReceiveOutcome{std::move(message), nullptr});
        }
        reading_ = false;
    }

    // The first failure of the open socket, seen by the reader or the writer, ends the task.
    void finishAfterFailure(const error_code& error) {
        // The pings went unanswered: Beast closed the socket, and whichever side sees it second is
        // told "aborted". Nothing of ours cancelled it (a cancel leaves the open state first).
        if (error == beast::error::timeout || error == asio::error::operation_aborted) {
            TransportError lost(Code::networkConnectionLost, "no answer within the idle limit");
            finish(lost, std::make_exception_ptr(lost));
            return;
        }
        if (error != websocket::error::closed) {
            auto failure = transportError(error);
            finish(failure, std::make_exception_ptr(failure));
            return;
        }
        const auto& reason = ws_->reason();
        // 1005: the frame carried no status code (RFC 6455, 7.1.5).
        int code = reason.code == websocket::close_code::none ? 1005 : reason.code;
        std::optional<std::string> text;
        if (!reason.reason.empty()) text = std::string(reason.reason.data(), reason.reason.size());
        notify([id = identifier_, code, text](WebSocketTaskDelegate& delegate) { delegate.webSocketTaskDidClose(id, code, text); });
        // Not a lost network: the server hung up. Receives and sends after it say so, with its reason.
        finish(TransportError::closedByPeer(code, text), nullptr);
    }

    asio::awaitable<void> sendOnStrand(std::string text) {
        if (terminalError_) std::rethrow_exception(terminalError_);
        auto [outcomes, waiter] = platform::AsyncStream<std::exception_ptr>::make();
        pendingSends_.push_back(PendingSend{std::move(text), std::move(waiter)});
        startWriting();
        platform::CancellationToken noCancellation;
        auto outcome = co_await outcomes.next(noCancellation);
        if (!outcome) throw TransportError(Code::cancelled, "send abandoned");
        if (*outcome) std::rethrow_exception(*outcome);
    }

    // One writer: frames go out one at a time, in the order they were sent.
    void startWriting() {
        if (writing_ || state_ != State::open || pendingSends_.empty()) return;
        writing_ = true;
        spawnDetached(strand_, writeMessages(shared_from_this()));
    }

    asio::awaitable<void> writeMessages([[maybe_unused]] std::shared_ptr<BeastWebSocketTask> keepAlive) {
        while (state_ == State::open && !pendingSends_.empty()) {
            // The text stays in this frame while it is written, whatever happens to the queue.
            PendingSend current = std::move(pendingSends_.front());
            pendingSends_.pop_front();
            sendInFlight_ = current.waiter;
            ws_->text(true);
            auto [error, size] = co_await ws_->async_write(asio::buffer(current.text), useTuple);
            if (state_ != State::open) break;
            sendInFlight_.reset();
            if (error) {
                finishAfterFailure(error);
                break;
            }
            current.waiter.yield(nullptr);
        }
        writing_ = false;
    }

    void cancelOnStrand(int closeCode, const std::string& reason) {
        TransportError cancelled(Code::cancelled, "cancelled");
        switch (state_) {
            case State::suspended:
                finish(cancelled, std::make_exception_ptr(cancelled));
                return;
            case State::connecting:
                resolver_.cancel();
                finish(cancelled, std::make_exception_ptr(cancelled));
                return;
            case State::open:
                inbox_.clear();
                if (closeCode == abnormalClosure) {
                    finish(cancelled, std::make_exception_ptr(cancelled));
                    return;
                }
                state_ = State::closing;
                terminalError_ = std::make_exception_ptr(cancelled);
                failWaiters(terminalError_);
                spawnDetached(strand_, closeGracefully(shared_from_this(), closeReason(closeCode, reason)));
                return;
            case State::closing:
                // Giving up on the close handshake under way.
                if (closeCode == abnormalClosure) finish(cancelled, std::make_exception_ptr(cancelled));
                return;
            case State::completed: return;
        }
    }

    // Sends our close frame and waits a short while for the answer; then the socket goes.
    asio::awaitable<void> closeGracefully(std::shared_ptr<BeastWebSocketTask> self, websocket::close_reason reason) {
        closeTimer_.expires_after(BeastNetworkSession::closeHandshakeLimit);
        std::weak_ptr<BeastWebSocketTask> weak = self;
        closeTimer_.async_wait([weak](const error_code& error) {
            if (error) return;
            if (auto task = weak.lock()) task->closeSocket();
        });
        co_await ws_->async_close(reason, useTuple);
        closeTimer_.cancel();
        TransportError cancelled(Code::cancelled, "cancelled");
        finish(cancelled, std::make_exception_ptr(cancelled));
    }

    void failWaiters(const std::exception_ptr& error) {
        auto receivers = std::exchange(receiveWaiters_, {});
        for (auto& waiter : receivers) waiter.yield(ReceiveOutcome{{}, error});
        if (sendInFlight_) sendInFlight_->yield(error);
        sendInFlight_.reset();
        auto sends = std::exchange(pendingSends_, {});
        for (auto& send : sends) send.waiter.yield(error);
    }

    // Ends the task once: every waiting and later call fails with `waiterError`, the socket closes
    // and the delegate hears `completionError` (null for a clean close).
    void finish(const TransportError& waiterError, std::exception_ptr completionError, std::optional<int> httpStatus = std::nullopt) {
        if (state_ == State::completed) return;
        state_ = State::completed;
        if (!terminalError_) terminalError_ = std::make_exception_ptr(waiterError);
        failWaiters(terminalError_);
        closeSocket();
        notify([id = identifier_, completionError, httpStatus](WebSocketTaskDelegate& delegate) {
            delegate.taskDidComplete(id, completionError, httpStatus);
        });
    }

    void closeSocket() {
        if (ws_) beast::get_lowest_layer(*ws_).close();
    }

    void notify(std::function<void(WebSocketTaskDelegate&)> call) {
        asio::post(delegateQueue_.strand, [delegate = delegateQueue_.delegate, call = std::move(call)] {
            if (auto alive = delegate.lock()) call(*alive);
        });
    }

    const std::uint64_t identifier_;
    const WebSocketRequest request_;
    const std::shared_ptr<const TlsConfiguration> tls_;
    Strand strand_;
    DelegateQueue delegateQueue_;

    // Everything below is touched on `strand_` only.
    State state_ = State::suspended;
    Url url_;
    HostResolver resolver_;
    asio::steady_timer closeTimer_;
    std::optional<websocket::stream<TransportStream>> ws_;
    std::exception_ptr terminalError_;
    std::deque<WebSocketMessage> inbox_;  // read, not yet received
    std::deque<ReceiveWaiter> receiveWaiters_;
    std::deque<PendingSend> pendingSends_;
    std::optional<SendWaiter> sendInFlight_;
    bool reading_ = false;
    bool writing_ = false;
};

// A response whose end is the end of the connection may end without TLS's close_notify; the
// parser has all of it then.
bool endedByTruncation(const error_code& error, http::response_parser<http::string_body>& parser) {
    if (error != asio::ssl::error::stream_truncated || !parser.is_header_done() || !parser.need_eof()) return false;
    error_code eof;
    parser.put_eof(eof);
    return !eof;
}

asio::awaitable<HttpResponse> exchange(std::shared_ptr<const TlsConfiguration> tls, HttpRequest request) {
    auto url = checkedUrl(request.url, false);
    checkHeaders(request.headers);
    if (!isToken(request.method)) throw TransportError(Code::other, "invalid method");

    auto executor = co_await asio::this_coro::executor;
    const auto deadline = Clock::now() + request.timeout;
    HostResolver resolver(executor);
    std::vector<tcp::endpoint> endpoints;
    auto error = co_await resolver.resolve(url, deadline, endpoints);
    if (error) throw stepFailure(Step::resolve, error);

    TransportStream stream(executor, tls->context(), url.isSecure());
    stream.next_layer().expires_at(deadline);
    error = co_await connectToAny(stream, endpoints);
    if (error) throw stepFailure(Step::connect, error);
    error = co_await secureHandshake(stream, url);
    if (error) throw stepFailure(Step::secure, error);

    http::request<http::string_body> message;
    message.method_string(request.method);
    message.target(url.target);
    message.version(11);
    message.set(http::field::host, url.hostHeader());
    message.set(http::field::user_agent, defaultUserAgent);
    applyHeaders(message, request.headers);
    message.body() = std::move(request.body);
    message.prepare_payload();
    auto [writeError, written] = co_await http::async_write(stream, message, useTuple);
    if (writeError) throw stepFailure(Step::exchange, writeError);

    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(BeastNetworkSession::maximumMessageSize);
    auto [readError, read] = co_await http::async_read(stream, buffer, parser, useTuple);
    if (readError && !endedByTruncation(readError, parser)) throw stepFailure(Step::exchange, readError);

    auto& answer = parser.get();
    HttpResponse response;
    response.status = static_cast<int>(answer.result_int());
    for (const auto& field : answer) response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    response.body = std::move(answer.body());
    co_return response;
}

}  // namespace

BeastNetworkSession::BeastNetworkSession(asio::any_io_executor executor, std::shared_ptr<const TlsConfiguration> tls,
                                         std::shared_ptr<WebSocketTaskDelegate> delegate)
    : executor_(std::move(executor)),
      tls_(std::move(tls)),
      delegate_(std::move(delegate)),
      delegateQueue_(asio::make_strand(executor_)) {}

std::shared_ptr<WebSocketTask> BeastNetworkSession::webSocketTask(const WebSocketRequest& request) {
    return std::make_shared<BeastWebSocketTask>(nextTaskIdentifier_++, request, tls_, executor_,
                                                DelegateQueue{delegateQueue_, delegate_});
}

asio::awaitable<HttpResponse> BeastNetworkSession::send(HttpRequest request) {
    std::function<asio::awaitable<HttpResponse>()> operation = [tls = tls_, request = std::move(request)]() mutable {
        return exchange(tls, std::move(request));
    };
    return platform::runOn<HttpResponse>(asio::make_strand(executor_), std::move(operation));
}

}  // namespace orvanelle::network
