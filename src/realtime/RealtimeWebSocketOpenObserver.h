#pragma once

#include "model/OpenAICredential.h"
#include "platform/Localization.h"
#include "platform/network/NetworkSession.h"
#include "realtime/OneShotLatch.h"
#include "realtime/RealtimeTranslationClientError.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanelle {

struct RealtimeWebSocketOpenWaiter {
    std::shared_ptr<OneShotLatch> producer;
    OpenAICredentialKind credentialKind;
};

// The network session's delegate: delivers the first of "opened", "closed" and "failed" of a
// socket that is being opened to the latch its opener waits on.
class RealtimeWebSocketOpenObserver final : public network::WebSocketTaskDelegate {
public:
    // `apiHost` names the provider in the open failure messages.
    RealtimeWebSocketOpenObserver(std::string apiHost, std::shared_ptr<const platform::Localization> localization);

    // Registers a waiter for a task before it starts, so no signal is missed; replaces any entry.
    std::shared_ptr<OneShotLatch> makeOpenWaiter(std::uint64_t taskIdentifier, OpenAICredentialKind credentialKind);
    void removeOpenWaiter(std::uint64_t taskIdentifier);

    void webSocketTaskDidOpen(std::uint64_t taskIdentifier) override;
    void webSocketTaskDidClose(std::uint64_t taskIdentifier, int closeCode, std::optional<std::string> reason) override;
    void taskDidComplete(std::uint64_t taskIdentifier, std::exception_ptr error, std::optional<int> httpStatus) override;

    // The close reason when it is non-empty UTF-8, otherwise a text naming the close code.
    [[nodiscard]] std::string closeMessage(int closeCode, const std::optional<std::string>& reason) const;
    // The user-facing failure of an open, from the transport error or the refused upgrade's status.
    [[nodiscard]] RealtimeTranslationClientError openFailure(const std::exception_ptr& error, std::optional<int> statusCode,
                                                             std::optional<OpenAICredentialKind> credentialKind) const;
    // Whether another open attempt may succeed after `error`.
    [[nodiscard]] static bool isRetryableOpenFailure(const std::exception_ptr& error);

private:
    std::optional<RealtimeWebSocketOpenWaiter> waiter(std::uint64_t taskIdentifier);

    std::string apiHost_;
    std::shared_ptr<const platform::Localization> localization_;
    std::mutex lock_;
    std::map<std::uint64_t, RealtimeWebSocketOpenWaiter> openWaiters_;
};

}  // namespace orvanelle
