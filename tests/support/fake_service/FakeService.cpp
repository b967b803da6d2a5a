/*
 * Runs a scripted HTTP and WebSocket server on loopback, with all its network work in coroutines
 * on one thread of its own. Each accepted connection goes through `serve`, which does the TLS
 * handshake, reads one request and then either answers it as plain HTTP or turns it into a
 * WebSocket session with a reader and a writer. Tests steer it from other threads in two ways:
 * settings go into a `Script` under a mutex, while frames to send and connections to drop are
 * posted to the service's thread. What the server sees goes into `Records` under the same mutex,
 * and a condition variable wakes the tests that wait for it. Connection state has no lock, so it
 * may be touched only on the service's thread.
 */
#include "support/fake_service/FakeService.h"

#include "platform/network/BeastTransportStream.h"
#include "support/TemporaryDirectory.h"
#include "support/fake_service/TestCertificates.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace orvanelle::test {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using network::TransportStream;

// Makes each awaited operation return its error as the first tuple element instead of throwing, so
// a client that disconnects is handled as an ordinary result.
constexpr auto useTuple = asio::as_tuple(asio::use_awaitable);
// Far above the client's limit, so tests can send what the client must refuse.
constexpr std::size_t serverMessageLimit = 64 * 1024 * 1024;

// `neverUpgrade` stops before the TLS handshake and reads nothing at all; `neverAnswerUpgrade`
// reads and records the upgrade request and then stays silent.
enum class UpgradeBehaviour { accept, refuse, closeAfterUpgrade, neverUpgrade, neverAnswerUpgrade };

// What the service should do, guarded by `mutex_`. `serve` copies it once per connection, so
// changes to the upgrade behaviour, the close code and `readFrames` affect only connections served
// later. `answerSessionClose`, `echoTranscripts` and `pausedReading` are read again for each
// frame, and the routes and handlers for each request, so those also reach connections that are
// already open.
struct Script {
    UpgradeBehaviour upgrade = UpgradeBehaviour::accept;
    int refuseStatus = 0;
    int closeCode = 1000;
    std::optional<std::string> closeReason;
    bool answerSessionClose = true;
    bool echoTranscripts = false;
    bool readFrames = true;
    bool pausedReading = false;
    std::map<std::string, FakeHttpRoute, std::less<>> routes;
    // A queue in here is not empty: `queueRoutes` refuses an empty list, and `answerHttp` leaves
    // the last entry in place.
    std::map<std::string, std::deque<FakeHttpRoute>, std::less<>> queuedRoutes;
    std::map<std::string, FakeHttpHandler, std::less<>> handlers;
};

// A frame waiting in a connection's outbox. `data` is used by text and binary frames, `closeCode`
// and `closeReason` by close frames.
struct Outgoing {
    enum class Kind { text, binary, close };
    Kind kind = Kind::text;
    std::string data;
    int closeCode = 0;
    std::optional<std::string> closeReason;
    bool onDemand = false;  // asked for by the test rather than answering the client
};

// One client connection, kept alive by the coroutines that serve it. The service itself holds only
// a weak pointer, so the object goes away when the last of them ends.
struct Connection {
    Connection(const asio::any_io_executor& executor, asio::ssl::context& context, bool secure)
        : ws(executor, context, secure), wake(executor), hold(executor) {}

    // Ends everything this connection waits for.
    void stop() {
        // The flag is needed besides the cancels: the waiting loops simply wait again after a
        // cancelled timer unless they see it, and a coroutine that is not waiting at this moment
        // is not reached by a cancel at all.
        ended = true;
        // Closes the socket without a WebSocket close frame or TLS shutdown, so the client sees
        // the connection break off. Pending reads and writes complete with an error.
        beast::get_lowest_layer(ws).close();
        wake.cancel();
        hold.cancel();
    }

    websocket::stream<TransportStream> ws;
    // The writer waits on `wake` for frames to send, a held connection on `hold` for its end.
    asio::steady_timer wake;
    // Both timers are set to the far end of time and serve as signals: cancelling one wakes its
    // waiter.
    asio::steady_timer hold;
    // Frames go through this queue because Beast allows only one write at a time on a stream;
    // `writeFrames` is the one coroutine that takes from it.
    std::deque<Outgoing> outbox;
    // Set once the connection is about to become a WebSocket session. `toSessions` skips
    // connections without it, such as those of plain HTTP requests.
    bool isSession = false;
    bool ended = false;
};

websocket::close_reason closeReasonOf(int code, const std::optional<std::string>& reason) {
    websocket::close_reason result(static_cast<std::uint16_t>(code));
    // A close frame has room for 123 bytes of reason, as a control frame holds at most 125 and the
    // code takes two. A longer reason is cut, so 200 bytes become the first 123, since the
    // fixed-size string could not hold it.
    if (reason) result.reason.assign(reason->data(), std::min(reason->size(), result.reason.max_size()));
    return result;
}

// Returns an empty string for text that is not JSON, not an object, or has no string "type". That
// matches none of the types `answer` knows, so such frames are recorded but get no reply.
std::string typeOf(const std::string& text) {
    error_code error;
    auto value = boost::json::parse(text, error);
    if (error || !value.is_object()) return {};
    const auto* type = value.as_object().if_contains("type");
    if (type == nullptr || !type->is_string()) return {};
    return std::string(type->as_string());
}

std::string event(std::string_view type, std::string_view delta) {
    boost::json::object object;
    object["type"] = type;
    object["delta"] = delta;
    return boost::json::serialize(object);
}

}  // namespace

// Compares names without regard to case, as HTTP requires, and returns the first match when a
// header is repeated.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (beast::iequals(key, name)) return value;
    }
    return std::nullopt;
}

class FakeService::Impl {
public:
    // What the service has seen since it was built. Nothing removes entries or resets the
    // counters, so tests compare totals and not changes since their last look.
    struct Records {
        std::vector<FakeRequest> upgrades;
        std::vector<FakeRequest> httpRequests;
        std::vector<FakeFrame> frames;
        std::size_t connections = 0;
        std::size_t failedTlsHandshakes = 0;
        std::size_t openedSessions = 0;
        std::optional<std::chrono::steady_clock::time_point> lastSentOnDemand;
    };

    // Sets everything up on the caller's thread and starts the service's thread last, so the setup
    // needs no lock and a failure such as a taken port reaches the caller as an exception.
    explicit Impl(const FakeServiceOptions& options) : secure_(options.tls), acceptor_(io_) {
        if (secure_) setUpTls(options);
        tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        // Set on the listener so accepted sockets start with it and never advertise a larger window.
        if (options.receiveBufferBytes > 0) {
            acceptor_.set_option(asio::socket_base::receive_buffer_size(options.receiveBufferBytes));
        }
        acceptor_.bind(endpoint);
        acceptor_.listen();
        // Read back from the socket, because port 0 lets the system choose a free one.
        port_ = acceptor_.local_endpoint().port();
        // Has to be queued before the thread starts: `io_.run()` returns at once when there is no
        // work.
        spawn(acceptConnections());
        thread_ = std::thread([this] {
            io_.run();
            finished_.set_value();
        });
    }

    ~Impl() {
        // Posted because the acceptor and the connections belong to the service's thread. Closing
        // the acceptor completes the pending accept with an error, and `stopping_`, already set by
        // then, makes that loop end instead of retrying.
        asio::post(io_, [this] {
            stopping_ = true;
            error_code ignored;
            acceptor_.close(ignored);
            forEachConnection([](Connection& connection) { connection.stop(); });
        });
        // Every coroutine ends once its connection is closed; should one not, stop the loop.
        if (finished_.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) io_.stop();
        thread_.join();
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] bool isSecure() const { return secure_; }
    [[nodiscard]] const std::string& caFile() const { return caFile_; }

    // Applies a change under the lock as one step, so a connection never copies a half-made
    // script. `change` runs before this returns, which is why callers may capture their arguments
    // by reference. It must not call back into the service, as the mutex is not recursive.
    void script(const std::function<void(Script&)>& change) {
        std::lock_guard lock(mutex_);
        change(script_);
    }

    // Runs on the service's thread, for the sessions open then.
    void toSessions(Outgoing outgoing) {
        outgoing.onDemand = true;
        asio::post(io_, [this, outgoing = std::move(outgoing)] {
            forEachConnection([&](Connection& connection) {
                if (!connection.isSession || connection.ended) return;
                // Copied, since the same frame goes to each open session.
                connection.outbox.push_back(outgoing);
                // Wakes the writer if it is waiting. If it is busy writing, the cancel does
                // nothing, and the writer finds the frame when it next looks at the outbox.
                connection.wake.cancel();
            });
        });
    }

    void dropConnections() {
        asio::post(io_, [this] { forEachConnection([](Connection& connection) { connection.stop(); }); });
    }

    // Returns the reader's result by value, so callers get a copy that stays valid after the lock
    // is released.
    template <typename Reader>
    auto inspect(Reader reader) const {
        std::lock_guard lock(mutex_);
        return reader(records_);
    }

    // Returns false if the condition still doesn't hold when the limit passes. It is checked
    // before the first wait, so records that arrived earlier count and return at once.
    template <typename Condition>
    bool waitUntil(Condition condition, std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return condition(records_); });
    }

private:
    void setUpTls(const FakeServiceOptions& options) {
        auto certificates = TestCertificates::make(options.certificateHost);
        tls_.use_certificate_chain(asio::buffer(certificates.serverCertificate));
        tls_.use_private_key(asio::buffer(certificates.serverPrivateKey), asio::ssl::context::pem);
        std::filesystem::path directory;
        if (options.certificateDirectory.empty()) {
            // Kept in a member so the directory lasts as long as the service, because clients read
            // the CA file after this method has returned.
            temporary_.emplace();
            directory = temporary_->path();
        } else {
            directory = options.certificateDirectory;
            std::filesystem::create_directories(directory);
        }
        caFile_ = (directory / "ca.pem").string();
        std::ofstream file(caFile_, std::ios::binary | std::ios::trunc);
        file << certificates.authorityCertificate;
        // Flushing here brings a failed write to light before the path is handed out.
        if (!file.flush()) throw std::runtime_error("fake service: cannot write " + caFile_);
    }

    void spawn(asio::awaitable<void> operation) {
        // An exception that leaves a coroutine is rethrown out of `io_.run()` on the service's
        // thread, where nothing catches it, so it terminates the test program and does not pass
        // unnoticed.
        asio::co_spawn(io_, std::move(operation), [](const std::exception_ptr& error) {
            if (error) std::rethrow_exception(error);
        });
    }

    // Changes the records under the lock and wakes the waiting tests after releasing it, so they
    // don't wake only to block on the mutex.
    template <typename Change>
    void record(Change change) {
        {
            std::lock_guard lock(mutex_);
            change(records_);
        }
        changed_.notify_all();
    }

    Script currentScript() const {
        std::lock_guard lock(mutex_);
        return script_;
    }

    template <typename Action>
    void forEachConnection(Action action) {
        // Entries of finished connections are dropped here, each time the list is walked, and not
        // when a connection ends.
        std::erase_if(connections_, [](const std::weak_ptr<Connection>& weak) { return weak.expired(); });
        for (const auto& weak : connections_) {
            if (auto connection = weak.lock()) action(*connection);
        }
    }

    asio::awaitable<void> acceptConnections() {
        while (!stopping_) {
            // The connection is made before a client arrives because its own socket is what the
            // accept fills in.
            auto connection = std::make_shared<Connection>(io_.get_executor(), tls_, secure_);
            auto [error] = co_await acceptor_.async_accept(beast::get_lowest_layer(connection->ws).socket(), useTuple);
            if (stopping_) break;
            // A failed accept is no reason to stop serving; the next round starts with a new
            // connection object.
            if (error) continue;
            record([](Records& records) { ++records.connections; });
            connections_.push_back(connection);
            // Started as a coroutine of its own, so a slow or held client doesn't keep others from
            // being accepted.
            spawn(serve(connection));
        }
    }

    // Takes one connection from accept to its end. The order counts: the silent case comes before
    // any read, and plain HTTP is split off before the upgrade script is looked at, so refusing
    // upgrades doesn't affect HTTP routes.
    asio::awaitable<void> serve(std::shared_ptr<Connection> connection) {
        auto script = currentScript();
        if (script.upgrade == UpgradeBehaviour::neverUpgrade) co_return co_await holdOpen(connection);

        auto& stream = connection->ws.next_layer();
        if (secure_) {
            auto [error] = co_await stream.async_tls_handshake(asio::ssl::stream_base::server, useTuple);
            if (error) {
                record([](Records& records) { ++records.failedTlsHandshakes; });
                connection->stop();
                co_return;
            }
        }

        beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.body_limit(serverMessageLimit);
        auto [readError, size] = co_await http::async_read(stream, buffer, parser, useTuple);
        if (readError) {
            connection->stop();
            co_return;
        }
        auto request = parser.release();
        FakeRequest seen{std::string(request.method_string()), std::string(request.target()), {}, request.body(),
                         stream.requestedServerName()};
        for (const auto& field : request) seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

        // A request is recorded before it is answered, so a test that has the response in hand
        // will also find the request in the records.
        if (!websocket::is_upgrade(request)) {
            record([&](Records& records) { records.httpRequests.push_back(seen); });
            // `answerHttp` takes `seen` by reference. That works because this coroutine stays
            // suspended, with `seen` in its frame, until the answer is done.
            co_return co_await answerHttp(connection, seen);
        }
        record([&](Records& records) { records.upgrades.push_back(seen); });

        switch (script.upgrade) {
            case UpgradeBehaviour::neverUpgrade:
            // `neverUpgrade` has already returned above, so it is `neverAnswerUpgrade` that gets
            // here.
            case UpgradeBehaviour::neverAnswerUpgrade: co_return co_await holdOpen(connection);
            case UpgradeBehaviour::refuse: {
                http::response<http::string_body> refusal{static_cast<http::status>(script.refuseStatus), 11};
                refusal.set(http::field::content_type, "application/json");
                refusal.body() = R"({"error":{"message":"refused by the fake service"}})";
                refusal.keep_alive(false);
                refusal.prepare_payload();
                co_await http::async_write(stream, refusal, useTuple);
                connection->stop();
                co_return;
            }
            case UpgradeBehaviour::closeAfterUpgrade:
                // Queued before the session opens, so it is the first frame the writer sends after
                // the handshake.
                connection->outbox.push_back(Outgoing{Outgoing::Kind::close, {}, script.closeCode, script.closeReason});
                break;
            case UpgradeBehaviour::accept: break;
        }

        connection->ws.read_message_max(serverMessageLimit);
        // Set before the handshake is awaited, so a frame sent by a test in the meantime is queued
        // and goes out once the writer starts.
        connection->isSession = true;
        // Given the request explicitly, because it has already been read from the stream to tell
        // an upgrade from plain HTTP.
        auto [acceptError] = co_await connection->ws.async_accept(request, useTuple);
        if (acceptError) {
            connection->stop();
            co_return;
        }
        record([](Records& records) { ++records.openedSessions; });
        spawn(writeFrames(connection));
        if (script.readFrames) {
            co_await readFrames(connection);
        } else {
            // Without a reader, incoming frames stay in the socket buffers, while the writer can
            // still send.
            co_await holdOpen(connection);
        }
    }

    asio::awaitable<void> holdOpen(std::shared_ptr<Connection> connection) {
        // A loop, so only the end of the connection lets the coroutine go on. It keeps the shared
        // pointer meanwhile, and with it the open socket.
        while (!connection->ended) {
            connection->hold.expires_at(asio::steady_timer::time_point::max());
            co_await connection->hold.async_wait(useTuple);
        }
    }

    // Picks the answer in order of precedence: the handler for the path, then its queued routes,
    // then its fixed route, then 404. The path is taken without the query, so "/a?b=1" is looked
    // up as "/a".
    asio::awaitable<void> answerHttp(std::shared_ptr<Connection> connection, const FakeRequest& request) {
        auto path = request.target.substr(0, request.target.find('?'));
        FakeHttpRoute route{404, R"({"error":"no route"})"};
        FakeHttpHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (auto found = script_.handlers.find(path); found != script_.handlers.end()) handler = found->second;
        }
        // Outside the lock: a handler may script the service.
        std::optional<FakeHttpRoute> handled;
        // A handler may decline by returning nothing, and the request then falls through to the
        // routes.
        if (handler) handled = handler(request);
        if (handled) {
            route = std::move(*handled);
        } else {
            std::lock_guard lock(mutex_);
            if (auto found = script_.routes.find(path); found != script_.routes.end()) route = found->second;
            if (auto queued = script_.queuedRoutes.find(path); queued != script_.queuedRoutes.end()) {
                route = queued->second.front();
                // Taking the front but keeping the last entry makes it repeat: with A and B
                // queued, three requests get A, B and B.
                if (queued->second.size() > 1) queued->second.pop_front();
            }
        }
        if (route.neverAnswer) co_return co_await holdOpen(connection);
        http::response<http::string_body> response{static_cast<http::status>(route.status), 11};
        response.set(http::field::content_type, route.contentType);
        for (const auto& [name, value] : route.headers) response.set(name, value);
        // These statuses carry no body.
        if (route.status >= 200 && route.status != 204 && route.status != 304) response.body() = route.body;
        // Each connection serves a single request, so `serve` needs no loop and the socket can be
        // closed after the write.
        response.keep_alive(false);
        response.prepare_payload();
        co_await http::async_write(connection->ws.next_layer(), response, useTuple);
        connection->stop();
    }

    asio::awaitable<void> readFrames(std::shared_ptr<Connection> connection) {
        asio::steady_timer pause(io_);
        while (!connection->ended) {
            // Checked between messages, so a read that is already pending still delivers one more
            // after a pause begins. While paused nothing is taken from the socket, and the
            // client's sends eventually stall. The flag is polled, so reading resumes within about
            // 20 ms.
            if (currentScript().pausedReading) {
                pause.expires_after(std::chrono::milliseconds(20));
                co_await pause.async_wait(useTuple);
                continue;
            }
            beast::flat_buffer message;
            auto [error, size] = co_await connection->ws.async_read(message, useTuple);
            if (error) {
                // Beast reports the peer's close frame as this error. Other errors, such as a
                // dropped connection, leave no close frame in the records.
                if (error == websocket::error::closed) {
                    const auto& reason = connection->ws.reason();
                    FakeFrame frame{FakeFrame::Kind::close, std::string(reason.reason.data(), reason.reason.size()),
                                    reason.code == websocket::close_code::none ? 1005 : reason.code};
                    record([&](Records& records) { records.frames.push_back(frame); });
                }
                break;
            }
            bool isText = connection->ws.got_text();
            FakeFrame frame{isText ? FakeFrame::Kind::text : FakeFrame::Kind::binary, beast::buffers_to_string(message.data()), 0};
            // Answered before it is recorded, so the replies are already queued when a waiting
            // test sees the frame. It also has to come first because recording moves the data
            // away.
            if (isText) answer(*connection, frame.data);
            record([&](Records& records) { records.frames.push_back(std::move(frame)); });
        }
        // Ends the writer too, which would otherwise keep waiting for frames to send.
        connection->stop();
    }

    // The realtime service's answers the fake gives.
    void answer(Connection& connection, const std::string& text) {
        auto script = currentScript();
        auto type = typeOf(text);
        if (type == "session.close" && script.answerSessionClose) {
            connection.outbox.push_back(Outgoing{Outgoing::Kind::text, R"({"type":"session.closed"})", 0, std::nullopt});
        } else if (type == "session.input_audio_buffer.append" && script.echoTranscripts) {
            ++appendsSeen_;
            // Cannot fail, as `typeOf` has already parsed the same text as an object.
            auto value = boost::json::parse(text);
            const auto* audio = value.as_object().if_contains("audio");
            std::string audioText = audio != nullptr && audio->is_string() ? std::string(audio->as_string()) : std::string();
            // The count runs across all connections of the service, so the third append gives
            // "heard 3 " and "said 3 " whichever session sent it.
            auto number = std::to_string(appendsSeen_);
            connection.outbox.push_back(
                Outgoing{Outgoing::Kind::text, event("session.input_transcript.delta", "heard " + number + " "), 0, std::nullopt});
            connection.outbox.push_back(
                Outgoing{Outgoing::Kind::text, event("session.output_transcript.delta", "said " + number + " "), 0, std::nullopt});
            connection.outbox.push_back(Outgoing{Outgoing::Kind::text, event("session.output_audio.delta", audioText), 0, std::nullopt});
        }
        connection.wake.cancel();
    }

    asio::awaitable<void> writeFrames(std::shared_ptr<Connection> connection) {
        while (!connection->ended) {
            // No wake-up is lost between this check and the wait, because whatever fills the
            // outbox runs on the same thread and the coroutine isn't suspended in between.
            if (connection->outbox.empty()) {
                connection->wake.expires_at(asio::steady_timer::time_point::max());
                co_await connection->wake.async_wait(useTuple);
                continue;
            }
            // Moved out of the queue first, so the buffer passed to the write below belongs to
            // this coroutine and stays valid until the write completes.
            Outgoing outgoing = std::move(connection->outbox.front());
            connection->outbox.pop_front();
            if (outgoing.kind == Outgoing::Kind::close) {
                auto reason = closeReasonOf(outgoing.closeCode, outgoing.closeReason);
                co_await connection->ws.async_close(reason, useTuple);
                // Nothing may follow a close frame, so whatever is still queued is left unsent.
                break;
            }
            connection->ws.text(outgoing.kind == Outgoing::Kind::text);
            auto [error, size] = co_await connection->ws.async_write(asio::buffer(outgoing.data), useTuple);
            if (error) break;
            if (outgoing.onDemand) {
                // Stamped after the write completes and only for text and binary frames a test
                // asked for; replies to the client don't move the time.
                record([](Records& records) { records.lastSentOnDemand = std::chrono::steady_clock::now(); });
            }
        }
    }

    // Declared first because the acceptor, and later the connections, are built on it.
    asio::io_context io_;
    bool secure_;
    asio::ssl::context tls_{asio::ssl::context::tls_server};
    std::optional<TemporaryDirectory> temporary_;
    std::string caFile_;
    tcp::acceptor acceptor_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::promise<void> finished_;

    // Guards `script_` and `records_`, which are used both by the tests' threads and by the
    // service's own.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script script_;
    Records records_;

    // On the service's thread only.
    std::vector<std::weak_ptr<Connection>> connections_;
    bool stopping_ = false;
    std::size_t appendsSeen_ = 0;
};

FakeService::FakeService(const FakeServiceOptions& options) : impl_(std::make_unique<Impl>(options)) {}
FakeService::FakeService() : FakeService(FakeServiceOptions{}) {}
// Defined here, where `Impl` is a complete type, as std::unique_ptr needs that to delete it.
FakeService::~FakeService() = default;

std::uint16_t FakeService::port() const { return impl_->port(); }
std::string FakeService::caFile() const { return impl_->caFile(); }

std::string FakeService::webSocketURL(std::string_view target) const {
    return std::string(impl_->isSecure() ? "wss" : "ws") + "://localhost:" + std::to_string(port()) + std::string(target);
}

std::string FakeService::httpURL(std::string_view target) const {
    return std::string(impl_->isSecure() ? "https" : "http") + "://localhost:" + std::to_string(port()) + std::string(target);
}

void FakeService::acceptUpgrades() {
    impl_->script([](Script& script) { script.upgrade = UpgradeBehaviour::accept; });
}

void FakeService::refuseUpgrades(int status) {
    impl_->script([status](Script& script) {
        script.upgrade = UpgradeBehaviour::refuse;
        script.refuseStatus = status;
    });
}

void FakeService::closeAfterUpgrade(int code, std::optional<std::string> reason) {
    impl_->script([&](Script& script) {
        script.upgrade = UpgradeBehaviour::closeAfterUpgrade;
        script.closeCode = code;
        script.closeReason = reason;
    });
}

void FakeService::neverUpgrade() {
    impl_->script([](Script& script) { script.upgrade = UpgradeBehaviour::neverUpgrade; });
}

void FakeService::neverAnswerUpgrade() {
    impl_->script([](Script& script) { script.upgrade = UpgradeBehaviour::neverAnswerUpgrade; });
}

void FakeService::answerSessionClose(bool answer) {
    impl_->script([answer](Script& script) { script.answerSessionClose = answer; });
}

void FakeService::echoTranscripts(bool echo) {
    impl_->script([echo](Script& script) { script.echoTranscripts = echo; });
}

// Applies to connections served after the call; sessions already open keep their reader. Use
// `pauseReading` to stop those.
void FakeService::ignoreFrames(bool ignore) {
    impl_->script([ignore](Script& script) { script.readFrames = !ignore; });
}

void FakeService::sendText(std::string text) { impl_->toSessions(Outgoing{Outgoing::Kind::text, std::move(text), 0, std::nullopt}); }

void FakeService::sendBinary(std::string data) {
    impl_->toSessions(Outgoing{Outgoing::Kind::binary, std::move(data), 0, std::nullopt});
}

void FakeService::closeSessions(int code, std::optional<std::string> reason) {
    impl_->toSessions(Outgoing{Outgoing::Kind::close, {}, code, std::move(reason)});
}

void FakeService::dropConnections() { impl_->dropConnections(); }

std::optional<std::chrono::steady_clock::time_point> FakeService::lastSentOnDemand() const {
    return impl_->inspect([](const Impl::Records& records) { return records.lastSentOnDemand; });
}

void FakeService::pauseReading(bool paused) {
    impl_->script([paused](Script& script) { script.pausedReading = paused; });
}

// The latest of `setRoute` and `queueRoutes` wins for a path, because each erases what the other
// left. A handler on the path stays and is still asked first. The erase comes before `path` is
// moved into the map key.
void FakeService::setRoute(std::string path, FakeHttpRoute route) {
    impl_->script([&](Script& script) {
        script.queuedRoutes.erase(path);
        script.routes[std::move(path)] = std::move(route);
    });
}

void FakeService::setHandler(std::string path, FakeHttpHandler handler) {
    impl_->script([&](Script& script) { script.handlers[std::move(path)] = std::move(handler); });
}

void FakeService::queueRoutes(std::string path, std::vector<FakeHttpRoute> routes) {
    // An empty queue would leave `answerHttp` calling `front()` on an empty deque.
    if (routes.empty()) throw std::invalid_argument("fake service: queueRoutes needs at least one route");
    impl_->script([&](Script& script) {
        script.routes.erase(path);
        script.queuedRoutes[std::move(path)] = std::deque<FakeHttpRoute>(routes.begin(), routes.end());
    });
}

std::vector<FakeRequest> FakeService::upgradeRequests() const {
    return impl_->inspect([](const Impl::Records& records) { return records.upgrades; });
}

std::vector<FakeRequest> FakeService::httpRequests() const {
    return impl_->inspect([](const Impl::Records& records) { return records.httpRequests; });
}

std::vector<FakeFrame> FakeService::frames() const {
    return impl_->inspect([](const Impl::Records& records) { return records.frames; });
}

std::size_t FakeService::acceptedConnections() const {
    return impl_->inspect([](const Impl::Records& records) { return records.connections; });
}

std::size_t FakeService::failedTlsHandshakes() const {
    return impl_->inspect([](const Impl::Records& records) { return records.failedTlsHandshakes; });
}

std::size_t FakeService::openedSessions() const {
    return impl_->inspect([](const Impl::Records& records) { return records.openedSessions; });
}

// Like the waits below, this counts from the start of the service: after two frames have been
// seen, waiting for the next one means asking for 3.
bool FakeService::waitForFrames(std::size_t count, std::chrono::milliseconds limit) const {
    return impl_->waitUntil([count](const Impl::Records& records) { return records.frames.size() >= count; }, limit);
}

bool FakeService::waitForUpgradeRequests(std::size_t count, std::chrono::milliseconds limit) const {
    return impl_->waitUntil([count](const Impl::Records& records) { return records.upgrades.size() >= count; }, limit);
}

// Counts plain HTTP requests only; upgrade requests are recorded separately.
bool FakeService::waitForHttpRequests(std::size_t count, std::chrono::milliseconds limit) const {
    return impl_->waitUntil([count](const Impl::Records& records) { return records.httpRequests.size() >= count; }, limit);
}

// Counts connections as they are accepted, before any TLS handshake, so ones that fail it are
// included.
bool FakeService::waitForConnections(std::size_t count, std::chrono::milliseconds limit) const {
    return impl_->waitUntil([count](const Impl::Records& records) { return records.connections >= count; }, limit);
}

bool FakeService::waitForFailedTlsHandshakes(std::size_t count, std::chrono::milliseconds limit) const {
    return impl_->waitUntil([count](const Impl::Records& records) { return records.failedTlsHandshakes >= count; }, limit);
}

}  // namespace orvanelle::test
