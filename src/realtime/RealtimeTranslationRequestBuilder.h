#pragma once

#include "model/Bytes.h"

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace orvanelle {

// The client's messages to the realtime service and the client secret request body, as compact
// JSON. Language codes are normalised against the language table; `preferredLanguages` supplies
// the fallback language for a code outside it.
class RealtimeTranslationRequestBuilder {
public:
    RealtimeTranslationRequestBuilder() = delete;

    // {"type":"session.update","session":{...without model}}
    static std::string sessionUpdateEvent(const std::string& targetLanguageCode,
                                          const std::vector<std::string>& preferredLanguages);
    // {"expires_after":{"anchor":"created_at","seconds":600},"session":{...with model}} as bytes.
    static Bytes clientSecretRequestBody(const std::string& targetLanguageCode,
                                         const std::vector<std::string>& preferredLanguages);
    // {"type":"session.input_audio_buffer.append","audio":"<standard base64 of pcm16>"}
    static std::string inputAudioAppendEvent(const Bytes& pcm16);
    // {"type":"session.close"}
    static std::string sessionCloseEvent();

private:
    static boost::json::object sessionObject(const std::string& targetLanguageCode, bool includeModel,
                                             const std::vector<std::string>& preferredLanguages);
};

}  // namespace orvanelle
