/*
 * Drives translation sessions: it brings together credentials, the realtime client and the audio
 * service, and reports through one event stream. performStart acquires them in order and spawns
 * three loops: one lifts, measures and queues captured chunks, one sends them, and one plays or
 * reports what comes back. Each start has its own session ID, which the loops and handlers compare
 * with the active one, since a stop or a newer start may run while they are suspended. Failures
 * end in cleanupSession, which clears the shared state before it first suspends.
 */
#include "session/TranslationRuntime.h"

#include "platform/PresentableText.h"

#include "platform/LocalizedError.h"
#include "session/PcmInputGain.h"
#include "model/TranslationRuntimeError.h"

#include <boost/uuid/random_generator.hpp>

namespace orvanelle {

namespace asio = boost::asio;
using platform::AsyncStream;
using platform::CancellationToken;

namespace {

// Shared by failStart and fail for an error without a text of its own, so both show the same
// words.
constexpr const char* stoppedUnexpectedlyKey = "error.translationStoppedUnexpectedly";
constexpr const char* stoppedUnexpectedlyText = "Translation stopped unexpectedly.";

}  // namespace

std::shared_ptr<TranslationRuntime> TranslationRuntime::make(asio::any_io_executor executor, Dependencies dependencies,
                                                             std::shared_ptr<const platform::Localization> localization,
                                                             const std::shared_ptr<platform::LogSink>& logSink,
                                                             const std::string& subsystem) {
    platform::Logger logger(logSink, subsystem, "runtime");
    // The operations call shared_from_this, so the object has to belong to a shared_ptr from the
    // beginning.
    return std::shared_ptr<TranslationRuntime>(
        new TranslationRuntime(std::move(executor), std::move(dependencies), std::move(localization), std::move(logger)));
}

TranslationRuntime::TranslationRuntime(asio::any_io_executor executor, Dependencies dependencies,
                                       std::shared_ptr<const platform::Localization> localization, platform::Logger logger)
    : executor_(std::move(executor)),
      logger_(std::move(logger)),
      credentialStore_(std::move(dependencies.credentialStore)),
      clientSecretProvider_(std::move(dependencies.clientSecretProvider)),
      realtimeClient_(std::move(dependencies.realtimeClient)),
      audioIO_(std::move(dependencies.audioIO)),
      refreshCredentialAfterUnauthorized_(std::move(dependencies.refreshCredentialAfterUnauthorized)),
      localization_(std::move(localization)) {
    // Made once, so the same stream carries the events of one session after another. It is
    // unbounded, so events emitted before anyone reads are kept.
    auto [stream, producer] = AsyncStream<TranslationRuntimeEvent>::make(platform::StreamBuffering::unbounded());
    events_ = std::move(stream);
    eventProducer_ = std::move(producer);
}

// The public operations are plain functions that hand the work to the runtime's executor, and
// resume the caller on its own executor when it is done.
asio::awaitable<void> TranslationRuntime::start(TranslationSettings settings) {
    // performStart is a member coroutine that keeps a plain `this`; the lambda's `self` holds the
    // runtime while the work is pending.
    return platform::runOn<void>(executor_, [self = shared_from_this(), settings] { return self->performStart(settings); });
}

asio::awaitable<void> TranslationRuntime::stop() {
    return platform::runOn<void>(executor_, [self = shared_from_this()] { return self->performStop(); });
}

asio::awaitable<void> TranslationRuntime::updateSettings(TranslationSettings settings) {
    return platform::runOn<void>(executor_,
                                 [self = shared_from_this(), settings] { return self->performUpdate(settings); });
}

asio::awaitable<void> TranslationRuntime::performStart(TranslationSettings settings) {
    // A start during another one, even while that is still connecting, does nothing and reports
    // nothing. There is no suspension between this check and setting the flag, so two starts
    // cannot both get past it by interleaving.
    if (isRunning_) co_return;

    // Tells this start apart from a later one: isRunning_ alone would be true again if a stop and
    // a new start happened during one of the waits below.
    const SessionID sessionID = boost::uuids::random_generator()();
    logger_.info("Starting translation session to " + settings.targetLanguageCode);
    isRunning_ = true;
    activeSessionID_ = sessionID;
    emit(TranslationRuntimeEvent::statusChanged(TranslationStatus::connecting));

    std::exception_ptr failure;
    std::optional<OpenAICredential> credential;
    try {
        credential = co_await credentialStore_->loadCredential();
    } catch (...) {
        // failStart has to be awaited, and co_await may not stand in a catch handler, so the error
        // is kept and handled after the block.
        failure = std::current_exception();
    }
    // A store that answers without a credential has not thrown, so that case is turned into an
    // error here and takes the same path.
    if (!failure && !credential) {
        logger_.error("Translation start failed: missing credential");
        failure = std::make_exception_ptr(TranslationRuntimeError::missingCredential());
    }
    if (failure) {
        co_await failStart(failure, sessionID);
        co_return;
    }
    // Stopped or replaced during the wait. This start holds neither socket nor audio yet, so it
    // can leave without releasing anything, and its caller sees a normal return.
    if (!isCurrentSession(sessionID)) co_return;
    logger_.info("Loaded credential of kind " + std::string(rawValue(credential->kind)));

    std::optional<RealtimeTranslationSessionToken> token;
    try {
        const std::string& targetLanguageCode = settings.targetLanguageCode;
        token = co_await clientSecretProvider_->sessionBearerToken(*credential, targetLanguageCode,
                                                                   refreshCredentialAfterUnauthorized_);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await failStart(failure, sessionID);
        co_return;
    }
    if (!isCurrentSession(sessionID)) co_return;
    logger_.info(std::string("Prepared Realtime bearer token; sends session update: ") +
                 (token->requiresSessionUpdate ? "true" : "false"));

    auto serviceEvents = std::make_shared<AsyncStream<RealtimeTranslationEvent>>();
    try {
        *serviceEvents = co_await realtimeClient_->connect(*token, settings.targetLanguageCode);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await failStart(failure, sessionID);
        co_return;
    }
    if (!isCurrentSession(sessionID)) {
        co_await realtimeClient_->disconnect();
        co_return;
    }
    logger_.info("Realtime translation socket connected");

    auto capture = std::make_shared<AsyncStream<PcmAudioChunk>>();
    try {
        *capture = co_await audioIO_->start(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        serviceEvents.reset();
        co_await failStart(failure, sessionID);
        co_return;
    }
    if (!isCurrentSession(sessionID)) {
        co_await realtimeClient_->disconnect();
        co_await audioIO_->stop();
        co_return;
    }

    logger_.info("Audio capture and playback started");
    // The first chunk's level goes out at once.
    pendingLevels_ = {};
    // Starts at the threshold instead of zero: a 20 ms chunk of 24 kHz PCM16 is 480 samples or 960
    // bytes, and adding it reaches the threshold at once.
    bytesSinceLevels_ = levelBatchBytes;
    // Bounded, unlike the event stream: when sending falls behind, the newest chunks are kept and
    // older ones give way, so the delay of live speech does not keep growing.
    auto [sendQueue, sendProducer] = AsyncStream<Bytes>::make(platform::StreamBuffering::newest(maxQueuedAudioChunks));
    audioSendProducer_ = std::move(sendProducer);
    auto queue = std::make_shared<AsyncStream<Bytes>>(std::move(sendQueue));

    auto self = shared_from_this();
    // The loops start once audioSendProducer_ is in place, because captureLoop discards a chunk
    // when there is no producer.
    audioSendTask_ = platform::Task::spawn(executor_, [self, queue, sessionID](CancellationToken cancellation) {
        return self->sendLoop(queue, sessionID, cancellation);
    });
    audioCaptureTask_ = platform::Task::spawn(executor_, [self, capture, sessionID](CancellationToken cancellation) {
        return self->captureLoop(capture, sessionID, cancellation);
    });
    realtimeTask_ = platform::Task::spawn(executor_, [self, serviceEvents, sessionID](CancellationToken cancellation) {
        return self->eventLoop(serviceEvents, sessionID, cancellation);
    });

    if (isCurrentSession(sessionID)) {
        emit(TranslationRuntimeEvent::statusChanged(TranslationStatus::listening));
        logger_.info("Translation session is listening");
    }
}

// Ends a failed start. If a stop came first, or a newer session began during the cleanup, the
// error is dropped and the start returns normally. Otherwise it is reported twice: as a fatalError
// event, and as an exception to the caller of start.
asio::awaitable<void> TranslationRuntime::failStart(std::exception_ptr error, SessionID sessionID) {
    const bool cleanedUp = co_await cleanupSession(false, sessionID);
    if (!cleanedUp) {
        logger_.info("Ignoring start failure after translation session was stopped");
        co_return;
    }
    // cleanupSession suspends after clearing the state, so a new start may have run by now; an
    // error shown here would seem to belong to that one.
    if (isRunning_ || activeSessionID_) {
        logger_.info("Ignoring start failure after a newer translation session began");
        co_return;
    }
    std::string message = platform::localizedDescription(error, *localization_);
    if (message.empty()) message = text(stoppedUnexpectedlyKey, stoppedUnexpectedlyText);
    logger_.error("Translation start failed: " + message);
    emit(TranslationRuntimeEvent::fatalError(message));
    std::rethrow_exception(error);
}

asio::awaitable<void> TranslationRuntime::performStop() {
    if (isRunning_) {
        // No session ID is given, so whichever session is active is ended. That includes a start
        // still connecting, which finds itself out of date at its next check.
        co_await cleanupSession(true, std::nullopt);
        co_return;
    }
    // Nothing runs as far as the runtime knows; release audio and socket anyway.
    co_await audioIO_->stop();
    co_await realtimeClient_->disconnect();
    if (audioSendProducer_) {
        audioSendProducer_.finish();
        audioSendProducer_ = {};
    }
    activeSessionID_.reset();
    emit(TranslationRuntimeEvent::statusChanged(TranslationStatus::ready));
}

asio::awaitable<void> TranslationRuntime::performUpdate(TranslationSettings settings) {
    // Without a session there is nothing to change, since start brings its own settings. In a
    // running one only the audio service is told; the target language stays as it was given at
    // connect.
    if (!isRunning_) co_return;
    co_await audioIO_->updateSettings(settings);
    logger_.info("Updated live translation audio settings");
}

asio::awaitable<void> TranslationRuntime::sendLoop(std::shared_ptr<AsyncStream<Bytes>> queue, SessionID sessionID,
                                                   CancellationToken cancellation) {
    while (auto chunk = co_await queue->next(cancellation)) {
        // Chunks of an ended session are taken and thrown away until the queue ends or the token
        // stops the loop.
        if (!isCurrentSession(sessionID)) continue;
        std::exception_ptr failure;
        try {
            co_await realtimeClient_->sendInputAudio(std::move(*chunk));
        } catch (...) {
            failure = std::current_exception();
        }
        // fail leads to cleanupSession, which cancels the very task this loop runs in, so the rest
        // of fail runs on a task already cancelled.
        if (failure) co_await fail(platform::localizedDescription(failure, *localization_), sessionID);
    }
}

asio::awaitable<void> TranslationRuntime::captureLoop(std::shared_ptr<AsyncStream<PcmAudioChunk>> capture,
                                                      SessionID sessionID, CancellationToken cancellation) {
    while (auto chunk = co_await capture->next(cancellation)) {
        if (!isCurrentSession(sessionID)) continue;
        Bytes lifted = PcmInputGain::liftQuietSpeech(std::move(chunk->pcm16));
        // Measured after the lift, so the level shown is that of the audio handed on for sending,
        // not of the raw microphone signal.
        noteInputLevel(PcmAudioChunk::levelOf(lifted), static_cast<std::int64_t>(lifted.size()));
        if (audioSendProducer_) audioSendProducer_.yield(std::move(lifted));
    }
    co_await handleAudioCaptureEnded(sessionID, cancellation);
}

asio::awaitable<void> TranslationRuntime::eventLoop(std::shared_ptr<AsyncStream<RealtimeTranslationEvent>> serviceEvents,
                                                    SessionID sessionID, CancellationToken cancellation) {
    while (auto event = co_await serviceEvents->next(cancellation)) {
        // Awaited one by one, so events are handled in the order they arrived; playback that takes
        // its time delays the following ones.
        co_await handleRealtimeEvent(std::move(*event), sessionID);
    }
    co_await handleRealtimeEventsEnded(sessionID, cancellation);
}

bool TranslationRuntime::isCurrentSession(const SessionID& sessionID) const {
    // An empty activeSessionID_ never equals an ID, so an ended session fails this test on both
    // parts.
    return isRunning_ && activeSessionID_ == sessionID;
}

// Ends the given session, or the active one when no ID is passed. False means that the given
// session is no longer the active one and nothing was touched.
asio::awaitable<bool> TranslationRuntime::cleanupSession(bool emitReady, std::optional<SessionID> sessionID) {
    if (sessionID && sessionID != activeSessionID_) co_return false;
    logger_.info("Cleaning up translation session");
    flushInputLevels();
    // Cleared before the first co_await. A second failure of the same session that arrives during
    // the disconnect then finds it gone, and is neither cleaned up nor reported again.
    isRunning_ = false;
    activeSessionID_.reset();

    // Cancelled before the disconnect, which finishes the event stream: the loops must take the
    // end of their streams as intended, not as a lost connection.
    for (auto* task : {&audioCaptureTask_, &audioSendTask_, &realtimeTask_}) {
        task->cancel();
        *task = {};
    }
    if (audioSendProducer_) {
        audioSendProducer_.finish();
        audioSendProducer_ = {};
    }
    co_await realtimeClient_->disconnect();
    // A session that began while the socket closed owns the audio service now, and its own start
    // has already stopped what this one left running: stopping again would end the newer capture.
    if (!isRunning_ && !activeSessionID_) co_await audioIO_->stop();

    // The state is looked at again because a new session may have begun during the waits, and
    // "ready" would overwrite its status.
    if (emitReady && !isRunning_ && !activeSessionID_) {
        emit(TranslationRuntimeEvent::statusChanged(TranslationStatus::ready));
        logger_.info("Translation session stopped");
    }
    // True says that this session was cleaned up, not that the runtime is idle, so failStart and
    // fail check for a newer session themselves.
    co_return true;
}

asio::awaitable<void> TranslationRuntime::handleRealtimeEvent(RealtimeTranslationEvent event, SessionID sessionID) {
    if (!isCurrentSession(sessionID)) co_return;
    switch (event.kind()) {
        case RealtimeTranslationEvent::Case::outputAudio: {
            emit(TranslationRuntimeEvent::outputAudioReceived(static_cast<std::int64_t>(event.data().size())));
            // event.data() is copied into a local, which is then moved into the player.
            Bytes audio = event.data();
            co_await audioIO_->playTranslatedAudio(std::move(audio));
            break;
        }
        case RealtimeTranslationEvent::Case::inputTranscriptDelta:
            emit(TranslationRuntimeEvent::inputTranscriptDelta(event.text()));
            break;
        case RealtimeTranslationEvent::Case::outputTranscriptDelta:
            emit(TranslationRuntimeEvent::outputTranscriptDelta(event.text()));
            break;
        case RealtimeTranslationEvent::Case::error:
            // The service's own words: shown and logged, so made presentable first.
            co_await fail(platform::presentableText(event.text()), sessionID);
            break;
        // Nothing to do for a closed session here: the client ends its stream right after this
        // event, and handleRealtimeEventsEnded decides whether that was unexpected.
        case RealtimeTranslationEvent::Case::sessionClosed:
        case RealtimeTranslationEvent::Case::ignored: break;
    }
}

// Ends a running session with an error. When several loops fail together only the first gets
// through, because cleanupSession clears the session before it suspends.
asio::awaitable<void> TranslationRuntime::fail(std::string message, SessionID sessionID) {
    if (!isCurrentSession(sessionID)) co_return;
    logger_.error("Translation session failed: " + message);
    co_await cleanupSession(false, sessionID);
    // Skipped when a newer session started during the cleanup, whose status must not turn to
    // error.
    if (!isRunning_ && !activeSessionID_) {
        emit(TranslationRuntimeEvent::statusChanged(TranslationStatus::error));
        emit(TranslationRuntimeEvent::fatalError(message.empty() ? text(stoppedUnexpectedlyKey, stoppedUnexpectedlyText)
                                                                 : message));
    }
}

asio::awaitable<void> TranslationRuntime::handleAudioCaptureEnded(SessionID sessionID, CancellationToken cancellation) {
    // The capture stream also ends when a stop cancels the loop; only an end that nobody asked for
    // goes on to be reported.
    if (!isCurrentSession(sessionID) || cancellation.isCancelled()) co_return;
    // This wait can outlast the session too; fail checks the ID again before it acts.
    auto message = co_await audioIO_->consumeUnexpectedStopErrorMessage();
    if (!message || message->empty()) {
        message = text("error.captureStoppedUnexpectedly",
                       "Microphone capture stopped unexpectedly. Check your audio route and start translation again.");
    }
    co_await fail(*message, sessionID);
}

asio::awaitable<void> TranslationRuntime::handleRealtimeEventsEnded(SessionID sessionID, CancellationToken cancellation) {
    // The same distinction for the service's stream: after a stop or an earlier failure its end is
    // expected and stays silent.
    if (!isCurrentSession(sessionID) || cancellation.isCancelled()) co_return;
    co_await fail(text("error.realtimeConnectionClosedUnexpectedly",
                       "Realtime connection closed unexpectedly. Check your network and try again."),
                  sessionID);
}

void TranslationRuntime::noteInputLevel(double level, std::int64_t byteCount) {
    // A batch holds 16 levels. If a 17th arrives before the byte threshold is reached, the 16 are
    // sent and it opens the next batch; the second add cannot fail, as the batch is empty by then.
    if (!pendingLevels_.add(level, byteCount)) {
        flushInputLevels();
        pendingLevels_.add(level, byteCount);
    }
    bytesSinceLevels_ += byteCount;
    if (bytesSinceLevels_ >= levelBatchBytes) flushInputLevels();
}

void TranslationRuntime::flushInputLevels() {
    // Returning early also leaves bytesSinceLevels_ alone, so the "listening" event emitted before
    // the first chunk does not undo the value performStart gave it.
    if (pendingLevels_.empty()) return;
    // Yields directly, not through emit: emit calls this method first, and with the batch not yet
    // cleared the two would call each other without end.
    eventProducer_.yield(TranslationRuntimeEvent::inputVolumeChanged(pendingLevels_));
    pendingLevels_ = {};
    bytesSinceLevels_ = 0;
}

void TranslationRuntime::emit(TranslationRuntimeEvent event) {
    // Levels held back go first: whatever follows may depend on how much audio was sent before it.
    flushInputLevels();
    eventProducer_.yield(std::move(event));
}

std::string TranslationRuntime::text(const char* key, const char* englishText) const {
    return localization_->text(key, englishText);
}

}  // namespace orvanelle
