#pragma once

#include "model/OpenAICredential.h"
#include "platform/Cancellation.h"
#include "platform/LocalizedText.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

namespace orvanelle {

// Gets a ChatGPT credential into the store by a sign-in in the user's browser.
class ChatGPTSignIn {
public:
    enum class Step {
        openingBrowser,     // the sign-in address is known; the browser is being asked to open it
        waitingForBrowser,  // the browser has it; waiting for the user to finish there
        openAddressByHand,  // the browser could not be opened: the user has to open the address
        finishing,          // the browser came back; exchanging the code and saving
    };
    struct Progress {
        Step step = Step::openingBrowser;
        std::string authorizationAddress;
    };
    // Called on the caller's executor, between the awaits of `signIn`.
    using ProgressHandler = std::function<void(const Progress&)>;

    virtual ~ChatGPTSignIn() = default;

    // What has to be configured before a sign-in can work; nothing when it can.
    [[nodiscard]] virtual std::optional<platform::LocalizedText> unavailableReason() const = 0;

    // One attempt, up to the saved credential, which it returns. Cancelling ends a wait for the
    // browser at once, and any later step before the save. Throws an error fit to show; nothing
    // is saved then.
    virtual boost::asio::awaitable<OpenAICredential> signIn(ProgressHandler progress,
                                                            platform::CancellationToken cancellation) = 0;
};

}  // namespace orvanelle
