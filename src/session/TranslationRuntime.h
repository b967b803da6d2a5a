#pragma once

#include "platform/AsyncStream.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/Task.h"
#include "model/CredentialStore.h"
#include "model/ClientSecretProvider.h"
#include "model/RealtimeTranslationClient.h"
#include "model/TranslationAudioIO.h"
#include "session/TranslationRuntimeEvent.h"
#include "model/TranslationSettings.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <memory>
#include <optional>
#include <string>

namespace orvanelle {

// Runs one translation session at a time, from credential to cleanup: loads the credential, gets
// a bearer token, opens the service socket, starts audio, then carries captured audio to the
// service and service events to playback and to its event stream. Every session ends through one
// cleanup path, whoever ends it.
//
// All state lives on `executor` (a strand): public operations hop onto it, and every call to a
// collaborator is a suspension point where a stop or a newer start may run. Session identifiers
// keep a stale session from acting on a newer one. Made with `make`, since its loops keep it alive.
class TranslationRuntime : public std::enable_shared_from_this<TranslationRuntime> {
public:
    struct Dependencies {
        std::shared_ptr<CredentialStore> credentialStore;
        std::shared_ptr<TranslationAudioIO> audioIO;
        std::shared_ptr<ClientSecretProvider> clientSecretProvider;
        std::shared_ptr<RealtimeTranslationClient> realtimeClient;
        CredentialRefresh refreshCredentialAfterUnauthorized;
    };

    // `subsystem` is the logger subsystem (the identifier prefix); the category is "runtime".
    static std::shared_ptr<TranslationRuntime> make(boost::asio::any_io_executor executor, Dependencies dependencies,
                                                    std::shared_ptr<const platform::Localization> localization,
                                                    const std::shared_ptr<platform::LogSink>& logSink,
                                                    const std::string& subsystem);

    static constexpr std::size_t maxQueuedAudioChunks = 64;
    // Captured chunks' levels reach the event stream once per this much audio (100 ms of 24 kHz
    // PCM16), the first at once, and always before any other event.
    static constexpr std::int64_t levelBatchBytes = 4'800;

    // The consumer end of the event stream, read by exactly one consumer. Unbounded; never finished
    // while the runtime lives.
    [[nodiscard]] platform::AsyncStream<TranslationRuntimeEvent>& events() { return events_; }

    // Sets up a session and returns once it is listening; throws what made the set-up fail, after
    // cleaning up and reporting it. Returns at once when a session is already running.
    boost::asio::awaitable<void> start(TranslationSettings settings);
    // Ends the current session or, with none, makes sure audio and socket are released; reports
    // `ready` unless a newer session began meanwhile.
    boost::asio::awaitable<void> stop();
    // Passes changed audio settings to the running session.
    boost::asio::awaitable<void> updateSettings(TranslationSettings settings);

private:
    using SessionID = boost::uuids::uuid;

    TranslationRuntime(boost::asio::any_io_executor executor, Dependencies dependencies,
                       std::shared_ptr<const platform::Localization> localization, platform::Logger logger);

    boost::asio::awaitable<void> performStart(TranslationSettings settings);
    boost::asio::awaitable<void> performStop();
    boost::asio::awaitable<void> performUpdate(TranslationSettings settings);
    boost::asio::awaitable<void> failStart(std::exception_ptr error, SessionID sessionID);

    boost::asio::awaitable<void> sendLoop(std::shared_ptr<platform::AsyncStream<Bytes>> queue, SessionID sessionID,
                                          platform::CancellationToken cancellation);
    boost::asio::awaitable<void> captureLoop(std::shared_ptr<platform::AsyncStream<PcmAudioChunk>> capture,
                                             SessionID sessionID, platform::CancellationToken cancellation);
    boost::asio::awaitable<void> eventLoop(std::shared_ptr<platform::AsyncStream<RealtimeTranslationEvent>> serviceEvents,
                                           SessionID sessionID, platform::CancellationToken cancellation);

    [[nodiscard]] bool isCurrentSession(const SessionID& sessionID) const;
    boost::asio::awaitable<bool> cleanupSession(bool emitReady, std::optional<SessionID> sessionID);
    boost::asio::awaitable<void> handleRealtimeEvent(RealtimeTranslationEvent event, SessionID sessionID);
    boost::asio::awaitable<void> fail(std::string message, SessionID sessionID);
    boost::asio::awaitable<void> handleAudioCaptureEnded(SessionID sessionID, platform::CancellationToken cancellation);
    boost::asio::awaitable<void> handleRealtimeEventsEnded(SessionID sessionID, platform::CancellationToken cancellation);

    // Holds a captured chunk's level for the next batch; sends the batch once it covers
    // `levelBatchBytes`.
    void noteInputLevel(double level, std::int64_t byteCount);
    void flushInputLevels();
    // Sends the held levels first.
    void emit(TranslationRuntimeEvent event);
    [[nodiscard]] std::string text(const char* key, const char* englishText) const;

    boost::asio::any_io_executor executor_;
    platform::AsyncStream<TranslationRuntimeEvent> events_;
    platform::Logger logger_;
    platform::AsyncStream<TranslationRuntimeEvent>::Producer eventProducer_;
    std::shared_ptr<CredentialStore> credentialStore_;
    std::shared_ptr<ClientSecretProvider> clientSecretProvider_;
    std::shared_ptr<RealtimeTranslationClient> realtimeClient_;
    std::shared_ptr<TranslationAudioIO> audioIO_;
    CredentialRefresh refreshCredentialAfterUnauthorized_;
    std::shared_ptr<const platform::Localization> localization_;

    bool isRunning_ = false;
    platform::Task audioCaptureTask_;
    platform::Task audioSendTask_;
    platform::Task realtimeTask_;
    platform::AsyncStream<Bytes>::Producer audioSendProducer_;
    std::optional<SessionID> activeSessionID_;
    InputLevels pendingLevels_;
    std::int64_t bytesSinceLevels_ = 0;
};

}  // namespace orvanelle
