#pragma once

#include "platform/network/NetworkSession.h"
#include "platform/network/TlsConfiguration.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

namespace orvanelle::network {

// The network session on Beast and OpenSSL. Sockets run on `executor`, each WebSocket task and
// each HTTP exchange on a strand of its own; delegate callbacks run in order on the delegate
// queue, another strand. The session holds the delegate; its tasks refer to it weakly, so a
// delegate that owns a task makes no cycle.
class BeastNetworkSession final : public NetworkSession {
public:
    // The largest WebSocket message and HTTP response body accepted.
    static constexpr std::size_t maximumMessageSize = 16 * 1024 * 1024;
    // How long a cancel waits for the peer to answer its close frame before closing the socket.
    static constexpr std::chrono::milliseconds closeHandshakeLimit{1000};

    // `delegate` may be null (no callbacks).
    BeastNetworkSession(boost::asio::any_io_executor executor, std::shared_ptr<const TlsConfiguration> tls,
                        std::shared_ptr<WebSocketTaskDelegate> delegate);

    std::shared_ptr<WebSocketTask> webSocketTask(const WebSocketRequest& request) override;
    boost::asio::awaitable<HttpResponse> send(HttpRequest request) override;

private:
    boost::asio::any_io_executor executor_;
    std::shared_ptr<const TlsConfiguration> tls_;
    std::shared_ptr<WebSocketTaskDelegate> delegate_;
    boost::asio::strand<boost::asio::any_io_executor> delegateQueue_;
    std::atomic<std::uint64_t> nextTaskIdentifier_{1};
};

}  // namespace orvanelle::network
