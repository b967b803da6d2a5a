/*
 * Builds the realtime socket's errors through factories that fix the case and the payload it may
 * carry. The constructor derives the user's text from case and message, then keeps both, with the
 * retry flag, for later inspection.
 */
#include "realtime/RealtimeTranslationClientError.h"

namespace orvanelle {

namespace {

platform::LocalizedText description(RealtimeTranslationClientError::Case kind, const std::string& message) {
    using Case = RealtimeTranslationClientError::Case;
    switch (kind) {
        case Case::closedBeforeOpen:
            if (message.empty()) {
                return {"error.realtimeSocketClosedBeforeOpening", "Realtime translation socket closed before opening."};
            }
            return {"", message};  // already the user's text
        // These messages arrive ready to show, so they are passed on with an empty key.
        case Case::openFailed:
        case Case::closedByService: return {"", message};
        case Case::openTimedOut:
            return {"error.realtimeSocketTimedOut", "Could not connect to OpenAI Realtime. Check the network and try again."};
        case Case::closeTimedOut:
            return {"error.realtimeSocketCloseTimedOut",
                    "Realtime translation session did not close before the socket timeout."};
    }
    // Reached only by a value outside the enum, since each case above returns.
    return {};
}

}  // namespace

// The base is initialised before the members, so `description` reads `message` before it is moved
// into `message_`.
RealtimeTranslationClientError::RealtimeTranslationClientError(Case kind, std::string message, bool retryable)
    : LocalizedError(description(kind, message)), case_(kind), message_(std::move(message)), retryable_(retryable) {}

RealtimeTranslationClientError RealtimeTranslationClientError::closedBeforeOpen(std::string message) {
    return {Case::closedBeforeOpen, std::move(message), false};
}

RealtimeTranslationClientError RealtimeTranslationClientError::openFailed(std::string message, bool retryable) {
    return {Case::openFailed, std::move(message), retryable};
}

// The flag stays false here; `RealtimeWebSocketOpenObserver::isRetryableOpenFailure` decides by
// the case and still reports a timed-out open as retryable.
RealtimeTranslationClientError RealtimeTranslationClientError::openTimedOut() { return {Case::openTimedOut, {}, false}; }

RealtimeTranslationClientError RealtimeTranslationClientError::closeTimedOut() { return {Case::closeTimedOut, {}, false}; }

RealtimeTranslationClientError RealtimeTranslationClientError::closedByService(std::string message) {
    return {Case::closedByService, std::move(message), false};
}

}  // namespace orvanelle
