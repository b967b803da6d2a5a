// Feeds arbitrary bytes to the realtime event parser. Besides the sanitizers' checks, each result is
// compared with a plain reading of the same text through a Boost.JSON document, so the streaming
// parser's shortcuts (views into the message, last-key-wins, nesting) cannot drift from it.
#include "platform/Base64.h"
#include "platform/Localization.h"
#include "realtime/RealtimeTranslationEventParser.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using orvanelle::RealtimeTranslationEvent;

// The parser accepts at most this nesting; the reference must reject the same documents.
constexpr std::size_t kMaxDepth = 64;

const boost::json::string* stringMember(const boost::json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    return member != nullptr ? member->if_string() : nullptr;
}

RealtimeTranslationEvent reference(std::string_view text, const orvanelle::platform::Localization& localization) {
    boost::json::parse_options options;
    options.max_depth = kMaxDepth;
    boost::json::error_code failure;
    const boost::json::value document = boost::json::parse(text, failure, {}, options);
    const auto* object = failure ? nullptr : document.if_object();
    const auto* type = object != nullptr ? stringMember(*object, "type") : nullptr;
    if (type == nullptr) {
        return RealtimeTranslationEvent::ignored();
    }
    const auto* delta = stringMember(*object, "delta");
    if (*type == "session.output_audio.delta") {
        if (delta == nullptr) {
            return RealtimeTranslationEvent::ignored();
        }
        auto audio = orvanelle::platform::base64Decode(*delta);
        return audio ? RealtimeTranslationEvent::outputAudio(std::move(*audio)) : RealtimeTranslationEvent::ignored();
    }
    if (*type == "session.input_transcript.delta") {
        return RealtimeTranslationEvent::inputTranscriptDelta(delta != nullptr ? std::string(*delta) : std::string());
    }
    if (*type == "session.output_transcript.delta") {
        return RealtimeTranslationEvent::outputTranscriptDelta(delta != nullptr ? std::string(*delta) : std::string());
    }
    if (*type == "session.closed") {
        return RealtimeTranslationEvent::sessionClosed();
    }
    if (*type == "error") {
        const auto* error = object->if_contains("error");
        const auto* nested = error != nullptr && error->is_object() ? stringMember(error->get_object(), "message") : nullptr;
        const auto* message = nested != nullptr ? nested : stringMember(*object, "message");
        std::string chosen = message != nullptr ? std::string(*message) : std::string();
        if (chosen.empty()) {
            chosen = localization.text("error.realtimeTranslationFailed", "Realtime translation failed.");
        }
        return RealtimeTranslationEvent::error(std::move(chosen));
    }
    return RealtimeTranslationEvent::ignored();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const orvanelle::platform::Localization english;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const RealtimeTranslationEvent event = orvanelle::RealtimeTranslationEventParser::parse(text, english);
    const RealtimeTranslationEvent expected = reference(text, english);
    if (event != expected) {
        std::cerr << "parser gave " << event << ", a parsed document gives " << expected << '\n';
        std::abort();
    }

    // Whatever the parser decoded must encode back to base64 that decodes to the same bytes.
    if (event.kind() == RealtimeTranslationEvent::Case::outputAudio) {
        const auto again = orvanelle::platform::base64Decode(orvanelle::platform::base64Encode(event.data()));
        if (!again || *again != event.data()) {
            std::cerr << "base64 round trip changed " << event.data().size() << " bytes\n";
            std::abort();
        }
    }
    return 0;
}
