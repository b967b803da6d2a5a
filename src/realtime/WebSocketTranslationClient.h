#pragma once

#include "platform/AppConfiguration.h"
#include "platform/AsyncStream.h"
#include "platform/Localization.h"
#include "platform/Logger.h"
#include "platform/Task.h"
#include "platform/network/NetworkSession.h"
#include "realtime/OneShotLatch.h"
#include "realtime/RealtimeWebSocketOpenObserver.h"
#include "model/RealtimeTranslationClient.h"

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvanelle {

// The one connection to the realtime translation service: opens the socket with retries and
// time limits, configures the session, sends audio, turns received messages into events, and
// asks the service to close the session before it shuts the socket.
//
// All state lives on `executor` (a strand). Every step that resumes after a suspension checks that
// the socket it started with is still the current one, so a disconnect or a newer connect in the
// middle of an open ends the older work quietly.
class WebSocketTranslationClient final : public RealtimeTranslationClient,
                                        public std::enable_shared_from_this<WebSocketTranslationClient> {
public:
    struct Configuration {
        std::string webSocketURL;
        std::chrono::nanoseconds openTimeout;
        // From a disconnect until the socket is gone: the close request and its answer share it.
        std::chrono::nanoseconds closeTimeout;
        std::vector<std::chrono::nanoseconds> openRetryDelays;  // its length is the number of retries
        // An open socket on which nothing arrives this long, pings included, is lost.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(40);

        // The service's socket address for a provider API host ("host" or "host:port").
        static std::string translationWebSocketURL(const std::string& apiHost);
        // 10 s open limit, 2 s close limit, pauses of 0.3 s and 0.9 s between three attempts, 40 s
        // idle limit.
        static Configuration production(const platform::AppConfiguration& app);
    };

    struct Environment {
        platform::AppConfiguration app;  // User-Agent and provider host
        std::vector<std::string> preferredLanguages;
        std::shared_ptr<const platform::Localization> localization;
        std::shared_ptr<platform::LogSink> logSink;
    };

    // `observer` is the delegate of `urlSession`; without one the client does not wait for opens.
    static std::shared_ptr<WebSocketTranslationClient> make(boost::asio::any_io_executor executor,
                                                           std::shared_ptr<network::NetworkSession> urlSession,
                                                           std::shared_ptr<RealtimeWebSocketOpenObserver> observer,
                                                           Configuration configuration, Environment environment);

    boost::asio::awaitable<platform::AsyncStream<RealtimeTranslationEvent>> connect(
        RealtimeTranslationSessionToken bearerToken, std::string targetLanguageCode) override;
    boost::asio::awaitable<void> sendInputAudio(Bytes audio) override;
    boost::asio::awaitable<void> disconnect() override;

private:
    using EventProducer = platform::AsyncStream<RealtimeTranslationEvent>::Producer;

    WebSocketTranslationClient(boost::asio::any_io_executor executor, std::shared_ptr<network::NetworkSession> urlSession,
                              std::shared_ptr<RealtimeWebSocketOpenObserver> observer, Configuration configuration,
                              Environment environment);

    boost::asio::awaitable<platform::AsyncStream<RealtimeTranslationEvent>> performConnect(
        RealtimeTranslationSessionToken bearerToken, std::string targetLanguageCode);
    boost::asio::awaitable<void> performSend(Bytes audio);
    boost::asio::awaitable<void> performDisconnect();

    boost::asio::awaitable<void> openConfiguredSocketWithRetry(const RealtimeTranslationSessionToken& bearerToken,
                                                               const std::string& targetLanguageCode,
                                                               const EventProducer& producer);
    boost::asio::awaitable<void> openConfiguredSocket(const RealtimeTranslationSessionToken& bearerToken,
                                                      const std::string& targetLanguageCode,
                                                      const EventProducer& producer);
    boost::asio::awaitable<void> waitForSocketReadiness(std::shared_ptr<OneShotLatch> waiter);
    boost::asio::awaitable<void> receiveLoop(std::shared_ptr<network::WebSocketTask> socket, EventProducer producer,
                                             platform::CancellationToken cancellation);
    void logReceivedEvent(const RealtimeTranslationEvent& event) const;
    // Sends `text`; a failure is rethrown in the service's own words when it gave a close reason.
    boost::asio::awaitable<void> sendExplained(std::shared_ptr<network::WebSocketTask> socket, std::string text);
    // Whether the service confirmed the close within the close limit (or there was nothing to close).
    boost::asio::awaitable<bool> closeTranslationSessionIfPossible();
    // `abandonSocket`: drop the connection without a close handshake.
    void disconnectInternal(bool abandonSocket = false);
    // The user's text for a failed receive or send: the service's own close reason when it gave one.
    [[nodiscard]] std::string failureMessage(const std::exception_ptr& error) const;
    // A peer close that carried a reason becomes `closedByService` with it; anything else stays.
    [[nodiscard]] static std::exception_ptr withServiceReason(const std::exception_ptr& error);

    [[nodiscard]] std::string describe(const std::exception_ptr& error) const;

    boost::asio::any_io_executor executor_;
    std::shared_ptr<network::NetworkSession> urlSession_;
    Configuration configuration_;
    std::shared_ptr<RealtimeWebSocketOpenObserver> webSocketOpenObserver_;
    Environment environment_;
    platform::Logger logger_;

    std::shared_ptr<network::WebSocketTask> socket_;
    platform::Task receiveTask_;
    EventProducer eventProducer_;
    std::shared_ptr<OneShotLatch> sessionClosedWaiter_;
    bool isClosingTranslationSession_ = false;
};

}  // namespace orvanelle
