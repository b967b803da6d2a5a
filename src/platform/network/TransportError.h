#pragma once

#include "platform/LocalizedError.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace orvanelle::network {

// A failure of the network layer, classified like the platform's URL loading errors so callers can
// decide on retries by code. Its description is fit to show the user.
class TransportError : public platform::LocalizedError {
public:
    enum class Code {
        cannotFindHost,
        dnsLookupFailed,
        timedOut,
        cannotConnectToHost,
        networkConnectionLost,
        closedByPeer,  // the server ended a WebSocket with a close frame nobody asked for
        notConnectedToInternet,
        secureConnectionFailed,
        badServerResponse,  // e.g. a refused WebSocket upgrade; the HTTP status travels beside it
        cancelled,
        other,
    };

    // `detail` is the underlying cause for logs (never user data or secrets); the user-facing text
    // depends on the code only.
    explicit TransportError(Code code, std::string detail = {});
    // `closedByPeer` with the peer's close code (1005 when its frame had none) and its reason as
    // sent (outside text: make it presentable before showing it).
    static TransportError closedByPeer(int closeCode, std::optional<std::string> closeReason);

    [[nodiscard]] Code code() const { return code_; }
    [[nodiscard]] const std::string& detail() const { return detail_; }
    [[nodiscard]] std::optional<int> closeCode() const { return closeCode_; }
    [[nodiscard]] const std::optional<std::string>& closeReason() const { return closeReason_; }

    // The localisation key and English text of a code.
    [[nodiscard]] static platform::LocalizedText description(Code code);

    friend bool operator==(const TransportError& a, const TransportError& b) { return a.code_ == b.code_; }

private:
    Code code_;
    std::string detail_;
    std::optional<int> closeCode_;
    std::optional<std::string> closeReason_;
};

std::ostream& operator<<(std::ostream& stream, TransportError::Code code);

}  // namespace orvanelle::network
