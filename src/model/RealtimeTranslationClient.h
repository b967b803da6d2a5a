#pragma once

#include "platform/AsyncStream.h"
#include "model/Bytes.h"
#include "model/RealtimeTranslationEvent.h"
#include "model/RealtimeTranslationSessionToken.h"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace orvanelle {

// The realtime service client.
class RealtimeTranslationClient {
public:
    virtual ~RealtimeTranslationClient() = default;

    // Drops any previous connection, opens the socket with the token, configures the session when
    // the token asks for it, and returns the stream of server events. The stream ends when the
    // socket goes away; a receive failure first yields an `error` event.
    virtual boost::asio::awaitable<platform::AsyncStream<RealtimeTranslationEvent>> connect(
        RealtimeTranslationSessionToken bearerToken, std::string targetLanguageCode) = 0;
    // Sends one input-audio append message. Throws `TranslationRuntimeError::stopped()` with no
    // socket open, and the transport's error when sending fails.
    virtual boost::asio::awaitable<void> sendInputAudio(Bytes audio) = 0;
    // Closes the translation session and the socket and ends the event stream. Never fails.
    virtual boost::asio::awaitable<void> disconnect() = 0;
};

}  // namespace orvanelle
