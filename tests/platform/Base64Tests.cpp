/*
 * Pins down a strict Base64 codec from both sides: known pairs and round trips for accepted data,
 * then malformed texts that must be refused. Decoding gives an optional, so a refusal is distinct
 * from a successful result of zero bytes.
 */
#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanelle::platform {
namespace {

// Copies the characters without a terminator, so an empty text gives an empty vector.
std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Vector {
        std::string_view plain;
        std::string_view encoded;
    };
    // RFC 4648, section 10.
    constexpr Vector vectors[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.plain);
        EXPECT_EQ(base64Encode(bytesOf(vector.plain)), vector.encoded);
        // An empty optional is unequal to every vector, even an empty one, so a refusal cannot
        // pass for the first pair.
        EXPECT_EQ(base64Decode(vector.encoded), bytesOf(vector.plain));
    }
}

TEST(Base64, UsesPlusAndSlashForTheLastTwoValues) {
    // FB EF BE splits into four groups of 111110, value 62, which is written as plus. FF FF FF
    // gives four times 63, a slash, and the zero bytes give A.
    const std::vector<std::uint8_t> bytes{0xFB, 0xEF, 0xBE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(base64Encode(bytes), "++++////AAAA");
    EXPECT_EQ(base64Decode("++++////AAAA"), bytes);
}

TEST(Base64, EveryByteValueSurvivesARoundTrip) {
    // 256 is 85 groups of three and one byte over, so this round trip also goes through padding.
    std::vector<std::uint8_t> bytes(256);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
}

// Every length up to 64 covers each remainder in several positions, and the short inputs that
// never reach the bulk loop.
TEST(Base64, RandomBytesOfEveryLengthSurviveARoundTrip) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(20240611);
    // Draws int because the standard does not allow byte-sized types for this distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 64; ++length) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> bytes(length);
        for (auto& value : bytes) {
            value = static_cast<std::uint8_t>(byte(random));
        }
        const std::string encoded = base64Encode(bytes);
        // Every started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8,
        // and 0 bytes give 2 / 3 * 4 = 0 in integer division.
        EXPECT_EQ(encoded.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(base64Decode(encoded), bytes);
    }
}

TEST(Base64, DecodingEmptyTextGivesNoBytes) {
    const auto decoded = base64Decode("");
    // Must hold before the result is dereferenced below.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->empty());
}

TEST(Base64, RejectsTextThatIsNotStrictStandardBase64) {
    struct Case {
        std::string_view name;
        std::string text;
    };
    // Apart from the three rows about length or missing padding, the texts are a multiple of four
    // long, so a length check alone cannot refuse them. The NUL row passes its length explicitly,
    // since the text would otherwise stop at that byte.
    const Case cases[] = {
        {"one character", "Z"},
        {"length not a multiple of four", "Zm9vY"},
        {"missing padding", "Zm8"},
        {"padding alone", "===="},
        {"three padding characters", "Z==="},
        {"padding in the third place only", "Zm=v"},
        {"padding in the middle", "Zg==Zm9v"},
        {"padding at the start", "=m9v"},
        {"url-safe minus", "Zm9-"},
        {"url-safe underscore", "Zm9_"},
        {"space", "Zm9 Zm9v"},
        {"trailing newline", "Zm9vYmFy\nAAA"},
        {"carriage return", "Zm9v\rAAA"},
        {"tab", "Zm\tv"},
        {"dot", "Zm9."},
        {"NUL byte", std::string("Zm9\0", 4)},
        {"byte above ASCII", "Zm9\xC3"},
        // A bad character far past the start still counts, not only in the last group.
        {"bad character in a long text", std::string(400, 'A') + "*AAA" + std::string(400, 'A')},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(base64Decode(text), std::nullopt);
    }
}

TEST(Base64, RejectsAForeignCharacterInEveryPositionOfAGroup) {
    const std::string valid = "Zm9vYmFyZm9v";
    // Shows that the unchanged text decodes, so each refusal below comes from the one replaced
    // character.
    ASSERT_TRUE(base64Decode(valid).has_value());
    // Twelve characters make three full groups, so each place is tried in a first, a middle and a
    // last group.
    for (std::size_t position = 0; position < valid.size(); ++position) {
        SCOPED_TRACE(position);
        std::string text = valid;
        text[position] = '-';
        EXPECT_EQ(base64Decode(text), std::nullopt);
    }
}

}  // namespace
}  // namespace orvanelle::platform
