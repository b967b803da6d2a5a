/*
 * Converts between UTF-8 bytes and code points. The decoder checks one sequence at a time and
 * reports a malformed one with length 1, so a caller advancing by the returned length always moves
 * forward; the validity check walks the text this way and stops at the first failure.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace orvanelle::platform {

Utf8CodePoint decodeUtf8At(std::string_view text, std::size_t index) {
    const auto lead = static_cast<std::uint8_t>(text[index]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, codePoint = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07u, minimum = 0x10000;
    } else {
        return {std::nullopt, 1};
    }
    // The subtraction cannot wrap while `index` is inside the text, and checking here keeps the
    // loop below from reading past the end.
    if (text.size() - index < length) return {std::nullopt, 1};
    for (std::size_t k = 1; k < length; ++k) {
        const auto continuation = static_cast<std::uint8_t>(text[index + k]);
        if ((continuation & 0xC0) != 0x80) return {std::nullopt, 1};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        codePoint = (codePoint << 6) | (continuation & 0x3Fu);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80 and so is
    // refused.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return {std::nullopt, 1};
    }
    return {codePoint, length};
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8CodePoint decoded = decodeUtf8At(text, i);
        if (!decoded.codePoint) return false;
        i += decoded.length;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace orvanelle::platform
