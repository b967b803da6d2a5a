#include "platform/network/BeastTransportStream.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <openssl/ssl.h>

namespace orvanelle::network {

namespace asio = boost::asio;
namespace beast = boost::beast;

TransportStream::TransportStream(const executor_type& executor, asio::ssl::context& context, bool secure)
    : tls_(executor, context), secure_(secure) {}

boost::system::error_code TransportStream::prepareClientHandshake(const std::string& host) {
    if (!secure_) return {};
    boost::system::error_code error;
    asio::ip::make_address(host, error);
    bool isAddress = !error;
    // RFC 6066 forbids address literals in SNI.
    // SSL_set_tlsext_host_name is a macro with a C cast; this is what it expands to.
    if (!isAddress && SSL_ctrl(tls_.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                               const_cast<char*>(host.c_str())) != 1) {
        return {static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()};
    }
    tls_.set_verify_callback(asio::ssl::host_name_verification(host), error);
    return error;
}

std::optional<std::string> TransportStream::requestedServerName() const {
    if (!secure_) return std::nullopt;
    // native_handle() is not const in Asio; reading the name does not change the connection.
    auto* handle = const_cast<beast::ssl_stream<beast::tcp_stream>&>(tls_).native_handle();
    const char* name = SSL_get_servername(handle, TLSEXT_NAMETYPE_host_name);
    if (name == nullptr) return std::nullopt;
    return std::string(name);
}

// Asio 1.81 cannot post through the executor of a type-erased handler (it has no
// `blocking.never`), so the operations below see the handler bound to the stream's executor.
// Callers' handlers run there anyway: Beast's own, and coroutines on the stream's strand.
template <typename ErasedHandler>
auto TransportStream::onStreamExecutor(ErasedHandler handler) {
    return asio::bind_executor(get_executor(), std::move(handler));
}

void TransportStream::handshake(asio::ssl::stream_base::handshake_type type, Handler handler) {
    tls_.async_handshake(type, onStreamExecutor(std::move(handler)));
}

void TransportStream::readSome(std::vector<asio::mutable_buffer> buffers, TransferHandler handler) {
    if (secure_) {
        tls_.async_read_some(buffers, onStreamExecutor(std::move(handler)));
    } else {
        tls_.next_layer().async_read_some(buffers, onStreamExecutor(std::move(handler)));
    }
}

void TransportStream::writeSome(std::vector<asio::const_buffer> buffers, TransferHandler handler) {
    if (secure_) {
        tls_.async_write_some(buffers, onStreamExecutor(std::move(handler)));
    } else {
        tls_.next_layer().async_write_some(buffers, onStreamExecutor(std::move(handler)));
    }
}

void TransportStream::teardown(beast::role_type role, Handler handler) {
    // The teardown ends the connection whether it fails or not (a peer still sending after our
    // close_notify makes TLS fail it). Beast would report that failure in place of why the
    // connection ended, a peer's close or a message that was too big, so it is not passed on.
    auto ended = [handler = std::move(handler)](const boost::system::error_code&) mutable {
        std::move(handler)(boost::system::error_code{});
    };
    using beast::websocket::async_teardown;
    if (secure_) {
        async_teardown(role, tls_, onStreamExecutor(std::move(ended)));
    } else {
        async_teardown(role, tls_.next_layer(), onStreamExecutor(std::move(ended)));
    }
}

}  // namespace orvanelle::network
