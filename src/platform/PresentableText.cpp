#include "platform/PresentableText.h"

#include "platform/GraphemeText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvanelle::platform {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;
const std::string ellipsis = "\xE2\x80\xA6";

bool isBreakingSpace(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == ' ' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

// Characters that would steer a terminal or reorder the text around them.
bool isRemoved(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c >= 0x202A && c <= 0x202E) return true;  // embeddings and overrides
    if (c >= 0x2066 && c <= 0x2069) return true;  // isolates
    return c == 0x200E || c == 0x200F || c == 0x061C || c == 0xFEFF;
}

}  // namespace

std::string withoutControlCharacters(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8CodePoint decoded = decodeUtf8At(text, i);
        i += decoded.length;
        const char32_t c = decoded.codePoint.value_or(replacementCharacter);
        if (isBreakingSpace(c)) {
            cleaned += ' ';
        } else if (!isRemoved(c)) {
            appendUtf8(cleaned, c);
        }
    }
    return cleaned;
}

std::string presentableText(std::string_view text, std::size_t limit) {
    if (limit == 0) return {};
    // Only a bounded prefix is ever cleaned, so a body of megabytes costs no more than a short one;
    // the budget leaves room for characters made of several code points.
    const std::size_t codePointBudget = limit * 8 + 8;
    std::string cleaned;
    std::size_t codePoints = 0;
    bool pendingSpace = false;
    bool stoppedEarly = false;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8CodePoint decoded = decodeUtf8At(text, i);
        i += decoded.length;
        const char32_t c = decoded.codePoint.value_or(replacementCharacter);
        if (isBreakingSpace(c)) {
            pendingSpace = !cleaned.empty();
            continue;
        }
        if (isRemoved(c)) continue;
        if (codePoints >= codePointBudget) {
            stoppedEarly = true;
            break;
        }
        if (pendingSpace) {
            cleaned += ' ';
            ++codePoints;
            pendingSpace = false;
        }
        appendUtf8(cleaned, c);
        ++codePoints;
    }

    const std::vector<std::size_t> starts = graphemeBoundaries(cleaned);
    const std::size_t clusters = starts.size() - 1;
    if (!stoppedEarly && clusters <= limit) return cleaned;
    // When cleaning stopped early the last cluster may be missing its marks: never keep it.
    std::size_t kept = std::min(limit - 1, stoppedEarly && clusters > 0 ? clusters - 1 : clusters);
    std::size_t end = starts[kept];
    // No dangling space before the ellipsis.
    while (end > 0 && cleaned[end - 1] == ' ') --end;
    cleaned.resize(end);
    return cleaned + ellipsis;
}

}  // namespace orvanelle::platform
