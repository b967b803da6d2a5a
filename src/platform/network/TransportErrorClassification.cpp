/*
 * Reduces errors from Asio, OpenSSL and Beast to the few codes on which callers base retries and
 * messages. Single error values are tested first and whole categories after them, and the first
 * match wins. `transportError` wraps the result in an exception object for the caller to throw or
 * keep.
 */
#include "platform/network/TransportErrorClassification.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace orvanelle::network {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Code = TransportError::Code;

Code classifyTransportError(const boost::system::error_code& error) {
    if (error == asio::error::operation_aborted) return Code::cancelled;
    if (error == beast::error::timeout || error == asio::error::timed_out) return Code::timedOut;

    // A definite answer that the name or its address does not exist, as opposed to the next line,
    // where the resolver itself failed and the name may be fine.
    if (error == asio::error::host_not_found || error == asio::error::no_data) return Code::cannotFindHost;
    if (error == asio::error::host_not_found_try_again || error == asio::error::no_recovery) return Code::dnsLookupFailed;

    if (error == asio::error::connection_refused || error == asio::error::host_unreachable) return Code::cannotConnectToHost;
    if (error == asio::error::network_unreachable || error == asio::error::network_down) return Code::notConnectedToInternet;

    // These must stay ahead of the category tests: `stream_truncated` belongs to the TLS stream
    // category, and `end_of_stream` and `partial_message` to the HTTP one, so further down they
    // would count as a failed secure connection or a bad response.
    if (error == asio::error::eof || error == asio::error::connection_reset || error == asio::error::connection_aborted ||
        error == asio::error::broken_pipe || error == asio::error::not_connected || error == asio::error::network_reset ||
        error == asio::ssl::error::stream_truncated || error == beast::http::error::end_of_stream ||
        error == beast::http::error::partial_message || error == beast::websocket::error::closed) {
        return Code::networkConnectionLost;
    }

    // Compares categories because OpenSSL packs many different reasons into its error values, far
    // too many to list.
    if (error.category() == asio::error::get_ssl_category() || error.category() == asio::ssl::error::get_stream_category()) {
        return Code::secureConnectionFailed;
    }

    // A refused upgrade, an answer to it that breaks the protocol, or a malformed HTTP response
    // (one that is merely too large is not the server's fault).
    if (error == beast::websocket::condition::handshake_failed) return Code::badServerResponse;
    // `bad_version` only serves to get hold of Beast's HTTP category. The three size limits are
    // left out and end as `other`.
    if (error.category() == beast::http::make_error_code(beast::http::error::bad_version).category() &&
        error != beast::http::error::body_limit && error != beast::http::error::header_limit &&
        error != beast::http::error::buffer_overflow) {
        return Code::badServerResponse;
    }
    return Code::other;
}

TransportError transportError(const boost::system::error_code& error) {
    // An oversized WebSocket message gets a fixed detail instead of the library's message.
    if (error == beast::websocket::error::message_too_big) return TransportError(Code::other, "message too big");
    return TransportError(classifyTransportError(error), error.message());
}

}  // namespace orvanelle::network
