#pragma once

#include "model/TranslationAudioIO.h"

namespace orvanelle {

// The audio service of a build without an audio back end: every start fails, the rest does nothing.
class UnavailableAudioIO final : public TranslationAudioIO {
public:
    boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> start(TranslationSettings settings) override;
    boost::asio::awaitable<void> updateSettings(TranslationSettings settings) override;
    boost::asio::awaitable<void> playTranslatedAudio(Bytes audio) override;
    boost::asio::awaitable<std::optional<std::string>> consumeUnexpectedStopErrorMessage() override;
    boost::asio::awaitable<void> stop() override;
};

}  // namespace orvanelle
