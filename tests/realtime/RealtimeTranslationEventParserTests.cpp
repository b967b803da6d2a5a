/*
 * Feeds JSON texts to the translation event parser and compares the whole returned event with the
 * expected one. Tables of named cases go through one helper that parses them with a default
 * localization. Together they fix the rules: malformed text and unknown types are ignored, the
 * last of several equal members counts, and an error without a usable message gets a localised
 * text. Further tests cover deep nesting and large messages. The last ones load localization
 * tables from a directory, to check that text in German and in the English resources.
 */
#include "realtime/RealtimeTranslationEventParser.h"
#include "TestResources.h"

#include "platform/Base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace orvanelle {
namespace {

using Event = RealtimeTranslationEvent;

// Expected text for an error event that carries no usable message. The last test checks that the
// English resource table holds the same words, so the two cannot drift apart unnoticed.
constexpr const char* failed = "Realtime translation failed.";

// Lets expected audio be written as text: "foob" stands for the four bytes that "Zm9vYg==" decodes
// to.
Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The name is a view and must point at text that outlives the case, which the literals used here
// do. The text is owned, because some inputs are assembled at run time or contain a NUL.
struct Case {
    std::string_view name;
    std::string text;
    Event expected;
};

void expectEvents(const std::vector<Case>& cases) {
    // Built without a directory or language list, it still has to give the English text in
    // `failed`, since the error cases compare with it.
    const platform::Localization english;
    for (const auto& [name, text, expected] : cases) {
        // The cases share one assertion, so the name is what tells a failing one apart.
        SCOPED_TRACE(name);
        EXPECT_EQ(RealtimeTranslationEventParser::parse(text, english), expected);
    }
}

TEST(RealtimeTranslationEventParser, IgnoresWhatIsNotAnObjectWithAStringType) {
    // Many cases are a session.closed message with a single defect, so a parser that merely
    // searched the text for the type would fail them. In the last case the number replaces the
    // earlier string, which leaves no usable type.
    expectEvents({
        {"empty", "", Event::ignored()},
        {"not JSON", "session.closed", Event::ignored()},
        {"truncated", R"({"type":"session.closed")", Event::ignored()},
        {"trailing data", R"({"type":"session.closed"} {})", Event::ignored()},
        {"trailing comma", R"({"type":"session.closed",})", Event::ignored()},
        {"comment", R"({"type":"session.closed"/* */})", Event::ignored()},
        {"array", R"([{"type":"session.closed"}])", Event::ignored()},
        {"string", R"("session.closed")", Event::ignored()},
        {"number", "42", Event::ignored()},
        {"null", "null", Event::ignored()},
        {"no type", R"({"delta":"AAAA"})", Event::ignored()},
        {"type null", R"({"type":null})", Event::ignored()},
        {"type number", R"({"type":7})", Event::ignored()},
        {"type array", R"({"type":["session.closed"]})", Event::ignored()},
        {"type object", R"({"type":{"type":"session.closed"}})", Event::ignored()},
        {"type only in a nested object", R"({"event":{"type":"session.closed"}})", Event::ignored()},
        {"type in other case", R"({"type":"Session.Closed"})", Event::ignored()},
        {"type with a space", R"({"type":"session.closed "})", Event::ignored()},
        {"unknown type", R"({"type":"session.created","session":{}})", Event::ignored()},
        {"a later type that is not a string", R"({"type":"session.closed","type":1})", Event::ignored()},
    });
}

TEST(RealtimeTranslationEventParser, ReadsSessionClosedWhateverElseTheMessageHolds) {
    expectEvents({
        {"bare", R"({"type":"session.closed"})", Event::sessionClosed()},
        {"surrounded by white space", " \n\t{\"type\" : \"session.closed\"}\r\n ", Event::sessionClosed()},
        {"other members", R"({"event_id":"e1","n":[1,2.5,-3e9,true,false,null],"type":"session.closed","x":{}})",
         Event::sessionClosed()},
        {"escaped type", R"({"\u0074ype":"session\u002eclosed"})", Event::sessionClosed()},
        {"the last type counts", R"({"type":"error","type":"session.closed"})", Event::sessionClosed()},
    });
}

// The delta may come before the type, so it has to be kept until the type is known. A missing or
// non-string delta makes the message ignored, while an empty string is still an audio event, with
// no bytes.
TEST(RealtimeTranslationEventParser, DecodesOutputAudio) {
    // Decoding is strict: "Zm9" lacks its padding, a line break is not skipped and "-_-_" uses the
    // URL-safe alphabet, so these three are ignored. "\/\/\/\/" unescapes to "////", four groups
    // of six set bits, which make three 0xFF bytes.
    expectEvents({
        {"valid", R"({"type":"session.output_audio.delta","delta":"Zm9vYg=="})", Event::outputAudio(bytesOf("foob"))},
        {"delta before type", R"({"delta":"Zm9v","type":"session.output_audio.delta"})",
         Event::outputAudio(bytesOf("foo"))},
        {"escaped solidus", R"({"type":"session.output_audio.delta","delta":"\/\/\/\/"})",
         Event::outputAudio(Bytes(3, 0xFF))},
        {"empty delta", R"({"type":"session.output_audio.delta","delta":""})", Event::outputAudio({})},
        {"the last delta counts", R"({"type":"session.output_audio.delta","delta":"Zm9v","delta":"YmFy"})",
         Event::outputAudio(bytesOf("bar"))},
        {"missing delta", R"({"type":"session.output_audio.delta"})", Event::ignored()},
        {"delta null", R"({"type":"session.output_audio.delta","delta":null})", Event::ignored()},
        {"delta number", R"({"type":"session.output_audio.delta","delta":12})", Event::ignored()},
        {"delta array", R"({"type":"session.output_audio.delta","delta":["Zm9v"]})", Event::ignored()},
        {"a later delta that is not a string", R"({"type":"session.output_audio.delta","delta":"Zm9v","delta":{}})",
         Event::ignored()},
        {"delta only in a nested object", R"({"type":"session.output_audio.delta","item":{"delta":"Zm9v"}})",
         Event::ignored()},
        {"invalid base64", R"({"type":"session.output_audio.delta","delta":"Zm9"})", Event::ignored()},
        {"base64 with a line break", R"({"type":"session.output_audio.delta","delta":"Zm9v\nYmFy"})", Event::ignored()},
        {"url-safe base64", R"({"type":"session.output_audio.delta","delta":"-_-_"})", Event::ignored()},
    });
}

TEST(RealtimeTranslationEventParser, ReadsTranscriptDeltas) {
    expectEvents({
        {"input", R"({"type":"session.input_transcript.delta","delta":"Hallo"})", Event::inputTranscriptDelta("Hallo")},
        {"output", R"({"type":"session.output_transcript.delta","delta":"Hello"})",
         Event::outputTranscriptDelta("Hello")},
        {"unicode escapes", R"({"type":"session.output_transcript.delta","delta":"\u00e9t\u00e9 \ud83d\ude00 \"q\""})",
         Event::outputTranscriptDelta("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80 \"q\"")},
        {"raw UTF-8", "{\"type\":\"session.input_transcript.delta\",\"delta\":\"\xE3\x81\x93\xE3\x82\x93\"}",
         Event::inputTranscriptDelta("\xE3\x81\x93\xE3\x82\x93")},
        {"empty", R"({"type":"session.input_transcript.delta","delta":""})", Event::inputTranscriptDelta("")},
        {"input without delta", R"({"type":"session.input_transcript.delta"})", Event::inputTranscriptDelta("")},
        {"output without delta", R"({"type":"session.output_transcript.delta"})", Event::outputTranscriptDelta("")},
        {"delta not a string", R"({"type":"session.output_transcript.delta","delta":false})",
         Event::outputTranscriptDelta("")},
        {"a later delta that is not a string", R"({"type":"session.input_transcript.delta","delta":"a","delta":1})",
         Event::inputTranscriptDelta("")},
    });
}

// The order is the message inside the error object, then the top-level message, then the localised
// text. A string inside the error object settles the choice even when it is empty: "" beside "top"
// gives the localised text, whereas the number 5 beside "top" gives "top". Messages nested deeper
// or under other members do not count.
TEST(RealtimeTranslationEventParser, ChoosesTheErrorMessageInOrder) {
    expectEvents({
        {"error object message", R"({"type":"error","error":{"type":"invalid","message":"Bad key"},"message":"top"})",
         Event::error("Bad key")},
        {"error object message after a nested one",
         R"({"type":"error","error":{"details":{"message":"deep"},"message":"Bad key"}})", Event::error("Bad key")},
        {"top-level message when error has none", R"({"type":"error","error":{"code":"x"},"message":"top"})",
         Event::error("top")},
        {"top-level message when error's message is not a string",
         R"({"type":"error","error":{"message":5},"message":"top"})", Event::error("top")},
        {"top-level message when error is a string", R"({"type":"error","error":"boom","message":"top"})",
         Event::error("top")},
        {"top-level message when error is an array", R"({"type":"error","error":[{"message":"in"}],"message":"top"})",
         Event::error("top")},
        {"top-level message when a later error replaces the object",
         R"({"type":"error","error":{"message":"old"},"error":null,"message":"top"})", Event::error("top")},
        {"empty error message is not replaced by the top-level one",
         R"({"type":"error","error":{"message":""},"message":"top"})", Event::error(failed)},
        {"the last of two escaped messages", R"({"type":"error","message":"a\/b","message":"c\u0000d"})",
         Event::error(std::string("c\0d", 3))},
        {"the last of two escaped deltas", R"({"type":"session.output_audio.delta","delta":"\/\/\/\/","delta":"Zm9\u0076"})",
         Event::outputAudio(bytesOf("foo"))},
        {"empty top-level message", R"({"type":"error","message":""})", Event::error(failed)},
        {"top-level message not a string", R"({"type":"error","message":{"text":"x"}})", Event::error(failed)},
        {"message only deeper down", R"({"type":"error","error":{"details":{"message":"deep"}}})", Event::error(failed)},
        {"message only in another member", R"({"type":"error","event":{"message":"elsewhere"}})",
         Event::error(failed)},
        {"no message at all", R"({"type":"error"})", Event::error(failed)},
    });
}

// Inputs an attacker or a broken service could send: none may crash, throw or exhaust memory.
TEST(RealtimeTranslationEventParser, IgnoresHostileInput) {
    // The brackets balance, so this is well-formed JSON and is ignored for its depth alone. The
    // shallow text below has the same shape with 20 levels and must still parse, so the depth
    // limit has to lie between the two.
    const std::string deep = R"({"type":"session.closed","x":)" + std::string(100'000, '[') +
                             std::string(100'000, ']') + "}";
    const std::string shallow = R"({"type":"session.closed","x":)" + std::string(20, '[') + std::string(20, ']') + "}";
    const std::string unclosed = R"({"type":"session.closed","x":)" + std::string(1'000'000, '{');
    // UTF-8 is checked in the whole text, also in keys and skipped members, so one bad byte spoils
    // a message that would otherwise be session.closed. C0 AF is a two-byte form of "/" and ED A0
    // 80 encodes the surrogate U+D800; UTF-8 permits neither. The NUL is appended as a separate
    // string, because a literal converted to std::string would end before it.
    expectEvents({
        {"very deep nesting", deep, Event::ignored()},
        {"unclosed nesting", unclosed, Event::ignored()},
        {"moderate nesting", shallow, Event::sessionClosed()},
        {"invalid UTF-8 in the delta", "{\"type\":\"session.input_transcript.delta\",\"delta\":\"a\xFFz\"}",
         Event::ignored()},
        {"invalid UTF-8 in a member the parser skips", "{\"type\":\"session.closed\",\"x\":\"\xC3\"}", Event::ignored()},
        {"invalid UTF-8 in a key", "{\"type\":\"session.closed\",\"\xFE\":1}", Event::ignored()},
        {"overlong encoding", "{\"type\":\"session.input_transcript.delta\",\"delta\":\"\xC0\xAF\"}", Event::ignored()},
        {"encoded surrogate", "{\"type\":\"session.input_transcript.delta\",\"delta\":\"\xED\xA0\x80\"}",
         Event::ignored()},
        {"control character in a string", "{\"type\":\"session.input_transcript.delta\",\"delta\":\"a\x01\"}",
         Event::ignored()},
        {"NUL inside the text", std::string(R"({"type":"session.closed"})") + std::string(1, '\0'), Event::ignored()},
    });
}

TEST(RealtimeTranslationEventParser, HandlesLargeMessages) {
    // The size is a multiple of three, so the base64 text has 8,388,608 characters and no padding.
    Bytes audio(6 * 1024 * 1024);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        // The cast keeps the low eight bits: i = 37 gives 259, stored as 3. The bytes run through
        // all 256 values before repeating, so a lost or misplaced piece is likely to show.
        audio[i] = static_cast<std::uint8_t>(i * 7);
    }
    const std::string encoded = platform::base64Encode(audio);
    const std::string padding(2'000'000, 'x');
    // Escapes make the JSON parser hand the string over in many pieces.
    std::string escaped;
    for (std::size_t i = 0; i < 5000; ++i) {
        escaped += "\\u0041b";
    }
    std::string numbers = R"({"type":"session.closed","n":[)";
    for (std::size_t i = 0; i < 200'000; ++i) {
        numbers += "1,";
    }
    // Each round above ends in a comma, so one more number is needed before the bracket; the array
    // then holds 200,001 values.
    numbers += "1]}";
    // In the escaped audio "\/" counts as one character, so the delta has 5000 + 1 + 4999 =
    // 10,000, a multiple of four that needs no padding. Changing one of the counts alone would
    // make it invalid base64. Its expected bytes come from decoding the same text with a plain
    // "/".
    expectEvents({
        {"six megabytes of audio", R"({"type":"session.output_audio.delta","delta":")" + encoded + "\"}",
         Event::outputAudio(audio)},
        {"audio after a long member",
         R"({"event_id":")" + padding + R"(","type":"session.output_audio.delta","delta":")" + encoded + "\"}",
         Event::outputAudio(audio)},
        {"escaped audio", R"({"type":"session.output_audio.delta","delta":")" + std::string(5000, 'A') + "\\/" +
                              std::string(4999, 'A') + "\"}",
         Event::outputAudio(*platform::base64Decode(std::string(5000, 'A') + "/" + std::string(4999, 'A')))},
        {"escaped transcript", R"({"type":"session.output_transcript.delta","delta":")" + escaped + "\"}",
         Event::outputTranscriptDelta([] {
             std::string text;
             for (std::size_t i = 0; i < 5000; ++i) text += "Ab";
             return text;
         }())},
        {"long key", R"({")" + padding + R"(":1,"type":"session.closed"})", Event::sessionClosed()},
        {"many values", numbers, Event::sessionClosed()},
    });
}

// A table for German in a directory of its own, removed with the fixture.
class LocalizedParser : public testing::Test {
protected:
    LocalizedParser() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvanelle-parser-XXXXXX").string();
        // mkdtemp() overwrites the X's in place, so it needs a writable buffer; afterwards the
        // pattern holds the name of the directory it created.
        if (mkdtemp(pattern.data()) == nullptr) {
            // An object whose constructor throws is not destroyed, so the cleanup below does not
            // run when there is no directory.
            throw std::runtime_error("could not make a temporary directory");
        }
        directory_ = pattern;
        // The stream is a temporary that closes at the end of this statement, so the table is on
        // disk before a test reads it.
        std::ofstream(directory_ / "de.json", std::ios::binary)
            << R"({"error.realtimeTranslationFailed": "Echtzeitübersetzung fehlgeschlagen."})";
    }
    ~LocalizedParser() override {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the program.
        std::filesystem::remove_all(directory_, ignored);
    }

    std::filesystem::path directory_;
};

TEST_F(LocalizedParser, ErrorWithoutMessageUsesTheLocalisedText) {
    // The preferred language is "de-DE" but the table is de.json, so finding the text also depends
    // on falling back from the regional code to the plain language.
    const platform::Localization german(directory_, {"de-DE"}, "de_DE");
    EXPECT_EQ(RealtimeTranslationEventParser::parse(R"({"type":"error","error":{"message":""}})", german),
              Event::error("Echtzeitübersetzung fehlgeschlagen."));
    // A message sent by the service is passed on as it stands; the table is used only when there
    // is none.
    EXPECT_EQ(RealtimeTranslationEventParser::parse(R"({"type":"error","message":"Kaputt"})", german),
              Event::error("Kaputt"));
}

TEST(RealtimeTranslationEventParser, EnglishTableNamesTheFailure) {
    // Reads the table from the resource directory rather than one written by the test.
    const platform::Localization english(std::filesystem::path(ORVANELLE_RESOURCE_DIR) / "localization", {"en"},
                                         "en_US");
    // "missing" differs from the expected words, so getting it back would fail the test.
    EXPECT_EQ(english.text("error.realtimeTranslationFailed", "missing"), failed);
}

}  // namespace
}  // namespace orvanelle
