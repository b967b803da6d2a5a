#pragma once

#include "platform/network/TransportError.h"

#include <boost/system/error_code.hpp>

namespace orvanelle::network {

// The code of a transport failure from the system, resolver, TLS, HTTP or WebSocket error behind
// it. The step that failed can narrow this further (any failure inside the TLS handshake is a
// failed secure connection); see `BeastNetworkSession`.
TransportError::Code classifyTransportError(const boost::system::error_code& error);

// A `TransportError` with that code and the error's message as its detail.
TransportError transportError(const boost::system::error_code& error);

}  // namespace orvanelle::network
