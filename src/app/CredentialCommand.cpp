/*
 * Carries out the `credential` commands and turns their outcome into an exit status: 0 when done,
 * 1 for a failure, 2 for wrong usage. Saving, showing and clearing need just the secret store, so
 * they start one coroutine on the main context and pump it until it ends. Signing in needs the
 * whole graph: the view model does the work while an observer prints its progress. In both paths
 * the coroutines and callbacks refer to local variables, so the method must not return before the
 * pumping is over.
 */
#include "app/CredentialCommand.h"

#include "app/CompositionRoot.h"
#include "app/TerminalEchoOff.h"
#include "app/ViewModelObservation.h"
#include "platform/LocalizedError.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <exception>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace orvanelle {

namespace asio = boost::asio;
using Property = TranslationViewModel::Property;

namespace {

// Opens nothing: the address is printed for the user instead.
class NoBrowser final : public platform::BrowserOpener {
public:
    // Returns false to tell the caller that no browser was opened.
    asio::awaitable<bool> open(std::string) override { co_return false; }
};

}  // namespace

// Takes exactly one word: {"status"} is accepted, while {} and {"status", "now"} both print the
// usage and return 2.
int CredentialCommand::run(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return context_.refuseWithUsage();
    const std::string& action = arguments.front();
    if (action == "sign-in") return signInWithChatGPT();
    if (action == "set-api-key" || action == "status" || action == "clear") return changeStoredCredential(action);
    return context_.refuseWithUsage();
}

int CredentialCommand::changeStoredCredential(const std::string& action) {
    const auto store = CompositionRoot::makeSecretStore(context_.platform());
    const auto& localization = context_.localization();
    bool done = false;
    std::exception_ptr failure;
    std::string result;
    // Completion handler for all three actions. It keeps the exception instead of throwing it
    // through the context, and `done` is what ends runUntil below.
    auto finish = [&](std::exception_ptr error) {
        failure = error;
        done = true;
    };
    if (action == "set-api-key") {
        // Read from standard input: a key on the command line would be visible to other users.
        std::string key;
        {
            // The inner block ends this object's life as soon as the line has been read, before
            // anything is saved or reported.
            const TerminalEchoOff hidden(STDIN_FILENO);
            std::getline(std::cin, key);
            // The Enter that ended the key was not shown either.
            if (hidden.isActive()) context_.output() << "\n";
        }
        OpenAICredential credential(OpenAICredentialKind::apiKey, key);
        asio::co_spawn(context_.mainContext(), store->saveCredential(credential), finish);
        // Set before the save has run, which is harmless: the text is printed only if `failure` is
        // still empty after the pumping.
        result = context_.say("headless.credential.saved", "Saved the OpenAI API key.");
    } else if (action == "status") {
        // The lambda itself is passed, not the result of calling it, so that co_spawn keeps its
        // captures alive while the coroutine is suspended.
        asio::co_spawn(
            context_.mainContext(),
            [&, store]() -> asio::awaitable<void> {
                const auto status = co_await store->loadCredentialStatus();
                if (status.kind == OpenAICredentialKind::apiKey) {
                    result = localization.text("credential.mode.apiKey", "OpenAI API key");
                } else if (status.kind == OpenAICredentialKind::chatGPTAccessToken) {
                    result = localization.text("credential.mode.chatGPT", "ChatGPT sign-in");
                } else {
                    result = localization.text("credential.mode.none", "No credential");
                }
            },
            finish);
    } else {
        asio::co_spawn(context_.mainContext(), store->clearCredential(), finish);
        result = context_.say("headless.credential.cleared", "Removed the saved credential.");
    }
    // The coroutine advances only while the main context is pumped here. Its handler writes to
    // locals of this method, so leaving earlier would let it write to a dead frame.
    context_.runUntil([&] { return done; });
    if (failure) {
        context_.complain(platform::localizedDescription(failure, localization));
        return 1;
    }
    context_.output() << result << "\n";
    return 0;
}

int CredentialCommand::signInWithChatGPT() {
    auto& appPlatform = context_.platform();
    auto& output = context_.output();
    // Without a desktop, xdg-open would start a text browser in this very terminal: print the
    // address instead and let the user open it wherever they like.
    std::shared_ptr<platform::BrowserOpener> browser;
    if (!appPlatform.hasDesktop()) browser = std::make_shared<NoBrowser>();
    // A null `browser` makes the graph use the desktop's opener. The settings decorator and the
    // audio service are left at their defaults.
    auto graph = CompositionRoot::makeTranslationViewModel(appPlatform, {}, nullptr, browser);
    auto& model = *graph.viewModel;
    if (auto unavailable = model.chatGPTSignInUnavailableMessage()) {
        context_.complain(*unavailable);
        return 1;
    }

    std::optional<std::string> printedAddress;
    std::optional<std::string> printedStatus;
    // Registered before the sign-in starts so that the first message is not missed, and declared
    // after the graph so that it is destroyed before the model. The address is looked at only when
    // the status changes. Statuses A, A, none, A print A twice, since none resets printedStatus;
    // an address X that disappears and returns is printed once.
    const ViewModelObservation observation(model, [&](Property property) {
        if (property != Property::chatGPTSignInStatusMessage) return;
        const auto& status = model.chatGPTSignInStatusMessage();
        if (status && status != printedStatus) output << *status << "\n";
        printedStatus = status;
        const auto& address = model.chatGPTSignInAddress();
        if (address && address != printedAddress) {
            output << context_.say("headless.signIn.addressPrompt", "Open this address in your browser to sign in with ChatGPT:")
                   << "\n" << *address << "\n";
            printedAddress = address;
        }
        // Without the flush a redirected or piped output could hold back the address while the
        // program waits for the user to open it.
        output.flush();
    });
    auto& mainContext = context_.mainContext();
    // While this set exists, Ctrl-C and a termination request no longer end the process by
    // default; the first one cancels the sign-in and the loop below then ends normally.
    asio::signal_set signals(mainContext, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code& error, int) {
        // signals.cancel() below also completes this wait, with an error, and that must not count
        // as a request to cancel.
        if (!error) model.cancelChatGPTSignIn();
    });
    model.signInWithChatGPT();
    // Both conditions are needed: the sign-in may be over while tasks of the model are still
    // pending, and they need the context pumped to finish.
    context_.runUntil([&] { return !model.isSigningInWithChatGPT() && model.pendingTaskCount() == 0; });
    signals.cancel();
    // Runs the signal handler that is now ready while `model` still exists, instead of leaving it
    // queued in a context that outlives this method. The restart is needed because poll() does
    // nothing on a stopped context.
    mainContext.restart();
    mainContext.poll();
    if (model.credentialErrorMessage()) {
        context_.complain(*model.credentialErrorMessage());
        return 1;
    }
    output << context_.say("headless.signIn.done", "Signed in with ChatGPT.") << "\n";
    return 0;
}

}  // namespace orvanelle
