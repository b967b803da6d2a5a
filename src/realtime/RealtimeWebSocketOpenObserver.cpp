/*
 * Turns socket callbacks, matched by task identifier, into the outcome of a latch that the opener
 * awaits. `makeOpenWaiter` has to run before a task's callbacks, since an event without a
 * registered entry is dropped. An open completes the latch with success; a close or an error
 * completes it with a `RealtimeTranslationClientError` that carries text for the user. Entries
 * stay until `removeOpenWaiter`, and as the latch keeps its first completion, later events for the
 * same task change nothing.
 */
#include "realtime/RealtimeWebSocketOpenObserver.h"

#include "platform/LocalizedError.h"
#include "platform/PresentableText.h"
#include "platform/Utf8.h"
#include "platform/network/TransportError.h"

namespace orvanelle {

using network::TransportError;

// `localization` must not be null: the message builders dereference it without a check.
RealtimeWebSocketOpenObserver::RealtimeWebSocketOpenObserver(std::string apiHost,
                                                             std::shared_ptr<const platform::Localization> localization)
    : apiHost_(std::move(apiHost)), localization_(std::move(localization)) {}

std::shared_ptr<OneShotLatch> RealtimeWebSocketOpenObserver::makeOpenWaiter(std::uint64_t taskIdentifier,
                                                                                       OpenAICredentialKind credentialKind) {
    auto producer = std::make_shared<OneShotLatch>();
    std::lock_guard lock(lock_);
    // The map and the caller share one latch. Registering an identifier again replaces its entry,
    // and callbacks then no longer reach the earlier latch.
    openWaiters_.insert_or_assign(taskIdentifier, RealtimeWebSocketOpenWaiter{producer, credentialKind});
    return producer;
}

void RealtimeWebSocketOpenObserver::removeOpenWaiter(std::uint64_t taskIdentifier) {
    std::lock_guard lock(lock_);
    openWaiters_.erase(taskIdentifier);
}

// Returns a copy, so callers complete the latch after `lock_` is released, and the shared pointer
// keeps it alive even if the entry is removed meanwhile.
std::optional<RealtimeWebSocketOpenWaiter> RealtimeWebSocketOpenObserver::waiter(std::uint64_t taskIdentifier) {
    std::lock_guard lock(lock_);
    const auto found = openWaiters_.find(taskIdentifier);
    if (found == openWaiters_.end()) return std::nullopt;
    return found->second;
}

void RealtimeWebSocketOpenObserver::webSocketTaskDidOpen(std::uint64_t taskIdentifier) {
    if (auto registered = waiter(taskIdentifier)) {
        registered->producer->complete(OneShotLatch::Completion::success());
    }
}

void RealtimeWebSocketOpenObserver::webSocketTaskDidClose(std::uint64_t taskIdentifier, int closeCode,
                                                          std::optional<std::string> reason) {
    auto registered = waiter(taskIdentifier);
    if (!registered) return;
    registered->producer->complete(OneShotLatch::Completion::failure(
        std::make_exception_ptr(RealtimeTranslationClientError::closedBeforeOpen(closeMessage(closeCode, reason)))));
}

void RealtimeWebSocketOpenObserver::taskDidComplete(std::uint64_t taskIdentifier, std::exception_ptr error,
                                                    std::optional<int> httpStatus) {
    // An end without an error leaves the latch as it is; only an open, a close or a failure
    // completes it.
    if (!error) return;
    auto registered = waiter(taskIdentifier);
    if (!registered) return;
    registered->producer->complete(OneShotLatch::Completion::failure(
        std::make_exception_ptr(openFailure(error, httpStatus, registered->credentialKind))));
}

// Prefers the service's own reason and falls back to the close code when the reason is absent, is
// not valid UTF-8 or has nothing presentable. With code 1006 and no reason, the default text ends
// in "before opening (1006)."
std::string RealtimeWebSocketOpenObserver::closeMessage(int closeCode, const std::optional<std::string>& reason) const {
    if (reason && platform::isValidUtf8(*reason)) {
        auto presentable = platform::presentableText(*reason);
        if (!presentable.empty()) return presentable;
    }
    return localization_->format({"error.realtimeSocketClosedBeforeOpeningWithCode",
                                  "Realtime translation socket closed before opening (%d).",
                                  {static_cast<std::int64_t>(closeCode)}});
}

// An HTTP status, when there is one, decides the result alone and `error` is not looked at.
// Without a status, `error` is rethrown to find its type, so it must not be null.
RealtimeTranslationClientError RealtimeWebSocketOpenObserver::openFailure(
    const std::exception_ptr& error, std::optional<int> statusCode,
    std::optional<OpenAICredentialKind> credentialKind) const {
    const auto& text = *localization_;
    if (!statusCode) {
        try {
            std::rethrow_exception(error);
        } catch (const TransportError& transport) {
            // Both lookup failures below fall under the default of `isRetryableOpenFailure`, so
            // they come out as not retryable, while a timeout gets the "could not reach" text and
            // is retryable.
            const bool retryable = isRetryableOpenFailure(error);
            if (transport.code() == TransportError::Code::cannotFindHost ||
                transport.code() == TransportError::Code::dnsLookupFailed) {
                // The host is an argument, so a translated text names the configured host too.
                return RealtimeTranslationClientError::openFailed(
                    text.format({"network.resolveOpenAI",
                                 "Could not resolve %@. Check VPN, DNS, or network settings and try again.",
                                 {apiHost_}}),
                    retryable);
            }
            return RealtimeTranslationClientError::openFailed(
                text.format({"network.reachOpenAI", "Could not reach %@. Check the network and try again.", {apiHost_}}),
                retryable);
        } catch (...) {
            // For errors from outside the transport, their own description is used, with a general
            // text if that is empty.
            std::string message = platform::localizedDescription(error, text);
            if (message.empty()) message = text.text("error.realtimeSocketFailed", "Realtime translation socket failed.");
            return RealtimeTranslationClientError::openFailed(message, false);
        }
    }
    const int status = *statusCode;
    if (status == 401 || status == 403) {
        return RealtimeTranslationClientError::openFailed(
            text.text("error.realtimeSocketAuth", "OpenAI rejected the saved login. Check your API key or sign in again."),
            false);
    }
    if (status == 429) {
        return RealtimeTranslationClientError::openFailed(
            text.text("error.realtimeSocketRateLimited", "OpenAI Realtime is rate-limited right now. Try again in a minute."),
            true);
    }
    if (status >= 500 && status <= 599) {
        // The credential kind changes only the text: a 503 is retryable either way, and a missing
        // kind gets the general message.
        if (credentialKind == OpenAICredentialKind::chatGPTAccessToken) {
            return RealtimeTranslationClientError::openFailed(
                text.text("error.realtimeSocketChatGPTUnavailable",
                          "OpenAI is rejecting ChatGPT sign-in translation sessions right now. Restart Orvanelle and "
                          "try again."),
                true);
        }
        return RealtimeTranslationClientError::openFailed(
            text.text("error.realtimeSocketUnavailable", "OpenAI Realtime is unavailable right now. Try again in a moment."),
            true);
    }
    // Any other status is reported by number and not retried: 404 gives "(HTTP 404)" in the
    // default text.
    return RealtimeTranslationClientError::openFailed(
        text.format({"error.realtimeSocketHTTP", "Could not connect to OpenAI Realtime (HTTP %d).",
                     {static_cast<std::int64_t>(status)}}),
        false);
}

// Accepts both finished client errors and raw transport errors, and needs a non-null `error`. For
// client errors the case decides, and the stored flag counts only for `openFailed`.
bool RealtimeWebSocketOpenObserver::isRetryableOpenFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RealtimeTranslationClientError& clientError) {
        switch (clientError.kind()) {
            case RealtimeTranslationClientError::Case::closedBeforeOpen: return false;
            case RealtimeTranslationClientError::Case::openFailed: return clientError.retryable();
            case RealtimeTranslationClientError::Case::openTimedOut: return true;
            case RealtimeTranslationClientError::Case::closeTimedOut:
            case RealtimeTranslationClientError::Case::closedByService: return false;
        }
    } catch (const TransportError& transport) {
        switch (transport.code()) {
            case TransportError::Code::timedOut:
            case TransportError::Code::cannotConnectToHost:
            case TransportError::Code::networkConnectionLost:
            case TransportError::Code::notConnectedToInternet: return true;
            // Codes not listed, host lookup failures among them, count as permanent.
            default: return false;
        }
    } catch (...) {
    }
    // Errors of other types end here, after the empty handler, and are not retryable.
    return false;
}

}  // namespace orvanelle
