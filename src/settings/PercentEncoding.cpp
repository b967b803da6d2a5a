/*
 * Turns names into ASCII text and back, byte by byte, with UTF-8 validity checked on the unescaped
 * side: before encoding and after decoding.
 */
#include "settings/PercentEncoding.h"

#include "platform/Utf8.h"

namespace orvanelle {

namespace {

// "%" is not in this set, so a literal one becomes %25 and decoding cannot mistake it for an
// escape.
constexpr std::string_view kUnescapedPunctuation = "!$&'()*+,-./:;=?@_~";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool staysUnescaped(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kUnescapedPunctuation.find(c) != std::string_view::npos;
}

std::optional<unsigned> hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> percentEncoded(std::string_view text) {
    if (!platform::isValidUtf8(text)) return std::nullopt;
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        if (staysUnescaped(c)) {
            encoded.push_back(c);
            continue;
        }
        // Unsigned, because a negative `char` would give a wrong index: "é" is C3 A9 and becomes
        // %C3%A9.
        const auto byte = static_cast<unsigned char>(c);
        encoded.push_back('%');
        encoded.push_back(kHexDigits[byte >> 4U]);
        encoded.push_back(kHexDigits[byte & 0x0FU]);
    }
    return encoded;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // An escape needs three characters from `i`; "%4" at the end has two.
        if (text.size() - i < 3) return std::nullopt;
        const auto high = hexValue(text[i + 1]);
        const auto low = hexValue(text[i + 2]);
        if (!high || !low) return std::nullopt;
        decoded.push_back(static_cast<char>((*high << 4U) | *low));
        i += 2;
    }
    // Checked on the whole, since one character may span several escapes: %C3%A9 passes, %C3 alone
    // does not.
    if (!platform::isValidUtf8(decoded)) return std::nullopt;
    return decoded;
}

}  // namespace orvanelle
