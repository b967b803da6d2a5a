#pragma once

#include "platform/LocalizedError.h"

#include <string>

namespace orvanelle {

// Why the realtime socket could not be opened or closed; equal by case and payload.
class RealtimeTranslationClientError : public platform::LocalizedError {
public:
    enum class Case { closedBeforeOpen, openFailed, openTimedOut, closeTimedOut, closedByService };

    // The service closed the socket before the open was confirmed; `message` is the close reason
    // or a text naming the close code.
    static RealtimeTranslationClientError closedBeforeOpen(std::string message);
    // An open failed with a message already fit for the user.
    static RealtimeTranslationClientError openFailed(std::string message, bool retryable);
    static RealtimeTranslationClientError openTimedOut();
    static RealtimeTranslationClientError closeTimedOut();
    // The service closed an open session and said why; `message` is its reason, made presentable.
    static RealtimeTranslationClientError closedByService(std::string message);

    [[nodiscard]] Case kind() const { return case_; }
    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] bool retryable() const { return retryable_; }

    friend bool operator==(const RealtimeTranslationClientError& a, const RealtimeTranslationClientError& b) {
        return a.case_ == b.case_ && a.message_ == b.message_ && a.retryable_ == b.retryable_;
    }

private:
    RealtimeTranslationClientError(Case kind, std::string message, bool retryable);
    Case case_;
    std::string message_;
    bool retryable_;
};

}  // namespace orvanelle
