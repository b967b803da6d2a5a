/*
 * Refuses to start with the notImplemented error, while the remaining operations complete at once
 * and no stop message is ever reported.
 */
#include "audio/UnavailableAudioIO.h"

#include "audio/TranslationAudioIOError.h"

namespace orvanelle {

boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> UnavailableAudioIO::start(TranslationSettings) {
    throw TranslationAudioIOError::notImplemented();
    // Never reached, but its co_return makes this a coroutine, so the error is thrown when the
    // result is awaited, not at the call.
    co_return platform::AsyncStream<PcmAudioChunk>{};
}

boost::asio::awaitable<void> UnavailableAudioIO::updateSettings(TranslationSettings) { co_return; }

boost::asio::awaitable<void> UnavailableAudioIO::playTranslatedAudio(Bytes) { co_return; }

boost::asio::awaitable<std::optional<std::string>> UnavailableAudioIO::consumeUnexpectedStopErrorMessage() {
    co_return std::nullopt;
}

boost::asio::awaitable<void> UnavailableAudioIO::stop() { co_return; }

}  // namespace orvanelle
