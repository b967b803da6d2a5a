/*
 * Composes the JSON sent to the realtime service. The session update and the client secret body
 * share `sessionObject`, so both describe language and transcription alike and differ in whether
 * the model is named. Audio chunks skip the JSON library and are joined from fixed text around the
 * base64 data.
 */
#include "realtime/RealtimeTranslationRequestBuilder.h"

#include "platform/Base64.h"
#include "model/TranslationLanguages.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string_view>

namespace orvanelle {

namespace {

constexpr std::string_view kTranslationModel = "gpt-realtime-translate";
constexpr std::string_view kTranscriptionModel = "gpt-realtime-whisper";
// Ten minutes, sent as the `seconds` of `expires_after`.
constexpr std::int64_t kClientSecretLifetimeSeconds = 600;

// Written by hand because this message goes out for every captured chunk; base64 text needs no
// JSON escaping, so the result is byte for byte what serialising the object would give.
constexpr std::string_view kAppendPrefix = R"({"type":"session.input_audio_buffer.append","audio":")";
constexpr std::string_view kAppendSuffix = R"("})";

}  // namespace

boost::json::object RealtimeTranslationRequestBuilder::sessionObject(
    const std::string& targetLanguageCode, bool includeModel, const std::vector<std::string>& preferredLanguages) {
    // The code sent comes from the table entry found here, not from the caller's string, so an
    // unlisted code never reaches the service as given.
    const TranslationLanguage& language = TranslationLanguages::outputLanguage(targetLanguageCode, preferredLanguages);

    boost::json::object transcription;
    transcription["model"] = kTranscriptionModel;
    boost::json::object input;
    input["transcription"] = std::move(transcription);
    // An explicit null is serialised as `"noise_reduction":null`; dropping this line would leave
    // the member out of the message altogether.
    input["noise_reduction"] = nullptr;
    boost::json::object output;
    output["language"] = language.code;
    boost::json::object audio;
    audio["input"] = std::move(input);
    audio["output"] = std::move(output);

    boost::json::object session;
    session["audio"] = std::move(audio);
    if (includeModel) {
        session["model"] = kTranslationModel;
    }
    return session;
}

std::string RealtimeTranslationRequestBuilder::sessionUpdateEvent(const std::string& targetLanguageCode,
                                                                  const std::vector<std::string>& preferredLanguages) {
    boost::json::object event;
    event["type"] = "session.update";
    event["session"] = sessionObject(targetLanguageCode, false, preferredLanguages);
    return boost::json::serialize(event);
}

Bytes RealtimeTranslationRequestBuilder::clientSecretRequestBody(const std::string& targetLanguageCode,
                                                                 const std::vector<std::string>& preferredLanguages) {
    boost::json::object expiresAfter;
    expiresAfter["anchor"] = "created_at";
    expiresAfter["seconds"] = kClientSecretLifetimeSeconds;
    boost::json::object body;
    body["expires_after"] = std::move(expiresAfter);
    body["session"] = sessionObject(targetLanguageCode, true, preferredLanguages);
    const std::string text = boost::json::serialize(body);
    return Bytes(text.begin(), text.end());
}

// Empty input still gives a well-formed event, with an empty `audio` string.
std::string RealtimeTranslationRequestBuilder::inputAudioAppendEvent(const Bytes& pcm16) {
    const std::string audio = platform::base64Encode(pcm16);
    std::string message;
    // Reserving the exact length avoids regrowth while appending. For 4 bytes of audio the base64
    // text has 8 characters, so the message takes 53 + 8 + 2 = 63.
    message.reserve(kAppendPrefix.size() + audio.size() + kAppendSuffix.size());
    message.append(kAppendPrefix).append(audio).append(kAppendSuffix);
    return message;
}

std::string RealtimeTranslationRequestBuilder::sessionCloseEvent() {
    return R"({"type":"session.close"})";
}

}  // namespace orvanelle
