#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanelle::platform {

// One code point read from UTF-8 and the bytes it took; no code point for a malformed sequence
// (an overlong form, a surrogate, past U+10FFFF, cut short), which then takes one byte.
struct Utf8CodePoint {
    std::optional<char32_t> codePoint;
    std::size_t length = 1;
};

// The code point starting at byte `index` of `text` (`index` < `text.size()`).
[[nodiscard]] Utf8CodePoint decodeUtf8At(std::string_view text, std::size_t index);

// Appends the UTF-8 bytes of code point `c` (at most U+10FFFF) to `out`.
void appendUtf8(std::string& out, char32_t c);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
[[nodiscard]] bool isValidUtf8(std::string_view text);

}  // namespace orvanelle::platform
