#pragma once

#include "audio/OutputDeviceWatcher.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/TextCollation.h"
#include "platform/audio/SoundServer.h"
#include "model/TranslationAudioIO.h"

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>

namespace orvanelle {

// The audio service: captures everything played, one application or the microphone through the
// sound server, plays translated speech on the chosen output, re-plays or mutes the original, and
// ends the session with a message when the chosen output or the server disappears.
class SoundServerAudioIO final : public TranslationAudioIO {
public:
    struct Options {
        // Prefix of queue labels and of the log's subsystem.
        std::string identifierPrefix = "app.orvanelle";
        OutputDeviceWatcher::Timing watcherTiming{};
    };

    // `executor` runs start and stop (one at a time) and the device watcher; the sound server's
    // calls may block briefly, so it should not be a thread that must stay responsive.
    // `localization` must outlive the service. `logSink` receives what users need not see
    // (translated audio dropped to catch up); without one it is not noted.
    SoundServerAudioIO(std::shared_ptr<platform::audio::SoundServer> server,
                       const boost::asio::any_io_executor& executor, const platform::Localization& localization,
                       std::shared_ptr<const platform::TextCollation> collation, Options options,
                       std::shared_ptr<platform::LogSink> logSink = nullptr);
    // Stops a running session: nothing stays muted or open after the service is gone.
    ~SoundServerAudioIO() override;
    SoundServerAudioIO(const SoundServerAudioIO&) = delete;
    SoundServerAudioIO& operator=(const SoundServerAudioIO&) = delete;

    boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> start(TranslationSettings settings) override;
    boost::asio::awaitable<void> updateSettings(TranslationSettings settings) override;
    boost::asio::awaitable<void> playTranslatedAudio(Bytes audio) override;
    boost::asio::awaitable<std::optional<std::string>> consumeUnexpectedStopErrorMessage() override;
    boost::asio::awaitable<void> stop() override;

    // Whether a session's resources are held now (for tests and diagnostics).
    [[nodiscard]] bool isActive() const;

private:
    class Core;
    std::shared_ptr<Core> core_;
};

}  // namespace orvanelle
