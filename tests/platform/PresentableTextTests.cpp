/*
 * Runs presentableText and withoutControlCharacters over tables of input and expected output. The
 * first squeezes text into one clean line and, given a limit, cuts it between graphemes and marks
 * the cut with an ellipsis. The second drops control characters but keeps length and spacing. Both
 * turn invalid UTF-8 into replacement characters, so the expected strings are built from the
 * shared constants below.
 */
#include "platform/PresentableText.h"

#include "platform/GraphemeText.h"
#include "platform/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanelle::platform {
namespace {

const std::string ellipsis = "\xE2\x80\xA6";
const std::string replacement = "\xEF\xBF\xBD";
// Five code points in 18 bytes, which the length cap must count as one character.
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

TEST(PresentableTextTest, CleansHostileInput) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Each undecodable byte gives its own replacement character, so a sequence cut after two bytes
    // yields two. Literals are split after some hex escapes because the escape would otherwise
    // swallow a following letter such as b as another hex digit.
    const std::vector<Case> cases = {
        {"plain text stays", "Quota exceeded", "Quota exceeded"},
        {"markup stays literal", "<b>x</b> <img src=http://e.invalid/a.png>", "<b>x</b> <img src=http://e.invalid/a.png>"},
        {"terminal escapes", "red\x1B[31m!\x1B]0;title\x07", "red[31m!]0;title"},
        {"NUL and DEL", std::string("a\0b\x7F" "c", 5), "abc"},
        {"C1 controls", "a\xC2\x9B" "31mb", "a31mb"},
        {"line breaks and tabs become one space", "line one\r\n\tline two\n", "line one line two"},
        {"leading and trailing breaks dropped", "\n\n  word  \n", "word"},
        {"Unicode line separator", "a\xE2\x80\xA8" "b", "a b"},
        {"direction override", "abc\xE2\x80\xAE" "fdp.exe", "abcfdp.exe"},
        {"lone continuation byte", "a\x80" "b", "a" + replacement + "b"},
        {"truncated sequence", "ab\xE4\xBD", "ab" + replacement + replacement},
        {"overlong slash", "\xC0\xAF", replacement + replacement},
        {"surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"valid non-ASCII kept", "\xC3\xA9t\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD " + family, "\xC3\xA9t\xC3\xA9 \xE4\xBD\xA0\xE5\xA5\xBD " + family},
        {"empty", "", ""},
    };
    for (const auto& testCase : cases) EXPECT_EQ(presentableText(testCase.input), testCase.expected) << testCase.name;
}

TEST(PresentableTextTest, CapsLengthAtACharacterBoundaryWithAnEllipsis) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t limit;
        std::string expected;
    };
    // The ellipsis counts towards the limit: six letters at limit 5 keep four letters plus the
    // ellipsis. Spaces left at the cut are dropped before it is added.
    const std::vector<Case> cases = {
        {"at the limit stays whole", "abcde", 5, "abcde"},
        {"one past the limit", "abcdef", 5, "abcd" + ellipsis},
        {"family emoji never split", "ab" + family + family + "cd", 4, "ab" + family + ellipsis},
        {"combining accent kept with its letter", "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 2, "e\xCC\x81" + ellipsis},
        {"no space before the ellipsis", "ab   cd", 4, "ab" + ellipsis},
        {"zero limit", "abc", 0, ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(presentableText(testCase.input, testCase.limit), testCase.expected) << testCase.name;
    }
}

TEST(PresentableTextTest, HugeOrPathologicalInputIsBoundedAndWellFormed) {
    struct Case {
        const char* name;
        std::string input;
    };
    std::string html = "<!DOCTYPE html><html><body>";
    while (html.size() < 16u * 1024 * 1024) html += "<p>Bad gateway\r\n</p>";
    std::string zalgo = "Z";
    for (int i = 0; i < 100000; ++i) zalgo += "\xCC\x81";
    std::string garbage;
    // 131 is odd, so the low byte runs through all 256 values before repeating; the input is the
    // same on every run.
    for (int i = 0; i < 1 << 20; ++i) garbage += static_cast<char>((i * 131) & 0xFF);
    const std::vector<Case> cases = {{"16 MiB HTML", html}, {"one letter with 100000 accents", zalgo}, {"random bytes", garbage}};
    for (const auto& testCase : cases) {
        const std::string shown = presentableText(testCase.input, 200);
        EXPECT_TRUE(isValidUtf8(shown)) << testCase.name;
        EXPECT_LE(graphemeCount(shown), 200u) << testCase.name;
        // The grapheme count alone would let the accented letter through, since its 200001 bytes
        // form one grapheme. This bounds the bytes too, at 6408.
        EXPECT_LE(shown.size(), 200u * 8 * 4 + 8) << testCase.name;
        EXPECT_TRUE(shown.ends_with(ellipsis)) << testCase.name;
        // The explicit length 5 keeps the NUL in the searched set; without it the string would end
        // before it.
        EXPECT_EQ(shown.find_first_of(std::string("\r\n\t\x1B\0", 5)), std::string::npos) << testCase.name;
    }
    EXPECT_TRUE(presentableText(html).starts_with("<!DOCTYPE html><html><body><p>Bad gateway </p><p>"));
}

TEST(PresentableTextTest, ControlCharactersLeaveLongTextWholeAndInPlace) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Unlike presentableText, nothing is merged or trimmed: CR, LF and tab become three spaces.
    const std::vector<Case> cases = {
        {"leading space kept", " More.", " More."},
        {"each break one space", "a\r\n\tb", "a   b"},
        {"escapes and bell", "\x1B[2J\x1B]0;owned\x07ok", "[2J]0;ownedok"},
        {"C1 and invalid bytes", "x\xC2\x9B\xFFy", "x" + replacement + "y"},
        {"long text not cut", std::string(5000, 'w'), std::string(5000, 'w')},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(withoutControlCharacters(testCase.input), testCase.expected) << testCase.name;
    }
}

}  // namespace
}  // namespace orvanelle::platform
