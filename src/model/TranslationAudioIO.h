#pragma once

#include "platform/AsyncStream.h"
#include "model/Bytes.h"
#include "model/PcmAudioChunk.h"
#include "model/TranslationSettings.h"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace orvanelle {

// Capture and playback of one session. One shared object, safe to call from any thread; calls of
// a newer session may overlap the teardown of an older one.
class TranslationAudioIO {
public:
    virtual ~TranslationAudioIO() = default;

    // Starts capture from the selected source and prepares playback on the selected output.
    // Returns the stream of captured 24 kHz PCM16 mono chunks, which ends when `stop()` is called
    // or capture breaks off (the reason is then kept for `consumeUnexpectedStopErrorMessage()`).
    virtual boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> start(TranslationSettings settings) = 0;
    // Applies changed audio settings to the running session, as far as they can change live.
    virtual boost::asio::awaitable<void> updateSettings(TranslationSettings settings) = 0;
    // Queues translated PCM16 audio behind what is queued; dropped while playback is not running.
    virtual boost::asio::awaitable<void> playTranslatedAudio(Bytes audio) = 0;
    // Why capture last ended on its own, once; nothing after a normal end.
    virtual boost::asio::awaitable<std::optional<std::string>> consumeUnexpectedStopErrorMessage() = 0;
    // Stops and releases everything `start` acquired and ends the capture stream. Harmless when
    // nothing runs.
    virtual boost::asio::awaitable<void> stop() = 0;
};

}  // namespace orvanelle
