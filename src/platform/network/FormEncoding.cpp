/*
 * Turns name and value pairs into a form-encoded string and back, with no state between calls.
 * Decoding splits at "&" and "=" before it resolves escapes, so fields encoded here come back
 * unchanged even when they contain those characters.
 */
#include "platform/network/FormEncoding.h"

namespace orvanelle::network {

namespace {

// Plain ranges, because isalnum depends on the locale. A byte of 0x80 or more fails them all,
// whether char is signed or not.
bool isUnreserved(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
           (character >= '0' && character <= '9') || character == '-' || character == '.' || character == '_' ||
           character == '~';
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

std::optional<std::string> decodedComponent(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '+') {
            result.push_back(' ');
        } else if (character == '%') {
            // Both digits must exist: "%4" at the end is refused (0 + 2 >= 2), "%41" passes (2 <
            // 3).
            if (index + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[index + 1]);
            const int low = hexValue(text[index + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            result.push_back(static_cast<char>(high * 16 + low));
            index += 2;
        } else {
            result.push_back(character);
        }
    }
    return result;
}

}  // namespace

std::string formEncodedComponent(std::string_view text) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char character : text) {
        if (isUnreserved(character)) {
            result.push_back(character);
        } else {
            // Unsigned first, since a negative char would give a negative index: 0xC3 gives digits
            // 12 and 3, so "%C3".
            const auto byte = static_cast<unsigned char>(character);
            result.push_back('%');
            result.push_back(digits[byte >> 4]);
            result.push_back(digits[byte & 0x0F]);
        }
    }
    return result;
}

std::string formEncoded(const FormFields& fields) {
    std::string result;
    for (const auto& [name, value] : fields) {
        if (!result.empty()) result.push_back('&');
        result += formEncodedComponent(name);
        result.push_back('=');
        result += formEncodedComponent(value);
    }
    return result;
}

std::optional<FormFields> formDecoded(std::string_view text) {
    FormFields fields;
    while (!text.empty()) {
        const auto end = text.find('&');
        const std::string_view field = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Skips the gaps in "a=1&&b=2" and "&a=1".
        if (field.empty()) continue;
        // Only the first "=" splits: "a=b=c" is "a" with "b=c", and "flag" alone gets an empty
        // value.
        const auto equals = field.find('=');
        auto name = decodedComponent(field.substr(0, equals));
        auto value = decodedComponent(equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1));
        // One bad escape rejects the whole text, not just its field.
        if (!name || !value) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

// Compares decoded names, case included, and returns a copy of the value.
std::optional<std::string> formField(const FormFields& fields, std::string_view name) {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name) return value;
    }
    return std::nullopt;
}

}  // namespace orvanelle::network
