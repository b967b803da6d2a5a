/*
 * Checks which texts OpenAICredentialValidator takes for a plausible API key or ChatGPT access
 * token, and how trimmingWhitespaceAndNewlines cuts the ends. The rule cases go through
 * expectRules, which asks both the method for each kind and isPlausible with the kind as argument,
 * so the two routes must agree. The prefix separates the kinds: no case is expected to be
 * plausible as both.
 */
#include "credentials/OpenAICredentialValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanelle {
namespace {

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += piece;
    return text;
}

struct Case {
    std::string name;
    std::string text;
    bool apiKey;
    bool chatGPTToken;
};

void expectRules(const OpenAICredentialValidator& validator, const std::vector<Case>& cases) {
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(validator.isPlausibleApiKey(testCase.text), testCase.apiKey);
        EXPECT_EQ(validator.isPlausibleChatGPTAccessToken(testCase.text), testCase.chatGPTToken);
        EXPECT_EQ(validator.isPlausible(OpenAICredentialKind::apiKey, testCase.text), testCase.apiKey);
        EXPECT_EQ(validator.isPlausible(OpenAICredentialKind::chatGPTAccessToken, testCase.text), testCase.chatGPTToken);
    }
}

TEST(OpenAICredentialValidator, AppliesTheRulesAfterTrimmingAndCountsCharactersNotBytes) {
    // Three characters of prefix and 17 more make exactly 20, the shortest length accepted; 16
    // more make 19 and fail.
    const std::string key20 = "sk-" + repeated("a", 17);
    const std::string accent = "e\xCC\x81";                   // e + combining acute: one character, three bytes
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up + skin tone: one character
    // The accent cases tell the ways of counting apart: "sk-" and 16 accents are 19 characters,
    // but 35 code points and 51 bytes, so either of the other counts would wrongly reach 20. The
    // no-break space inside a key needs a split literal, as the hex escape would otherwise swallow
    // the letters a that follow.
    expectRules(OpenAICredentialValidator(), {
        {"API key of 20", key20, true, false},
        {"API key of 19", "sk-" + repeated("a", 16), false, false},
        {"spaces and a line break around", "  " + key20 + " \r\n", true, false},
        {"no-break space and line separator around", "\xC2\xA0" + key20 + "\xE2\x80\xA8", true, false},
        {"space inside", "sk-aaaaaaaa aaaaaaaaa", false, false},
        {"tab inside", "sk-aaaaaaaa\taaaaaaaaa", false, false},
        {"no-break space inside", "sk-aaaaaaaa\xC2\xA0" "aaaaaaaaa", false, false},
        {"upper-case prefix", "SK-" + repeated("a", 17), false, true},
        {"other prefix", "ab-" + repeated("a", 17), false, true},
        {"token of 20", repeated("x", 20), false, true},
        {"token of 19", repeated("x", 19), false, false},
        {"token of 19 padded to 21 by white space", " " + repeated("x", 19) + "\n", false, false},
        {"key of 20 characters in 54 bytes", "sk-" + repeated(accent, 17), true, false},
        {"key of 19 characters in 51 bytes", "sk-" + repeated(accent, 16), false, false},
        {"token of 20 emoji", repeated(thumb, 20), false, true},
        {"token of 19 emoji", repeated(thumb, 19), false, false},
        {"empty", "", false, false},
        {"white space only", " \t\n\xE3\x80\x80", false, false},
    });
}

TEST(OpenAICredentialValidator, TheApiKeyPrefixIsASetting) {
    // The given prefix replaces the default one, so a text with "sk-" now falls under the token
    // rule.
    const OpenAICredentialValidator validator("ab-");
    EXPECT_EQ(OpenAICredentialValidator().apiKeyPrefix(), "sk-");
    expectRules(validator, {
        {"own prefix", "ab-" + repeated("a", 17), true, false},
        {"the default prefix is a token now", "sk-" + repeated("a", 17), false, true},
    });
}

TEST(OpenAICredentialValidator, TrimsUnicodeWhiteSpaceAndLineBreaksFromBothEndsOnly) {
    struct TrimCase {
        std::string text;
        std::string trimmed;
    };
    // White space between other characters stays, as the thin space between x and y shows. In the
    // ill-formed case the outer bytes are kept and shield the spaces next to them.
    const std::vector<TrimCase> cases = {
        {"", ""},
        {" \t\r\n", ""},
        {" a b \n", "a b"},
        {"\xE3\x80\x80x\xC2\x85", "x"},                  // ideographic space, next line
        {"\xE2\x80\xA9x\xE2\x80\x89y\xC2\xA0", "x\xE2\x80\x89y"},  // paragraph separator, thin space inside
        {"\xFF x \xFE", "\xFF x \xFE"},                  // ill-formed bytes are not white space
        {"e\xCC\x81 ", "e\xCC\x81"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(trimmingWhitespaceAndNewlines(testCase.text), testCase.trimmed) << testCase.text;
    }
}

}  // namespace
}  // namespace orvanelle
