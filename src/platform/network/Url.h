#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanelle::network {

// The parts of a ws, wss, http or https address that a connection needs.
struct Url {
    enum class Scheme { ws, wss, http, https };

    Scheme scheme = Scheme::wss;
    std::string host;  // lower case; an IPv6 literal without its brackets
    std::uint16_t port = 443;
    std::string target = "/";  // path and query; the fragment is never sent

    // Nothing for other schemes, user information, a missing or malformed host or port, and
    // control characters or spaces anywhere (they would end up in the request line).
    static std::optional<Url> parse(std::string_view text);

    [[nodiscard]] bool isSecure() const { return scheme == Scheme::wss || scheme == Scheme::https; }
    [[nodiscard]] bool isWebSocket() const { return scheme == Scheme::ws || scheme == Scheme::wss; }
    // The Host header: the host, bracketed when IPv6, with the port when it is not the default.
    [[nodiscard]] std::string hostHeader() const;
    // Whether `host` is an IPv4 or IPv6 literal rather than a name.
    [[nodiscard]] bool hasAddressLiteral() const;
};

// Loopback by its text alone, without a lookup: "localhost", 127.0.0.0/8 and ::1 (also as an
// IPv4-mapped address).
bool isLoopbackHost(std::string_view host);

}  // namespace orvanelle::network
