/*
 * Checks the JSON messages that set up, feed and close a realtime translation session. Session
 * messages are compared by value and, separately, for compactness; audio events are compared
 * character for character with a serialised object. One helper builds the expected session for
 * both kinds of set-up message.
 */
#include "realtime/RealtimeTranslationRequestBuilder.h"

#include "platform/Base64.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvanelle {
namespace {

namespace json = boost::json;

// Compares by value, so member order is free, and checks the text is compact (what serialising its
// own parse gives back).
void expectJson(std::string_view text, std::string_view expected) {
    const json::value parsed = json::parse(text);
    EXPECT_EQ(parsed, json::parse(expected)) << text;
    // Boost.JSON keeps members in the order it parsed them, so a different order passes here while
    // stray white space fails.
    EXPECT_EQ(json::serialize(parsed), text);
}

// The flag covers the one difference between the two messages: the client secret body names a
// translation model in its session, the session update must not.
std::string sessionWithLanguage(std::string_view language, bool withModel) {
    std::string session = R"({"audio":{"input":{"transcription":{"model":"gpt-realtime-whisper"},"noise_reduction":null},)"
                          R"("output":{"language":")" +
                          std::string(language) + R"("}})";
    if (withModel) {
        session += R"(,"model":"gpt-realtime-translate")";
    }
    return session + "}";
}

TEST(RealtimeTranslationRequestBuilder, SessionUpdateCarriesTheLanguageAndNoModel) {
    expectJson(RealtimeTranslationRequestBuilder::sessionUpdateEvent("de", {"fr-CA"}),
               R"({"type":"session.update","session":)" + sessionWithLanguage("de", false) + "}");
}

TEST(RealtimeTranslationRequestBuilder, ClientSecretBodyCarriesExpiryLanguageAndModel) {
    const Bytes body = RealtimeTranslationRequestBuilder::clientSecretRequestBody("ja", {});
    expectJson(std::string(body.begin(), body.end()),
               R"({"expires_after":{"anchor":"created_at","seconds":600},"session":)" +
                   sessionWithLanguage("ja", true) + "}");
}

// The language is whatever the language table makes of the code: exact codes stay, anything else
// becomes the first supported preferred language, then English.
TEST(RealtimeTranslationRequestBuilder, LanguageFallsBackLikeTheLanguageTable) {
    struct Case {
        std::string code;
        std::vector<std::string> preferred;
        std::string_view language;
    };
    // Preferred languages are tried in order and lose their region. For "DE" the unsupported "nl"
    // is passed over and "pt_BR" gives "pt"; with "nl" alone nothing is left and English is used.
    const Case cases[] = {
        {"es", {"fr-CA"}, "es"},
        {"xx", {"fr-CA"}, "fr"},
        {"", {"fr-CA"}, "fr"},
        {"xx", {}, "en"},
        {"", {}, "en"},
        {"DE", {"nl", "pt_BR"}, "pt"},  // codes match exactly, so upper case is unknown
        {"xx", {"nl"}, "en"},
    };
    for (const auto& [code, preferred, language] : cases) {
        SCOPED_TRACE("code '" + code + "' → " + std::string(language));
        expectJson(RealtimeTranslationRequestBuilder::sessionUpdateEvent(code, preferred),
                   R"({"type":"session.update","session":)" + sessionWithLanguage(language, false) + "}");
        // Both messages must settle on the same language. The rest of this body is compared in
        // full in the test above.
        const Bytes body = RealtimeTranslationRequestBuilder::clientSecretRequestBody(code, preferred);
        const json::value parsed = json::parse(std::string(body.begin(), body.end()));
        EXPECT_EQ(parsed.at_pointer("/session/audio/output/language"), json::value(language));
    }
}

TEST(RealtimeTranslationRequestBuilder, AppendEventIsExactlyTheSerialisedObject) {
    // Lengths of every remainder, and bytes that give "+" and "/" in base64.
    const std::vector<Bytes> chunks{
        {}, {0x00}, {0xFB, 0xFF}, {0xFB, 0xEF, 0xBE}, Bytes(960, 0xFF), Bytes(4801, 0x3E),
    };
    for (const Bytes& chunk : chunks) {
        SCOPED_TRACE(chunk.size());
        // The bytes FB EF BE split into four groups of value 62, "++++", while FF bytes give "/".
        // 4801 is 3 × 1600 + 1, so the long chunk ends in padding.
        const std::string event = RealtimeTranslationRequestBuilder::inputAudioAppendEvent(chunk);
        json::object expected;
        expected["type"] = "session.input_audio_buffer.append";
        expected["audio"] = platform::base64Encode(chunk);
        // Compared as text, so the order of members counts: type first, then audio.
        EXPECT_EQ(event, json::serialize(expected));
    }
    // The loop takes its expected audio from base64Encode() and would miss a mistake in it; this
    // literal would not.
    EXPECT_EQ(RealtimeTranslationRequestBuilder::inputAudioAppendEvent({0x66, 0x6F, 0x6F, 0x62}),
              R"({"type":"session.input_audio_buffer.append","audio":"Zm9vYg=="})");
}

TEST(RealtimeTranslationRequestBuilder, CloseEventIsCompact) {
    expectJson(RealtimeTranslationRequestBuilder::sessionCloseEvent(), R"({"type":"session.close"})");
}

}  // namespace
}  // namespace orvanelle
