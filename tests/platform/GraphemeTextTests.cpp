/*
 * Checks that text is counted and trimmed by the characters a reader sees, not by bytes or code
 * points, with UTF-8 samples in which several code points form one character.
 */
#include "platform/GraphemeText.h"

#include <gtest/gtest.h>

namespace orvanelle::platform {
namespace {

TEST(GraphemeTextTest, CountsUserPerceivedCharacters) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t count;
    };
    // The family emoji is 18 bytes and five code points but counts once. In the Devanagari word
    // six code points make three characters, because the virama ties the consonants on either side
    // of it together.
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"ASCII", "Hallo", 5},
        {"two-byte letters", "\xC3\xA9t\xC3\xA9", 3},                                       // été
        {"combining accent", "e\xCC\x81", 1},                                                // e + U+0301
        {"family emoji", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // man ZWJ woman ZWJ girl
        {"flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},                                     // regional indicators D E
        {"CJK", "\xE4\xBD\xA0\xE5\xA5\xBD", 2},
        {"Devanagari cluster", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87", 3},  // नमस्ते
    };
    for (const auto& testCase : cases) EXPECT_EQ(graphemeCount(testCase.text), testCase.count) << testCase.name;
}

TEST(GraphemeTextTest, KeepsTheNewestCharactersWithoutSplittingOne) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    std::string text = "ab";
    // The joined text has five characters: a, b, the family, c and d. A limit of 3 removes a and b
    // and leaves the emoji whole.
    appendKeepingNewest(text, family + "cd", 3);
    EXPECT_EQ(text, family + "cd");
    // One more character pushes out the whole emoji; cutting by bytes would leave a broken piece
    // of it.
    appendKeepingNewest(text, "e", 3);
    EXPECT_EQ(text, "cde");
    // A combining mark joins the character before it across appends.
    std::string accented = "xe";
    // The accent has to join the e before anything is counted. Counted by itself it would fill the
    // limit of 1 and push out its own base letter.
    appendKeepingNewest(accented, "\xCC\x81", 1);
    EXPECT_EQ(accented, "e\xCC\x81");
}

}  // namespace
}  // namespace orvanelle::platform
