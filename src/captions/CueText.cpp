/*
 * Brings cue text into the one form the cue files share, then picks out its lines. cleanCueText
 * decodes code point by code point and leaves "\n" as the only line break, which is why
 * nonBlankLines can split on that character alone and needs cleaned text.
 */
#include "captions/CueText.h"

#include "platform/Utf8.h"

namespace orvanelle {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isLineBreak(char32_t c) {
    return c == '\n' || c == '\v' || c == '\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string cleanCueText(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const platform::Utf8CodePoint decoded = platform::decodeUtf8At(text, i);
        i += decoded.length;
        const char32_t c = decoded.codePoint.value_or(replacementCharacter);
        // Line breaks and tabs are tested before isControl, whose range covers "\r", "\n", "\t"
        // and 0x85; in another order they would be dropped and words would run together.
        if (c == '\r') {
            // CR LF is one break, and a lone CR is one too.
            if (i < text.size() && text[i] == '\n') ++i;
            cleaned += '\n';
        } else if (isLineBreak(c)) {
            cleaned += '\n';
        } else if (c == '\t') {
            cleaned += ' ';
        } else if (!isControl(c)) {
            platform::appendUtf8(cleaned, c);
        }
    }
    return cleaned;
}

// The views point into the caller's text, which has to outlive them. "a\n\n  \nb" gives "a" and
// "b".
std::vector<std::string_view> nonBlankLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (line.find_first_not_of(' ') != std::string_view::npos) lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace orvanelle
