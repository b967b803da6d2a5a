/*
 * Judges by form alone whether text could be an API key or an access token; nothing is looked up
 * or sent. Each rule first reduces the text to a trimmed copy, its length and a white space flag,
 * then tests those. Trimming and the search for inner white space share one UTF-8 decoder, so both
 * agree on what counts as white space. The access token rule is defined partly by the API key rule
 * failing, so no text passes both.
 */
#include "credentials/OpenAICredentialValidator.h"

#include "platform/GraphemeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>

namespace orvanelle {

namespace {

constexpr std::size_t kMinimumLength = 20;

// The code point that starts at `offset` (negative when the bytes there are ill-formed), and
// where the next one starts.
UChar32 codePointAt(std::string_view text, std::size_t& offset) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto index = static_cast<std::int32_t>(offset);
    UChar32 codePoint = 0;
    // `offset` must be below the text's size on entry. The macro then moves past at least one
    // byte, even for an ill-formed sequence, and that is what ends the callers' loops.
    U8_NEXT(bytes, index, length, codePoint);
    offset = static_cast<std::size_t>(index);
    return codePoint;
}

// The sign test comes first because ill-formed bytes arrive as a negative value, which is no code
// point to look up.
bool isWhitespace(UChar32 codePoint) { return codePoint >= 0 && u_isUWhiteSpace(codePoint) != 0; }

bool containsWhitespace(std::string_view text) {
    for (std::size_t offset = 0; offset < text.size();) {
        if (isWhitespace(codePointAt(text, offset))) return true;
    }
    return false;
}

// The trimmed text, its length and whether white space remains inside.
struct Shape {
    std::string trimmed;
    // Counts graphemes of the trimmed text, not bytes, so an accented letter of two bytes adds
    // one.
    std::size_t length;
    bool hasWhitespace;
};

Shape shapeOf(std::string_view text) {
    std::string trimmed = trimmingWhitespaceAndNewlines(text);
    const std::size_t length = platform::graphemeCount(trimmed);
    const bool hasWhitespace = containsWhitespace(trimmed);
    return Shape{std::move(trimmed), length, hasWhitespace};
}

}  // namespace

// One forward pass notes where the first other character starts and where the latest one ends. For
// two spaces, "ab c" and a line break, `begin` is 2 and `end` stops at 6, so "ab c" remains with
// its inner space. Text of white space alone gives an empty string.
std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seenOther = false;
    for (std::size_t offset = 0; offset < text.size();) {
        const std::size_t start = offset;
        if (isWhitespace(codePointAt(text, offset))) continue;
        if (!seenOther) begin = start;
        seenOther = true;
        end = offset;
    }
    return seenOther ? std::string(text.substr(begin, end - begin)) : std::string();
}

OpenAICredentialValidator::OpenAICredentialValidator(std::string apiKeyPrefix) : apiKeyPrefix_(std::move(apiKeyPrefix)) {}

bool OpenAICredentialValidator::isPlausibleApiKey(std::string_view text) const {
    const Shape shape = shapeOf(text);
    return shape.trimmed.starts_with(apiKeyPrefix_) && shape.length >= kMinimumLength && !shape.hasWhitespace;
}

bool OpenAICredentialValidator::isPlausibleChatGPTAccessToken(std::string_view text) const {
    const Shape shape = shapeOf(text);
    // Length and white space have already passed here, so the last test turns on the prefix: with
    // the default one, 25 unbroken characters starting with "sk-" are an API key and not a token.
    return shape.length >= kMinimumLength && !shape.hasWhitespace && !isPlausibleApiKey(shape.trimmed);
}

bool OpenAICredentialValidator::isPlausible(OpenAICredentialKind kind, std::string_view text) const {
    switch (kind) {
        case OpenAICredentialKind::apiKey: return isPlausibleApiKey(text);
        case OpenAICredentialKind::chatGPTAccessToken: return isPlausibleChatGPTAccessToken(text);
    }
    // Reached only for a kind that no case handles, which counts as implausible.
    return false;
}

}  // namespace orvanelle
