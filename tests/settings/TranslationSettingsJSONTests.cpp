/*
 * Pins down the JSON form in which settings are exchanged with other programs, in both directions.
 * Encoding is compared as serialised text, while decoding is checked by comparing values and, for
 * bad input, by the kind and wording of the error. The failing inputs are rows of a table that
 * expectDecodingError() runs one by one, and those for the whole record are made by altering one
 * field of sampleSettings(). Decoding is strict here: what the settings file would clamp or
 * replace by a default is an error in this form.
 */
#include "settings/TranslationSettingsJSON.h"

#include "settings/SettingsTestPrinters.h"
#include "settings/TranslationSettingsStorage.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

namespace json = boost::json;

// Sets every field but audioInputSource, which keeps its initial value. The quotes in the app name
// make the encoder prove its escaping. The record must remain fully valid, because the error cases
// below rely on the one field they alter being the only thing wrong.
TranslationSettings sampleSettings() {
    TranslationSettings settings;
    settings.targetLanguageCode = "de";
    settings.conversationLocalLanguageCode = "ja";
    settings.conversationPartnerLanguageCode = "it";
    settings.audioOutputRoute = AudioOutputRoute::deviceSpeaker;
    settings.audioBlendPercent = 35;
    settings.captureSource = CaptureSource::selectedApp("com.example.player", "My \"Player\"");
    settings.originalAudioMode = OriginalAudioMode::lower;
    settings.outputDeviceSelection = OutputDeviceSelection::device("alsa_output.usb", "Desk");
    return settings;
}

// The order of the fields is checked through the text, since comparing JSON objects ignores it.
// Boost.JSON writes members in the order of their insertion, so reordering the insertions in the
// encoder would break this test.
TEST(TranslationSettingsJSON, WritesTheNineFieldsInOrderAndReadsThemBack) {
    const TranslationSettings settings = sampleSettings();
    const json::value encoded = json::value_from(settings);
    EXPECT_EQ(json::serialize(encoded),
              R"({"targetLanguageCode":"de","conversationLocalLanguageCode":"ja",)"
              R"("conversationPartnerLanguageCode":"it","audioInputSource":"system_audio",)"
              R"("audioOutputRoute":"phone_speaker","audioBlendPercent":35,)"
              R"("captureSource":{"selectedApp":{"appID":"com.example.player","displayName":"My \"Player\""}},)"
              R"("originalAudioMode":"lower",)"
              R"("outputDeviceSelection":{"device":{"uid":"alsa_output.usb","name":"Desk"}}})");
    EXPECT_EQ(json::value_to<TranslationSettings>(encoded), settings);
    // Through text as well, as another program would read it.
    EXPECT_EQ(json::value_to<TranslationSettings>(json::parse(json::serialize(encoded))), settings);
}

// A case is written as an object with one key, the name of the case, holding its payload. Cases
// without a payload still carry an empty object, so "microphone" is never a bare string here,
// unlike in the settings file.
TEST(TranslationSettingsJSON, PayloadEnumerationsNameTheirCase) {
    const std::vector<std::pair<CaptureSource, std::string>> sources{
        {CaptureSource::systemAudio(), R"({"systemAudio":{}})"},
        {CaptureSource::microphone(), R"({"microphone":{}})"},
        {CaptureSource::selectedApp("b", ""), R"({"selectedApp":{"appID":"b","displayName":""}})"},
    };
    for (const auto& [source, text] : sources) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::serialize(json::value_from(source)), text);
        EXPECT_EQ(json::value_to<CaptureSource>(json::parse(text)), source);
    }
    const std::vector<std::pair<OutputDeviceSelection, std::string>> selections{
        {OutputDeviceSelection::systemDefault(), R"({"systemDefault":{}})"},
        {OutputDeviceSelection::device("u", "n"), R"({"device":{"uid":"u","name":"n"}})"},
    };
    for (const auto& [selection, text] : selections) {
        SCOPED_TRACE(text);
        EXPECT_EQ(json::serialize(json::value_from(selection)), text);
        EXPECT_EQ(json::value_to<OutputDeviceSelection>(json::parse(text)), selection);
    }
    // Keys that name no case are not counted.
    EXPECT_EQ(json::value_to<CaptureSource>(json::parse(R"({"future": {}, "microphone": {"extra": 1}})")),
              CaptureSource::microphone());
    // Running over the lists of all values means that a value added to a list is tested without a
    // change here.
    for (const auto mode : allOriginalAudioModes) {
        EXPECT_EQ(json::value_to<OriginalAudioMode>(json::value_from(mode)), mode);
    }
    for (const auto route : allAudioOutputRoutes) {
        EXPECT_EQ(json::value_to<AudioOutputRoute>(json::value_from(route)), route);
    }
}

using Error = TranslationSettingsDecodingError;

// One row of a table of inputs that must fail to decode.
struct DecodingCase {
    std::string what;
    std::string text;
    // Hides the type being decoded, so that rows for different types fit in one table and run
    // through one function.
    std::function<void(const json::value&)> decode;
    Error::Case kind;
    std::string description;  // a part of it, for the errors whose wording is ours
};

// Only the decoding error is caught. Text that is not valid JSON makes the parser throw another
// exception, which leaves this function and fails the test, so a typing mistake in a row cannot
// pass for the expected error.
void expectDecodingError(const DecodingCase& c) {
    SCOPED_TRACE(c.what);
    try {
        c.decode(json::parse(c.text));
        // Reached only if decoding returned normally. The failure is recorded without throwing, so
        // the remaining rows still run.
        ADD_FAILURE() << "decoded without error";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_THAT(error.what(), testing::HasSubstr(c.description));
    }
}

// What counts is the number of keys that name a case of the type being decoded. {"speaker": {}}
// has one key but none that counts, so it fails just like {}, and "microphone" does not count for
// an output device.
TEST(TranslationSettingsJSON, PayloadEnumerationsNeedExactlyOneCaseKey) {
    const auto source = [](const json::value& value) { (void)json::value_to<CaptureSource>(value); };
    const auto selection = [](const json::value& value) { (void)json::value_to<OutputDeviceSelection>(value); };
    const std::string oneKey = "Invalid number of keys found, expected one.";
    // Once the single case is found, its payload is held to the same strictness. An empty
    // displayName is accepted above, but a missing one is keyNotFound. A number as uid is a
    // typeMismatch and is not turned into text.
    const std::vector<DecodingCase> cases{
        {"two capture cases", R"({"systemAudio": {}, "microphone": {}})", source, Error::Case::typeMismatch, oneKey},
        {"no capture case", R"({})", source, Error::Case::typeMismatch, oneKey},
        {"only unknown keys", R"({"speaker": {}})", source, Error::Case::typeMismatch, oneKey},
        {"two output cases", R"({"systemDefault": {}, "device": {"uid": "u", "name": "n"}})", selection,
         Error::Case::typeMismatch, oneKey},
        {"capture case in an output", R"({"microphone": {}})", selection, Error::Case::typeMismatch, oneKey},
        {"not an object", R"("system_audio")", source, Error::Case::typeMismatch, "found a string"},
        {"payload not an object", R"({"microphone": true})", source, Error::Case::typeMismatch, "found a Boolean"},
        {"missing display name", R"({"selectedApp": {"appID": "b"}})", source, Error::Case::keyNotFound,
         "\"displayName\""},
        {"uid of another type", R"({"device": {"uid": 7, "name": "n"}})", selection, Error::Case::typeMismatch,
         "found a number"},
    };
    for (const auto& c : cases) expectDecodingError(c);

    // The table only looks for a part of the message. Here the whole of it is compared, so no
    // prefix or suffix may be added to this wording.
    try {
        (void)json::value_to<CaptureSource>(json::parse(R"({"systemAudio": {}, "microphone": {}})"));
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

TEST(TranslationSettingsJSON, TheRecordNeedsAllNineFieldsWithTheirTypes) {
    const auto record = [](const json::value& value) { (void)json::value_to<TranslationSettings>(value); };
    // Makes the text of a record with one field replaced, or removed when the replacement is null.
    // A null therefore cannot be tested as a field's value through this helper.
    const auto withField = [](const std::string& key, const json::value& replacement) {
        json::object object = json::value_from(sampleSettings()).as_object();
        if (replacement.is_null()) {
            object.erase(key);
        } else {
            // The key has to be spelled as the encoder writes it. An unknown name would add a
            // tenth member and leave the real field valid.
            object[key] = replacement;
        }
        return json::serialize(object);
    };
    // The kind of error tells a wrong type from a wrong value. "50" as blend is a typeMismatch,
    // but 4294967296, which is 2 to the power of 32 and too large for a 32-bit int, is
    // dataCorrupted, as are texts that name no value. A fault inside a nested field comes out with
    // its own kind and message.
    const std::vector<DecodingCase> cases{
        {"missing target", withField("targetLanguageCode", nullptr), record, Error::Case::keyNotFound,
         "\"targetLanguageCode\""},
        {"missing output", withField("outputDeviceSelection", nullptr), record, Error::Case::keyNotFound,
         "\"outputDeviceSelection\""},
        {"blend as text", withField("audioBlendPercent", "50"), record, Error::Case::typeMismatch,
         "found a string"},
        {"blend past int", withField("audioBlendPercent", 4294967296), record, Error::Case::dataCorrupted,
         "4294967296"},
        {"unknown route", withField("audioOutputRoute", "speaker"), record, Error::Case::dataCorrupted,
         "\"speaker\""},
        {"mode in other case", withField("originalAudioMode", "Mute"), record, Error::Case::dataCorrupted,
         "\"Mute\""},
        {"broken capture source", withField("captureSource", json::object{}), record, Error::Case::typeMismatch,
         "Invalid number of keys found, expected one."},
        {"an array", "[]", record, Error::Case::typeMismatch, "found an array"},
    };
    for (const auto& c : cases) expectDecodingError(c);
}

}  // namespace
}  // namespace orvanelle
