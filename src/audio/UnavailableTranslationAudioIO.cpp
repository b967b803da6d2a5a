/*
 * Lets callers run against the audio interface without any audio: start throws notImplemented, and
 * the other calls finish immediately.
 */
#include "audio/UnavailableTranslationAudioIO.h"

#include "audio/TranslationAudioIOError.h"

namespace orvanelle {

boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> UnavailableTranslationAudioIO::start(TranslationSettings) {
    throw TranslationAudioIOError::notImplemented();
    // Control never gets here; the statement is needed because a function without co_return would
    // throw straight from the call instead of into the awaiting coroutine.
    co_return platform::AsyncStream<PcmAudioChunk>{};
}

boost::asio::awaitable<void> UnavailableTranslationAudioIO::updateSettings(TranslationSettings) { co_return; }

boost::asio::awaitable<void> UnavailableTranslationAudioIO::playTranslatedAudio(Bytes) { co_return; }

boost::asio::awaitable<std::optional<std::string>> UnavailableTranslationAudioIO::consumeUnexpectedStopErrorMessage() {
    co_return std::nullopt;
}

boost::asio::awaitable<void> UnavailableTranslationAudioIO::stop() { co_return; }

}  // namespace orvanelle
