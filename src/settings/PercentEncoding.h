#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvanelle {

// Percent-encoding of the names inside storage strings. ASCII letters and digits and
// ! $ & ' ( ) * + , - . / : ; = ? @ _ ~ stay as they are; every other byte of the UTF-8 text
// becomes %XX with upper-case hex digits, so a space is %20 and a vertical bar %7C.
// Nothing when `text` is not valid UTF-8.
[[nodiscard]] std::optional<std::string> percentEncoded(std::string_view text);

// The text with every %XX escape (either letter case) replaced by its byte. Nothing when a "%" is
// not followed by two hex digits or the result is not valid UTF-8.
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace orvanelle
