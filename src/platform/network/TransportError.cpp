/*
 * Builds the network layer's exceptions and the wording that goes with them. Each error takes its
 * user-facing text from its code when it is constructed, while the detail is kept apart for logs.
 * The stream operator draws on the same table, so a code prints and is shown from a single
 * definition.
 */
#include "platform/network/TransportError.h"

#include <ostream>

namespace orvanelle::network {

// The base class is initialised before the members, which works because `description` is static
// and needs only the `code` argument.
TransportError::TransportError(Code code, std::string detail)
    : LocalizedError(description(code)), code_(code), detail_(std::move(detail)) {}

// The close code and reason are set only here; errors made through the constructor leave both
// empty.
TransportError TransportError::closedByPeer(int closeCode, std::optional<std::string> closeReason) {
    TransportError error(Code::closedByPeer, "closed by the peer");
    error.closeCode_ = closeCode;
    error.closeReason_ = std::move(closeReason);
    return error;
}

platform::LocalizedText TransportError::description(Code code) {
    // There is no default label, so a compiler that checks enum switches can report a new code
    // left without a text.
    switch (code) {
        case Code::cannotFindHost:
            return {"network.error.cannotFindHost", "A server with the specified hostname could not be found."};
        case Code::dnsLookupFailed: return {"network.error.dnsLookupFailed", "The DNS lookup for the server failed."};
        case Code::timedOut: return {"network.error.timedOut", "The request timed out."};
        case Code::cannotConnectToHost: return {"network.error.cannotConnectToHost", "Could not connect to the server."};
        case Code::networkConnectionLost: return {"network.error.networkConnectionLost", "The network connection was lost."};
        case Code::closedByPeer:
            return {"network.error.closedByPeer", "Realtime connection closed unexpectedly. Check your network and try again."};
        case Code::notConnectedToInternet:
            return {"network.error.notConnectedToInternet", "The Internet connection appears to be offline."};
        case Code::secureConnectionFailed:
            return {"network.error.secureConnectionFailed", "A secure connection to the server could not be made."};
        case Code::badServerResponse: return {"network.error.badServerResponse", "The server returned a bad response."};
        case Code::cancelled: return {"network.error.cancelled", "The connection was cancelled."};
        case Code::other: return {"network.error.other", "A network error occurred."};
    }
    // Reached only by a value outside the enumerators, for example one made by a cast.
    return {};
}

// Prints the localisation key, not the English text: `timedOut` appears as network.error.timedOut.
std::ostream& operator<<(std::ostream& stream, TransportError::Code code) {
    return stream << TransportError::description(code).key;
}

}  // namespace orvanelle::network
