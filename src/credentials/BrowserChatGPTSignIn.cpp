/*
 * Runs one browser sign-in from start to finish. signIn checks the settings, draws the state token
 * and opens the loopback listener. It then hands over to attempt, which opens the authorization
 * page, waits for the redirect, exchanges the code and saves the credential. The state ties the
 * redirect to this attempt, and the PKCE verifier ties the code exchange to the address that was
 * opened. Failures are held back twice: until the browser has its final page, and until the
 * listener has shut down.
 */
#include "credentials/BrowserChatGPTSignIn.h"

#include "platform/Base64.h"
#include "platform/PresentableText.h"
#include "platform/network/FormEncoding.h"
#include "platform/network/LoopbackRedirectListener.h"
#include "platform/network/ProviderRequests.h"

#include <boost/system/system_error.hpp>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <stdexcept>

namespace orvanelle {

namespace asio = boost::asio;
using network::LoopbackRedirectListener;
using platform::LocalizedText;
using Case = ChatGPTSignInError::Case;

namespace {

// Encodes as ordinary base64 first and then swaps the two characters that have a meaning in
// addresses and drops the padding. The bytes FB FF give "+/8=" and leave here as "-_8".
std::string base64URL(std::span<const std::uint8_t> bytes) {
    std::string text = platform::base64Encode(bytes);
    for (char& character : text) {
        if (character == '+') character = '-';
        if (character == '/') character = '_';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// Serves both as the state and as the PKCE verifier, so each must be drawn by its own call. Its
// characters need no escaping in an address.
std::string randomToken() {
    std::array<std::uint8_t, 32> bytes{};
    // RAND_bytes reports success with 1 alone. Going on after a failure could encode the zeroes
    // the array starts with, a token that anybody can predict.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("The system's random number generator failed.");
    }
    return base64URL(bytes);
}

// Compares without stopping at the first difference, so timing tells nothing about the state.
bool sameSecret(const std::string& a, const std::string& b) {
    // The length may be compared openly, because a state made by randomToken has a known, fixed
    // length.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t index = 0; index < a.size(); ++index) {
        // Each differing pair of characters leaves at least one bit set, and OR never clears it
        // again: 'a' (0x61) against 'c' (0x63) adds 0x02. The casts keep signed characters from
        // being widened with their sign.
        difference = static_cast<unsigned char>(difference | (static_cast<unsigned char>(a[index]) ^ static_cast<unsigned char>(b[index])));
    }
    return difference == 0;
}

// The provider's error text fit to show, or nothing when none of it is.
std::optional<std::string> shownErrorText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string shown = platform::presentableText(*text);
    // An empty result becomes no result, so that the value_or chains in attempt move on to their
    // next choice instead of showing a blank.
    if (shown.empty()) return std::nullopt;
    return shown;
}

// Goes through the input once and writes to a second string, so the ampersands it inserts are not
// escaped again. Quotes are covered too, which makes the result usable inside attributes.
std::string htmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char character : text) {
        switch (character) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped.push_back(character);
        }
    }
    return escaped;
}

// One source for the error wherever a cancel is noticed: before listening, while waiting for the
// redirect, and after the code exchange.
ChatGPTSignInError cancelledError() {
    return {Case::cancelled, {"error.chatGPTSignInCancelled", "ChatGPT sign-in was cancelled."}};
}

// Closes the listener however the attempt ends.
class ListenerClosing {
public:
    // Shares ownership, so the listener still exists when the destructor closes it.
    explicit ListenerClosing(std::shared_ptr<LoopbackRedirectListener> listener) : listener_(std::move(listener)) {}
    ~ListenerClosing() { listener_->close(); }
    // A copy would close the listener at the end of its own life, possibly while the attempt still
    // waits on it.
    ListenerClosing(const ListenerClosing&) = delete;
    ListenerClosing& operator=(const ListenerClosing&) = delete;

private:
    std::shared_ptr<LoopbackRedirectListener> listener_;
};

}  // namespace

// The verifier has to exist first, since the challenge is computed from it.
PkceCodes PkceCodes::generate() {
    PkceCodes codes;
    codes.verifier = randomToken();
    codes.challenge = challengeFor(codes.verifier);
    return codes;
}

// Hashes the characters of the verifier, not the 32 bytes behind it, because the token endpoint
// receives the verifier as text and repeats this calculation on that text.
std::string PkceCodes::challengeFor(const std::string& verifier) {
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64URL(digest);
}

// Takes the issuer from the OAuth client's own helper, so that the authorization page and the
// token endpoint are on the same host. A missing client identifier or port is passed on as it is
// and reported by unavailableReason.
BrowserChatGPTSignIn::Configuration BrowserChatGPTSignIn::Configuration::production(const platform::AppConfiguration& app) {
    return Configuration(ChatGPTOAuthClient::Configuration::issuer(app.authHost), app.oauthClientID, app.oauthRedirectPort,
                         std::chrono::minutes(5));
}

BrowserChatGPTSignIn::BrowserChatGPTSignIn(Collaborators collaborators, Configuration configuration, platform::Logger logger)
    : collaborators_(std::move(collaborators)), configuration_(std::move(configuration)), logger_(std::move(logger)) {}

// Reports one missing setting at a time, the client identifier first. An identifier of white space
// counts as missing, while port 0 counts as present. signIn relies on an empty answer here before
// it reads the port.
std::optional<LocalizedText> BrowserChatGPTSignIn::unavailableReason() const {
    if (!configuration_.oauthClientID || network::trimmed(*configuration_.oauthClientID).empty()) {
        return LocalizedText("credential.signIn.needsClientID",
                             "To turn on ChatGPT sign-in, run orvanelle settings --oauth-client-id ID (or set "
                             "ORVANELLE_OAUTH_CLIENT_ID) and start Orvanelle again.");
    }
    if (!configuration_.redirectPort) {
        return LocalizedText("credential.signIn.needsRedirectPort",
                             "ChatGPT sign-in needs a port number from 1 to 65535 in ORVANELLE_OAUTH_REDIRECT_PORT. "
                             "Correct it and start Orvanelle again.");
    }
    return std::nullopt;
}

std::string BrowserChatGPTSignIn::authorizationAddress(const PkceCodes& codes, const std::string& state,
                                                const std::string& redirectURI) const {
    std::string issuer = configuration_.authIssuer;
    while (!issuer.empty() && issuer.back() == '/') issuer.pop_back();
    // Only the challenge travels in the address; the verifier is sent later, in the code exchange.
    // The client identifier is trimmed here as it is for the exchange, so both steps name the same
    // client.
    const network::FormFields fields{{"response_type", "code"},
                                     {"client_id", network::trimmed(configuration_.oauthClientID.value_or(""))},
                                     {"redirect_uri", redirectURI},
                                     {"scope", std::string(Configuration::scope)},
                                     {"code_challenge", codes.challenge},
                                     {"code_challenge_method", "S256"},
                                     {"state", state}};
    return issuer + "/oauth/authorize?" + network::formEncoded(fields);
}

// Builds the whole page without outside resources, and says nothing about the reason of a failure:
// the application itself shows that. The localized texts are escaped before they enter the markup.
std::string BrowserChatGPTSignIn::page(bool succeeded) const {
    const auto& localization = *collaborators_.localization;
    const std::string title = succeeded ? localization.text("signInPage.signedIn", "Signed in to Orvanelle")
                                        : localization.text("signInPage.notSignedIn", "Sign-in did not finish");
    const std::string detail =
        succeeded ? localization.text("signInPage.signedIn.detail", "You can close this tab and return to Orvanelle.")
                  : localization.text("signInPage.notSignedIn.detail",
                                      "Return to Orvanelle to see what happened and try again.");
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + htmlEscaped(title) +
           "</title></head><body style=\"font-family:sans-serif;margin:3em\"><h1>" + htmlEscaped(title) + "</h1><p>" +
           htmlEscaped(detail) + "</p></body></html>";
}

asio::awaitable<OpenAICredential> BrowserChatGPTSignIn::signIn(ProgressHandler progress, platform::CancellationToken cancellation) {
    // Settings are checked before the cancel, so an attempt that could not have started reports
    // what is missing even when it was cancelled as well.
    if (auto reason = unavailableReason()) throw ChatGPTSignInError(Case::unavailable, *reason);
    if (cancellation.isCancelled()) throw cancelledError();

    // unavailableReason has just returned nothing, which means the port holds a value.
    const std::uint16_t port = *configuration_.redirectPort;
    // Made before listening: the listener lets only a redirect with this attempt's state through.
    std::string state = randomToken();
    std::shared_ptr<LoopbackRedirectListener> listener;
    try {
        listener =
            LoopbackRedirectListener::open(collaborators_.networkExecutor, port, Configuration::redirectPath, state);
    } catch (const boost::system::system_error& error) {
        // The log keeps the system's own reason, while the user gets the port number and advice.
        // Exceptions of other types pass through unchanged.
        logger_.error("Cannot listen for the sign-in redirect on port " + std::to_string(port) + ": " +
                      error.code().message());
        throw ChatGPTSignInError(Case::portUnavailable,
                                 {"error.chatGPTSignInPortUnavailable",
                                  "ChatGPT sign-in needs port %@ on this computer, but another program is using it. "
                                  "Close that program and try again.",
                                  {std::to_string(port)}});
    }
    // Declared before the cancel registration and therefore destroyed after it. It also covers an
    // exception thrown between here and the shutdown below.
    const ListenerClosing closing(listener);
    // Closing the listener ends the wait in attempt with the outcome closed, which becomes the
    // cancelled error. The callback holds its own shared pointer, so it does not depend on this
    // coroutine's local one.
    const auto registration = cancellation.onCancel([listener] { listener->close(); });
    std::exception_ptr failure;
    OpenAICredential credential;
    try {
        credential = co_await attempt(listener, state, progress, cancellation);
    } catch (...) {
        // C++ allows no co_await inside a catch handler, so the exception is kept until the
        // shutdown has been awaited.
        failure = std::current_exception();
    }
    // However it ended, the port is free again when this returns.
    co_await listener->shutdown();
    if (failure) std::rethrow_exception(failure);
    co_return credential;
}

// progress and cancellation are references into the frame of signIn, which stays alive because it
// awaits this coroutine. Called any other way, they could dangle across a suspension.
asio::awaitable<OpenAICredential> BrowserChatGPTSignIn::attempt(std::shared_ptr<LoopbackRedirectListener> listener,
                                                         std::string state, const ProgressHandler& progress,
                                                         const platform::CancellationToken& cancellation) {
    auto report = [&](Step step, const std::string& address) {
        // The handler is optional, and calling an empty std::function would throw.
        if (progress) progress(Progress{step, address});
    };
    const PkceCodes codes = PkceCodes::generate();
    const std::string redirectURI =
        "http://localhost:" + std::to_string(listener->port()) + std::string(Configuration::redirectPath);
    const std::string address = authorizationAddress(codes, state, redirectURI);

    // Neither the address (it holds the state) nor anything the redirect brings is logged.
    report(Step::openingBrowser, address);
    logger_.info("Opening the ChatGPT sign-in page; listening on loopback port " + std::to_string(listener->port()));
    auto browser = collaborators_.browser;
    // A browser that does not open is no failure: the address is reported again for opening by
    // hand, and the wait below is the same in both cases.
    const bool opened = co_await browser->open(address);
    if (!opened) logger_.info("The browser did not open; the sign-in address has to be opened by hand");
    report(opened ? Step::waitingForBrowser : Step::openAddressByHand, address);

    // The time limit starts here, after the attempt to open the browser, so a slow launch does not
    // shorten the user's time.
    const auto waited = co_await listener->waitForRedirect(configuration_.timeLimit);
    if (waited.outcome == LoopbackRedirectListener::Outcome::timedOut) {
        logger_.error("ChatGPT sign-in timed out waiting for the browser");
        throw ChatGPTSignInError(Case::timedOut, {"error.chatGPTSignInTimedOut",
                                                  "ChatGPT sign-in timed out before the browser came back. Try "
                                                  "signing in again."});
    }
    // While this wait runs, it is the cancel callback in signIn that closes the listener, so
    // closed is read as a cancel.
    if (waited.outcome == LoopbackRedirectListener::Outcome::closed) {
        logger_.info("ChatGPT sign-in cancelled");
        throw cancelledError();
    }

    // The state first: nothing else of a redirect that is not this attempt's is trusted.
    const auto returnedState = network::formField(waited.query, "state");
    const auto error = network::formField(waited.query, "error");
    const auto code = network::formField(waited.query, "code");
    // The refusal is collected instead of thrown at once, so that the browser gets an answer
    // before the exception leaves.
    std::optional<ChatGPTSignInError> refusal;
    if (!returnedState || !sameSecret(*returnedState, state)) {
        logger_.error("ChatGPT sign-in redirect with a state of another attempt");
        refusal.emplace(Case::stateMismatch, LocalizedText("error.chatGPTSignInStateMismatch",
                                                           "The browser came back from a different sign-in attempt. "
                                                           "Nothing was saved. Try signing in again."));
    } else if (error) {
        // Prefers the description, then the short error code, then a fixed text. A redirect with
        // error=access_denied and no description therefore shows "access_denied".
        const auto shown = shownErrorText(network::formField(waited.query, "error_description"))
                               .value_or(shownErrorText(error).value_or("unknown error"));
        logger_.error("ChatGPT sign-in refused by the authorization page: " + shownErrorText(error).value_or("?"));
        refusal.emplace(Case::refused, LocalizedText("error.chatGPTSignInRefused",
                                                     "ChatGPT sign-in did not finish: %@. Try signing in again.",
                                                     {shown}));
    } else if (!code || code->empty()) {
        logger_.error("ChatGPT sign-in redirect without a code");
        refusal.emplace(Case::missingCode,
                        LocalizedText("error.chatGPTSignInMissingCode",
                                      "The browser came back without a sign-in code. Try signing in again."));
    }
    if (refusal) {
        // Named: g++ 12 destroys twice a temporary passed into a coroutine inside co_await.
        std::string failurePage = page(false);
        co_await listener->answerRedirect(400, std::move(failurePage));
        throw *refusal;
    }

    report(Step::finishing, address);
    // Kept for later for the same reason as in signIn: the browser still has to be answered, and
    // that needs a co_await.
    std::exception_ptr failure;
    OpenAICredential credential;
    try {
        auto oauthClient = collaborators_.oauthClient;
        // The checks above have ruled out a missing or empty code, so it can be dereferenced.
        std::string exchangedCode = *code;
        std::string verifier = codes.verifier;
        credential = co_await oauthClient->exchangeAuthorizationCode(exchangedCode, redirectURI, verifier);
        // A cancel that came during the exchange still wins: nothing is saved.
        if (cancellation.isCancelled()) throw cancelledError();
        auto store = collaborators_.credentialStore;
        // Saved before the browser is answered, so the page announces success only once the
        // credential is stored. A failing store leads to the failure page and to its own
        // exception.
        co_await store->saveCredential(credential);
    } catch (...) {
        failure = std::current_exception();
    }
    std::string outcomePage = page(!failure);
    co_await listener->answerRedirect(failure ? 400 : 200, std::move(outcomePage));
    if (failure) std::rethrow_exception(failure);
    logger_.info("Signed in with ChatGPT");
    co_return credential;
}

}  // namespace orvanelle
