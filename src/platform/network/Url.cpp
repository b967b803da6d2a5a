/*
 * Splits an address into the parts a connection needs and puts the Host header together again from
 * them. Parsing goes from left to right (scheme, authority, then path and query) and gives up at
 * the first part that does not fit, so a caller never sees a half-filled result. Host names are
 * lowered on the way in, which lets later comparisons ignore case. The loopback test works on any
 * host text and does not need a parsed address.
 */
#include "platform/network/Url.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

namespace orvanelle::network {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
    // which a plain char can hold.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::optional<boost::asio::ip::address> addressLiteral(const std::string& host) {
    boost::system::error_code error;
    auto address = boost::asio::ip::make_address(host, error);
    if (error) return std::nullopt;
    return address;
}

bool isHostNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

std::optional<std::uint16_t> parsePort(std::string_view digits) {
    // Five digits are at most 99999, so the sum below cannot overflow. 65536 passes the loop and
    // is refused after it; leading zeros are accepted, so 00080 is port 80.
    if (digits.empty() || digits.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so the target can contain unescaped UTF-8.
        if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
    }
    auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) return std::nullopt;

    Url url;
    auto scheme = lowered(text.substr(0, schemeEnd));
    if (scheme == "ws") {
        url.scheme = Scheme::ws;
    } else if (scheme == "wss") {
        url.scheme = Scheme::wss;
    } else if (scheme == "http") {
        url.scheme = Scheme::http;
    } else if (scheme == "https") {
        url.scheme = Scheme::https;
    } else {
        return std::nullopt;
    }
    // The scheme's default, replaced further down when the authority names a port.
    url.port = url.isSecure() ? 443 : 80;

    auto rest = text.substr(schemeEnd + 3);
    // The authority ends at the first of these characters, so a colon or an @ in the path or query
    // is not mistaken for a port or user information.
    auto authorityEnd = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authorityEnd);
    auto remainder = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view portText;
    bool hasPort = false;
    // Brackets must be handled first, since the colons inside an IPv6 literal would otherwise be
    // taken for the start of a port.
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        url.host = lowered(authority.substr(1, close - 1));
        auto address = addressLiteral(url.host);
        // An IPv4 address in brackets is refused too.
        if (!address || !address->is_v6()) return std::nullopt;
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        // Splits at the first colon. An unbracketed ::1 therefore leaves an empty host, refused
        // below, and a second colon ends up in the port text, where `parsePort` rejects it.
        auto colon = authority.find(':');
        url.host = lowered(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = authority.substr(colon + 1);
            hasPort = true;
        }
        if (!std::all_of(url.host.begin(), url.host.end(), isHostNameCharacter)) return std::nullopt;
    }
    if (url.host.empty()) return std::nullopt;
    // The flag tells "host:" from "host": the first has an empty port text and is refused, the
    // second keeps the default port.
    if (hasPort) {
        auto port = parsePort(portText);
        if (!port) return std::nullopt;
        url.port = *port;
    }

    // A remainder of ?x=1#y loses its fragment and becomes /?x=1, because a request target has to
    // begin with a slash. An empty remainder becomes a single slash.
    auto fragment = remainder.find('#');
    auto target = remainder.substr(0, fragment);
    if (target.empty() || target.front() == '?') {
        url.target.assign(1, '/');  // not "/" + target: g++ 12 -O3 warns falsely (-Wrestrict)
        url.target.append(target);
    } else {
        url.target = std::string(target);
    }
    return url;
}

// `host` holds a colon only when it came from a bracketed literal, so that is enough to recognise
// IPv6. For http, host ::1 with port 8080 gives [::1]:8080, and with port 80 just [::1].
std::string Url::hostHeader() const {
    // Appended piece by piece: g++ 12 at -O2 warns falsely (-Wrestrict) on `"[" + host + "]"`.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::string header;
    if (ipv6) header.push_back('[');
    header.append(host);
    if (ipv6) header.push_back(']');
    const std::uint16_t defaultPort = isSecure() ? 443 : 80;
    if (port != defaultPort) {
        header.push_back(':');
        header.append(std::to_string(port));
    }
    return header;
}

bool Url::hasAddressLiteral() const { return addressLiteral(host).has_value(); }

// Expects the host without brackets, as `Url::host` stores it; a bracketed literal is not
// recognised and yields false.
bool isLoopbackHost(std::string_view host) {
    auto name = lowered(host);
    if (name == "localhost") return true;
    auto address = addressLiteral(name);
    if (!address) return false;
    if (address->is_v4()) return address->to_v4().is_loopback();
    auto v6 = address->to_v6();
    if (v6.is_loopback()) return true;
    return v6.is_v4_mapped() && boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback();
}

}  // namespace orvanelle::network
