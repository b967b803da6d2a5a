#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle::network {

// A byte stream over TCP that is TLS or plain, chosen per connection. Its reads, writes and TLS
// steps go through type-erased handlers into BeastTransportStream.cpp, so the WebSocket and HTTP
// code above it is instantiated once for both schemes and OpenSSL's stream code only there: each
// instantiation of a Beast operation costs noticeable compile time. Completions run on the
// stream's executor, so a handler must be bound to it (Beast's are; so are coroutines on it).
class TransportStream {
public:
    using executor_type = boost::beast::tcp_stream::executor_type;
    using next_layer_type = boost::beast::tcp_stream;
    using TransferHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
    using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

    // `context` must outlive the stream; it is not touched when `secure` is false.
    TransportStream(const executor_type& executor, boost::asio::ssl::context& context, bool secure);

    executor_type get_executor() noexcept { return tls_.get_executor(); }
    // The TCP layer: where `expires_at` bounds operations and where closing aborts them.
    next_layer_type& next_layer() noexcept { return tls_.next_layer(); }
    const next_layer_type& next_layer() const noexcept { return tls_.next_layer(); }

    [[nodiscard]] bool isSecure() const { return secure_; }

    // Client side, before the handshake: SNI for a host name (never for an address literal) and
    // verification of the peer's certificate against `host`.
    [[nodiscard]] boost::system::error_code prepareClientHandshake(const std::string& host);
    // Server side, after the handshake: the SNI name the client sent.
    [[nodiscard]] std::optional<std::string> requestedServerName() const;

    template <typename Token>
    auto async_tls_handshake(boost::asio::ssl::stream_base::handshake_type type, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
            [this](Handler handler, boost::asio::ssl::stream_base::handshake_type kind) { handshake(kind, std::move(handler)); },
            token, type);
    }

    template <typename MutableBufferSequence, typename Token>
    auto async_read_some(const MutableBufferSequence& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](TransferHandler handler, std::vector<boost::asio::mutable_buffer> sequence) {
                readSome(std::move(sequence), std::move(handler));
            },
            token, gathered<boost::asio::mutable_buffer>(buffers));
    }

    template <typename ConstBufferSequence, typename Token>
    auto async_write_some(const ConstBufferSequence& buffers, Token&& token) {
        return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
            [this](TransferHandler handler, std::vector<boost::asio::const_buffer> sequence) {
                writeSome(std::move(sequence), std::move(handler));
            },
            token, gathered<boost::asio::const_buffer>(buffers));
    }

    // The WebSocket closing handshake's last step (see `async_teardown` below).
    void teardown(boost::beast::role_type role, Handler handler);

private:
    template <typename Buffer, typename Sequence>
    static std::vector<Buffer> gathered(const Sequence& buffers) {
        std::vector<Buffer> result;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
            Buffer buffer(*it);
            if (buffer.size() != 0) result.push_back(buffer);
        }
        return result;
    }

    template <typename ErasedHandler>
    auto onStreamExecutor(ErasedHandler handler);
    void handshake(boost::asio::ssl::stream_base::handshake_type type, Handler handler);
    void readSome(std::vector<boost::asio::mutable_buffer> buffers, TransferHandler handler);
    void writeSome(std::vector<boost::asio::const_buffer> buffers, TransferHandler handler);

    boost::beast::ssl_stream<boost::beast::tcp_stream> tls_;
    bool secure_;
};

// Found by Beast's WebSocket stream through argument-dependent lookup.
template <typename TeardownHandler>
void async_teardown(boost::beast::role_type role, TransportStream& stream, TeardownHandler&& handler) {
    stream.teardown(role, TransportStream::Handler(std::forward<TeardownHandler>(handler)));
}

}  // namespace orvanelle::network
