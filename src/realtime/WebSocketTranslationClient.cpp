/*
 * Runs one realtime translation connection at a time, from opening the socket to closing the
 * session. performConnect drops the earlier connection, creates the event stream and opens a
 * socket with retries; receiveLoop then parses incoming messages into that stream until the
 * session closes, a receive fails or the socket is replaced. Audio leaves through the same
 * socket_, and a resumed step compares its own socket with that field to learn whether it is out
 * of date. A disconnect asks the service to close, waits on a latch that receiveLoop completes,
 * and leaves the teardown to disconnectInternal.
 */
#include "realtime/WebSocketTranslationClient.h"

#include "platform/LocalizedError.h"
#include "platform/PresentableText.h"
#include "platform/Sleep.h"
#include "platform/Utf8.h"
#include "platform/network/TransportError.h"
#include "realtime/OpenAIRequestHeaders.h"
#include "realtime/RealtimeTranslationEventParser.h"
#include "realtime/RealtimeTranslationRequestBuilder.h"
#include "model/TranslationRuntimeError.h"

namespace orvanelle {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using platform::AsyncStream;
using platform::CancellationToken;

namespace {

using Completion = OneShotLatch::Completion;

// The service's own words are outside text: shown, but not at any length.
constexpr std::size_t maximumCloseReasonLength = 200;

// The result for a latch whose wait this side gives up; isCancellation tells it apart from a real
// failure.
Completion cancelled() { return Completion::failure(std::make_exception_ptr(platform::CancellationError())); }

// An exception_ptr shows its type only when rethrown, so this throws and catches to look. `error`
// must hold an exception: std::rethrow_exception is undefined for a null pointer.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// On every way out of an open attempt: forget the open waiter and release whoever still waits on
// it (a completion that came first stands).
class OpenWaiterRelease {
public:
    OpenWaiterRelease(std::shared_ptr<RealtimeWebSocketOpenObserver> observer, std::uint64_t taskIdentifier,
                      std::shared_ptr<OneShotLatch> waiter)
        : observer_(std::move(observer)), taskIdentifier_(taskIdentifier), waiter_(std::move(waiter)) {}
    // A copy would run the destructor a second time, and the first one destroyed would cancel a
    // wait that is still going on.
    OpenWaiterRelease(const OpenWaiterRelease&) = delete;
    OpenWaiterRelease& operator=(const OpenWaiterRelease&) = delete;
    ~OpenWaiterRelease() {
        // Both pointers are null in a client without an observer, which has nothing to remove or
        // release.
        if (observer_) observer_->removeOpenWaiter(taskIdentifier_);
        if (waiter_) waiter_->complete(cancelled());
    }

private:
    std::shared_ptr<RealtimeWebSocketOpenObserver> observer_;
    std::uint64_t taskIdentifier_;
    std::shared_ptr<OneShotLatch> waiter_;
};

}  // namespace

// The host is pasted in as it stands, so it must carry no scheme and no trailing slash.
std::string WebSocketTranslationClient::Configuration::translationWebSocketURL(const std::string& apiHost) {
    return "wss://" + apiHost + "/v1/realtime/translations?model=gpt-realtime-translate";
}

WebSocketTranslationClient::Configuration WebSocketTranslationClient::Configuration::production(
    const platform::AppConfiguration& app) {
    // The values are matched to the fields by position. The open and close limits have the same
    // type, so swapping them, or reordering the struct, still compiles.
    return Configuration{translationWebSocketURL(app.apiHost), 10s, 2s, {300ms, 900ms}, 40s};
}

std::shared_ptr<WebSocketTranslationClient> WebSocketTranslationClient::make(
    asio::any_io_executor executor, std::shared_ptr<network::NetworkSession> urlSession,
    std::shared_ptr<RealtimeWebSocketOpenObserver> observer, Configuration configuration, Environment environment) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr because the public operations call shared_from_this.
    return std::shared_ptr<WebSocketTranslationClient>(new WebSocketTranslationClient(
        std::move(executor), std::move(urlSession), std::move(observer), std::move(configuration), std::move(environment)));
}

// logger_ reads environment_, not the parameter, which has been moved from by then. This works
// because environment_ is declared before logger_ in the class.
WebSocketTranslationClient::WebSocketTranslationClient(asio::any_io_executor executor,
                                                     std::shared_ptr<network::NetworkSession> urlSession,
                                                     std::shared_ptr<RealtimeWebSocketOpenObserver> observer,
                                                     Configuration configuration, Environment environment)
    : executor_(std::move(executor)),
      urlSession_(std::move(urlSession)),
      configuration_(std::move(configuration)),
      webSocketOpenObserver_(std::move(observer)),
      environment_(std::move(environment)),
      logger_(environment_.logSink, environment_.app.loggerSubsystem(), "realtime") {}

// The public operations hand their work to the client's executor and resume the caller on its own.

asio::awaitable<AsyncStream<RealtimeTranslationEvent>> WebSocketTranslationClient::connect(
    RealtimeTranslationSessionToken bearerToken, std::string targetLanguageCode) {
    // performConnect is a member coroutine and keeps only a plain `this`, so the lambda carries
    // `self` to hold the client. The arguments are captured by copy because this plain function's
    // parameters end when it returns the awaitable.
    return platform::runOn<AsyncStream<RealtimeTranslationEvent>>(
        executor_, [self = shared_from_this(), bearerToken, targetLanguageCode] {
            return self->performConnect(bearerToken, targetLanguageCode);
        });
}

asio::awaitable<void> WebSocketTranslationClient::sendInputAudio(Bytes audio) {
    // Behind a shared pointer the audio is not duplicated if the lambda is copied. The lambda
    // moves the bytes out, so it is good for one run.
    auto shared = std::make_shared<Bytes>(std::move(audio));
    return platform::runOn<void>(executor_, [self = shared_from_this(), shared] {
        return self->performSend(std::move(*shared));
    });
}

asio::awaitable<void> WebSocketTranslationClient::disconnect() {
    return platform::runOn<void>(executor_, [self = shared_from_this()] { return self->performDisconnect(); });
}

asio::awaitable<AsyncStream<RealtimeTranslationEvent>> WebSocketTranslationClient::performConnect(
    RealtimeTranslationSessionToken bearerToken, std::string targetLanguageCode) {
    // Connecting again replaces a live connection: its socket is shut and its stream finished,
    // without asking the service to close the session first.
    disconnectInternal();
    auto [stream, producer] = AsyncStream<RealtimeTranslationEvent>::make(platform::StreamBuffering::unbounded());
    std::exception_ptr failure;
    try {
        co_await openConfiguredSocketWithRetry(bearerToken, targetLanguageCode, producer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No receive loop runs yet to finish the stream, and eventProducer_ stays empty during an
        // open, so disconnectInternal would not finish it either.
        producer.finish();
        disconnectInternal();
        std::rethrow_exception(failure);
    }
    // `stream` is a structured binding, which a co_return does not move from by itself.
    co_return std::move(stream);
}

asio::awaitable<void> WebSocketTranslationClient::openConfiguredSocketWithRetry(
    const RealtimeTranslationSessionToken& bearerToken, const std::string& targetLanguageCode,
    const EventProducer& producer) {
    const auto& delays = configuration_.openRetryDelays;
    // `attempt` is both the count of failures so far and the index of the next pause. With pauses
    // of 300 ms and 900 ms, failures at attempts 0 and 1 wait for delays[0] and delays[1]; a
    // failure at attempt 2 meets size 2 and is rethrown. An empty list means a single attempt.
    for (std::size_t attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            co_await openConfiguredSocket(bearerToken, targetLanguageCode, producer);
            co_return;
        } catch (...) {
            // co_await may not stand in a catch handler, so the error is carried out of it and the
            // pause below runs in ordinary code.
            failure = std::current_exception();
        }
        if (attempt >= delays.size() || !RealtimeWebSocketOpenObserver::isRetryableOpenFailure(failure)) {
            std::rethrow_exception(failure);
        }
        logger_.debug("Retrying Realtime translation socket open after failure: " + describe(failure));
        // A failed wait for readiness has already dropped the socket through disconnectInternal. A
        // session update that could not be sent leaves it in place, and it is closed here with
        // 1001, the "going away" code.
        if (socket_) socket_->cancel(1001, "");
        socket_.reset();
        const auto delay = delays[attempt];
        co_await platform::sleepFor(delay);
    }
}

asio::awaitable<void> WebSocketTranslationClient::openConfiguredSocket(const RealtimeTranslationSessionToken& bearerToken,
                                                                      const std::string& targetLanguageCode,
                                                                      const EventProducer& producer) {
    // The producer is stored only when the open has succeeded. A failed wait runs
    // disconnectInternal, which finishes whatever is stored here, and that would end the stream
    // the next attempt still needs.
    eventProducer_ = {};
    const network::WebSocketRequest request(configuration_.webSocketURL,
                                            {{"Authorization", "Bearer " + bearerToken.value},
                                             {"User-Agent", OpenAIRequestHeaders::userAgent(environment_.app)}},
                                            60s, configuration_.idleTimeout);
    auto task = urlSession_->webSocketTask(request);
    std::shared_ptr<OneShotLatch> waiter;
    if (webSocketOpenObserver_) {
        waiter = webSocketOpenObserver_->makeOpenWaiter(task->taskIdentifier(), bearerToken.credentialKind);
    }
    socket_ = task;
    logger_.info("Opening Realtime translation socket");
    task->resume();

    // Lives until the coroutine ends, so it also does its work when an exception leaves the
    // function or the suspended frame is destroyed.
    const OpenWaiterRelease release(webSocketOpenObserver_, task->taskIdentifier(), waiter);
    std::exception_ptr failure;
    try {
        co_await waitForSocketReadiness(waiter);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logger_.error("Realtime translation socket failed to become ready: " + describe(failure));
        disconnectInternal();
        std::rethrow_exception(failure);
    }

    if (bearerToken.requiresSessionUpdate) {
        // While the wait was suspended, a disconnect may have emptied socket_ or a newer connect
        // may have put another one there. This open then ends its own stream and reports that it
        // was stopped.
        if (socket_ != task) {
            producer.finish();
            throw TranslationRuntimeError::stopped();
        }
        std::string update =
            RealtimeTranslationRequestBuilder::sessionUpdateEvent(targetLanguageCode, environment_.preferredLanguages);
        co_await sendExplained(task, std::move(update));
        logger_.info("Sent Realtime translation session update");
    }
    // Checked again because sending the update suspends too; for a token that needs no update this
    // is the first check after the wait.
    if (socket_ != task) {
        producer.finish();
        throw TranslationRuntimeError::stopped();
    }
    // From here on disconnectInternal can end the stream. Reading starts after the session update
    // has been sent, so no event reaches the stream before that.
    eventProducer_ = producer;
    receiveTask_ = platform::Task::spawn(executor_, [self = shared_from_this(), task, producer](CancellationToken token) {
        return self->receiveLoop(task, producer, token);
    });
}

asio::awaitable<void> WebSocketTranslationClient::waitForSocketReadiness(std::shared_ptr<OneShotLatch> waiter) {
    // Without a latch there is no time limit either: openTimeout is applied only below.
    if (!waiter) co_return;
    // Completes the latch when the time is up, or when cut short; the first completion wins.
    auto timeout = platform::Task::spawn(
        executor_, [waiter, limit = configuration_.openTimeout](CancellationToken token) -> asio::awaitable<void> {
            co_await platform::sleepFor(limit, token);
            waiter->complete(Completion::failure(std::make_exception_ptr(RealtimeTranslationClientError::openTimedOut())));
        });
    std::exception_ptr failure;
    try {
        co_await waiter->wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The timeout may be cancelled only once the latch has its result, since a timeout cut
        // short completes the latch with openTimedOut itself.
        timeout.cancel();
        std::rethrow_exception(failure);
    }
    logger_.info("Realtime translation socket opened");
    timeout.cancel();
}

asio::awaitable<void> WebSocketTranslationClient::receiveLoop(std::shared_ptr<network::WebSocketTask> socket,
                                                             EventProducer producer, CancellationToken cancellation) {
    while (!cancellation.isCancelled() && socket_ == socket) {
        std::optional<network::WebSocketMessage> message;
        std::exception_ptr failure;
        try {
            message = co_await socket->receive();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // disconnectInternal cancels the token and empties socket_ before this coroutine
            // resumes, so the receive error caused by our own shutdown is not shown to the user.
            if (!cancellation.isCancelled() && socket_ == socket) {
                const std::string description = failureMessage(failure);
                logger_.error("Realtime translation receive loop failed: " + description);
                producer.yield(RealtimeTranslationEvent::error(description));
            }
            break;
        }
        // Binary frames carry the same JSON text; one that is not UTF-8 is dropped.
        if (message->kind == network::WebSocketMessage::Kind::binary && !platform::isValidUtf8(message->data)) continue;
        auto event = RealtimeTranslationEventParser::parse(message->data, *environment_.localization);
        logReceivedEvent(event);
        if (event.kind() == RealtimeTranslationEvent::Case::sessionClosed) {
            // Set only while closeTranslationSessionIfPossible waits for this answer. When the
            // service ends the session unasked there is no waiter, and the event alone tells the
            // reader.
            if (sessionClosedWaiter_) {
                sessionClosedWaiter_->complete(Completion::success());
                sessionClosedWaiter_.reset();
            }
            producer.yield(std::move(event));
            break;
        }
        producer.yield(std::move(event));
    }
    // Reached on each way out of the loop, so the reader's own loop always comes to an end.
    // disconnectInternal may finish the same stream too, so finish has to bear a second call.
    producer.finish();
}

// Audio leaves only its size in the log and transcripts only their kind; an error event is the one
// whose text is written.
void WebSocketTranslationClient::logReceivedEvent(const RealtimeTranslationEvent& event) const {
    using Case = RealtimeTranslationEvent::Case;
    switch (event.kind()) {
        case Case::outputAudio:
            logger_.debug("Received translated audio chunk: " + std::to_string(event.data().size()) + " bytes");
            break;
        case Case::inputTranscriptDelta: logger_.debug("Received input transcript delta"); break;
        case Case::outputTranscriptDelta: logger_.debug("Received output transcript delta"); break;
        case Case::error: logger_.error("Realtime translation error event: " + event.text()); break;
        case Case::sessionClosed: logger_.debug("Received translation session closed"); break;
        case Case::ignored: break;
    }
}

asio::awaitable<void> WebSocketTranslationClient::performSend(Bytes audio) {
    std::string message = RealtimeTranslationRequestBuilder::inputAudioAppendEvent(audio);
    if (!socket_) throw TranslationRuntimeError::stopped();
    // The socket is passed by value, so the send keeps it alive even if disconnectInternal empties
    // socket_ meanwhile.
    co_await sendExplained(socket_, std::move(message));
}

asio::awaitable<void> WebSocketTranslationClient::sendExplained(std::shared_ptr<network::WebSocketTask> socket,
                                                                std::string text) {
    std::exception_ptr failure;
    try {
        co_await socket->send(std::move(text));
    } catch (...) {
        failure = std::current_exception();
    }
    // The same words as the receive loop's, whichever of the two hears of the close first.
    if (failure) std::rethrow_exception(withServiceReason(failure));
}

asio::awaitable<void> WebSocketTranslationClient::performDisconnect() {
    // A confirmed close, or nothing to close, ends with a normal closure. Without confirmation the
    // socket is abandoned, so a service that does not answer is not waited for a second time.
    const bool confirmed = co_await closeTranslationSessionIfPossible();
    disconnectInternal(!confirmed);
}

asio::awaitable<bool> WebSocketTranslationClient::closeTranslationSessionIfPossible() {
    // True here means only that this caller has nothing left to request: there is no socket, or a
    // close is already under way.
    if (!socket_ || isClosingTranslationSession_) co_return true;
    isClosingTranslationSession_ = true;
    auto latch = std::make_shared<OneShotLatch>();
    // Stored before the request goes out, so receiveLoop finds it however soon the answer comes.
    // disconnectInternal can complete it as cancelled.
    sessionClosedWaiter_ = latch;

    // One limit for the request and its answer, running from now: the request may wait behind
    // audio that a stalled service never reads.
    auto timeout = platform::Task::spawn(
        executor_, [latch, limit = configuration_.closeTimeout](CancellationToken token) -> asio::awaitable<void> {
            // With the production limit of 2 s, a request that needs 1.5 s to get out leaves 0.5 s
            // for the answer.
            co_await platform::sleepFor(limit, token);
            latch->complete(Completion::failure(std::make_exception_ptr(RealtimeTranslationClientError::closeTimedOut())));
        });
    auto request = platform::Task::spawn(
        executor_, [self = shared_from_this(), socket = socket_, latch](CancellationToken) -> asio::awaitable<void> {
            std::exception_ptr failure;
            try {
                std::string close = RealtimeTranslationRequestBuilder::sessionCloseEvent();
                co_await socket->send(std::move(close));
            } catch (...) {
                failure = std::current_exception();
            }
            // A sent request does not complete the latch: only the service's answer, seen by
            // receiveLoop, counts as success. A failed send ends the wait at once instead of using
            // up the limit.
            if (failure) {
                latch->complete(Completion::failure(failure));
            } else {
                self->logger_.info("Sent Realtime translation session close");
            }
        });

    std::exception_ptr failure;
    try {
        co_await latch->wait();
    } catch (...) {
        failure = std::current_exception();
    }
    timeout.cancel();
    request.cancel();
    if (!failure) {
        logger_.info("Realtime translation session closed");
        co_return true;
    }
    // A cancelled wait comes from disconnectInternal, an ordinary teardown, and is not worth a log
    // line.
    if (!isCancellation(failure)) {
        logger_.debug("Realtime translation session close did not complete before socket shutdown: " + describe(failure));
    }
    co_return false;
}

// Tears down the connection without suspending, so no other step on the executor sees it half
// done. Every part is optional, which lets it run on a client that never connected or was already
// shut.
void WebSocketTranslationClient::disconnectInternal(bool abandonSocket) {
    logger_.info("Disconnecting Realtime translation socket");
    if (sessionClosedWaiter_) {
        sessionClosedWaiter_->complete(cancelled());
        sessionClosedWaiter_.reset();
    }
    isClosingTranslationSession_ = false;
    if (receiveTask_) {
        // Cancelled before the socket, so that the receive which then fails is taken as expected.
        receiveTask_.cancel();
        receiveTask_ = {};
    }
    if (socket_) {
        if (abandonSocket) {
            socket_->cancel(network::abnormalClosure, "");
        } else {
            // 1000 is the WebSocket code for a normal closure.
            socket_->cancel(1000, "Stopped");
        }
        socket_.reset();
    }
    if (eventProducer_) {
        eventProducer_.finish();
        eventProducer_ = {};
    }
}

std::exception_ptr WebSocketTranslationClient::withServiceReason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const network::TransportError& transport) {
        const auto& reason = transport.closeReason();
        // Each condition guards the next: only a close by the peer can carry the service's words,
        // the reason may be absent, and bytes that are not UTF-8 cannot be shown. A reason with
        // nothing presentable left keeps the original error.
        if (transport.code() == network::TransportError::Code::closedByPeer && reason && platform::isValidUtf8(*reason)) {
            auto presentable = platform::presentableText(*reason, maximumCloseReasonLength);
            if (!presentable.empty()) return std::make_exception_ptr(RealtimeTranslationClientError::closedByService(presentable));
        }
    } catch (...) {
    }
    return error;
}

std::string WebSocketTranslationClient::failureMessage(const std::exception_ptr& error) const {
    // The fallback covers errors that describe themselves with an empty text, so the error event
    // is not built from a blank description.
    const std::string description = describe(withServiceReason(error));
    if (!description.empty()) return description;
    return environment_.localization->text("error.realtimeSocketFailed", "Realtime translation socket failed.");
}

// environment_.localization must be set: it is dereferenced here and for each parsed message.
std::string WebSocketTranslationClient::describe(const std::exception_ptr& error) const {
    return platform::localizedDescription(error, *environment_.localization);
}

}  // namespace orvanelle
