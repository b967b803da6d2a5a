/*
 * Plays the authorization server of an OAuth code sign-in with PKCE on a FakeService. authorize()
 * checks the browser's request, stores a code with its challenge and redirect address, and sends
 * the browser back to the client; exchange() later looks that code up, checks the client's proof
 * against it and answers with tokens. Both work on one State, shared with the service's handlers
 * and guarded by its mutex, through which the setters change later answers and tests read counts
 * and refusals.
 */
#include "support/fake_auth/FakeAuthorizationServer.h"

#include "platform/Base64.h"
#include "platform/network/FormEncoding.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <openssl/sha.h>

#include <array>
#include <map>

namespace orvanelle::test {

namespace {

using network::formField;

// Turns ordinary Base64 into the URL-safe form without padding that PKCE and JWTs use. A 32-byte
// digest encodes to 44 characters, of which the last is '=', leaving 43.
std::string base64URL(std::string_view bytes) {
    std::string text = platform::base64Encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    for (char& character : text) {
        if (character == '+') character = '-';
        if (character == '/') character = '_';
    }
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

std::string s256(const std::string& verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64URL(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The expiry uses the system clock because `exp` counts seconds since the Unix epoch. A negative
// lifetime makes a token that has already expired. The third part is fixed text and no real
// signature, so the token suits code that reads claims without verifying them.
std::string jwtExpiringIn(std::chrono::seconds lifetime, const std::string& subject) {
    const auto expiry = std::chrono::duration_cast<std::chrono::seconds>(
                            (std::chrono::system_clock::now() + lifetime).time_since_epoch())
                            .count();
    boost::json::object claims{{"exp", expiry}, {"sub", subject}};
    return base64URL(R"({"alg":"none","typ":"JWT"})") + "." + base64URL(boost::json::serialize(claims)) + ".fake-signature";
}

FakeHttpRoute oauthError(int status, const std::string& code, const std::string& description) {
    boost::json::object body{{"error", code}, {"error_description", description}};
    return FakeHttpRoute{status, boost::json::serialize(body)};
}

FakeHttpRoute page(int status, const std::string& text) {
    return FakeHttpRoute{status, "<html><body>" + text + "</body></html>", "text/html"};
}

bool isLoopbackRedirect(const std::string& uri) {
    return uri.rfind("http://localhost:", 0) == 0 || uri.rfind("http://127.0.0.1:", 0) == 0 ||
           uri.rfind("http://[::1]:", 0) == 0;
}

}  // namespace

// Everything both endpoints and the test's own calls share. It is held by shared_ptr, and the
// handlers run its methods.
struct FakeAuthorizationServer::State {
    struct IssuedCode {
        std::string challenge;
        std::string redirectURI;
        // Measured on the steady clock, so setting the system time neither expires a code nor
        // extends it.
        std::chrono::steady_clock::time_point expiry;
        bool used = false;
    };

    std::string clientID;
    Tokens tokens;
    mutable std::mutex mutex;
    Consent consent = Consent::approve;
    std::chrono::milliseconds codeLifetime{60'000};
    // Used codes stay in the map, which lets exchange() tell a repeated code from an unknown one
    // and keeps the numbers in new codes rising.
    std::map<std::string, IssuedCode> codes;
    std::size_t authorizationRequests = 0;
    std::size_t codeExchanges = 0;
    std::size_t successfulExchanges = 0;
    std::vector<std::string> refusals;

    // Records the reason for the test and passes the answer through. Callers already hold the
    // mutex, which is not recursive, so it must not be locked here.
    FakeHttpRoute refuse(FakeHttpRoute route, std::string why) {
        refusals.push_back(std::move(why));
        return route;
    }

    // Every request counts, refused ones included. Faults in the request are answered with an
    // error page rather than a redirect, so the client's callback hears nothing of them.
    FakeHttpRoute authorize(const FakeRequest& request) {
        std::lock_guard lock(mutex);
        ++authorizationRequests;
        const auto questionMark = request.target.find('?');
        const auto query = network::formDecoded(questionMark == std::string::npos ? "" : request.target.substr(questionMark + 1));
        if (!query) return refuse(page(400, "Malformed query"), "malformed authorization query");
        const auto redirectURI = formField(*query, "redirect_uri").value_or("");
        const auto state = formField(*query, "state").value_or("");
        const auto challenge = formField(*query, "code_challenge").value_or("");
        if (request.method != "GET") return refuse(page(405, "GET only"), "authorization request not a GET");
        if (formField(*query, "response_type") != "code") return refuse(page(400, "response_type"), "response_type is not code");
        if (formField(*query, "client_id") != clientID) return refuse(page(400, "client_id"), "unknown client_id");
        if (!isLoopbackRedirect(redirectURI)) return refuse(page(400, "redirect_uri"), "redirect_uri not on loopback");
        // 43 characters is the length of an unpadded Base64 SHA-256 digest, as s256() makes it.
        if (formField(*query, "code_challenge_method") != "S256" || challenge.size() != 43) {
            return refuse(page(400, "code_challenge"), "no S256 code challenge");
        }
        if (state.size() < 16) return refuse(page(400, "state"), "state missing or too short");
        if (formField(*query, "scope").value_or("").find("offline_access") == std::string::npos) {
            return refuse(page(400, "scope"), "scope without offline_access");
        }

        // The number is one more than the codes stored so far, so the first is "code-1-" and 12
        // characters of the hashed state. Two sign-ins with the same state still get different
        // codes.
        const std::string code = "code-" + std::to_string(codes.size() + 1) + "-" + s256(state).substr(0, 12);
        network::FormFields back;
        switch (consent) {
            // Leaves the browser on a page: no redirect, no stored code and no refusal, so the
            // client goes on waiting.
            case Consent::stay: return page(200, "Sign in to continue");
            case Consent::approve: back = {{"code", code}, {"state", state}}; break;
            case Consent::wrongState: back = {{"code", code}, {"state", "state-of-another-attempt-0123456789"}}; break;
            case Consent::withoutCode: back = {{"state", state}}; break;
            case Consent::deny:
                back = {{"error", "access_denied"}, {"error_description", "The user declined <b>access</b>"}, {"state", state}};
                break;
        }
        // With wrongState the code is stored and could be exchanged, so only the client's own
        // check of the state stops that sign-in. The other choices hand out no code.
        if (consent == Consent::approve || consent == Consent::wrongState) {
            // The expiry is fixed here, so setCodeLifetime() affects only codes issued after it.
            codes[code] = IssuedCode{challenge, redirectURI, std::chrono::steady_clock::now() + codeLifetime};
        }
        FakeHttpRoute redirect{302, {}, "text/html"};
        redirect.headers.emplace_back("Location", redirectURI + "?" + network::formEncoded(back));
        return redirect;
    }

    std::optional<FakeHttpRoute> exchange(const FakeRequest& request) {
        const auto form = network::formDecoded(request.body);
        // Other grants, such as a refresh, get no answer from this method and are not counted as
        // code exchanges. This is decided before the lock, since it needs only the request.
        if (!form || formField(*form, "grant_type") != "authorization_code") return std::nullopt;
        std::lock_guard lock(mutex);
        ++codeExchanges;
        if (request.header("Content-Type") != "application/x-www-form-urlencoded") {
            return refuse(oauthError(400, "invalid_request", "Send a form"), "exchange not form-encoded");
        }
        // A missing code becomes an empty string, which is never a key here because each key
        // begins with "code-".
        const auto found = codes.find(formField(*form, "code").value_or(""));
        if (found == codes.end()) return refuse(oauthError(400, "invalid_grant", "Unknown code"), "unknown code");
        auto& issued = found->second;
        // Tested before the expiry, so a used code that has also run out is reported as used.
        if (issued.used) return refuse(oauthError(400, "invalid_grant", "Code already used"), "code used twice");
        if (std::chrono::steady_clock::now() >= issued.expiry) {
            return refuse(oauthError(400, "invalid_grant", "The authorization code has expired"), "code expired");
        }
        if (formField(*form, "client_id") != clientID) {
            return refuse(oauthError(401, "invalid_client", "Unknown client"), "exchange with another client_id");
        }
        if (formField(*form, "redirect_uri") != issued.redirectURI) {
            return refuse(oauthError(400, "invalid_grant", "redirect_uri differs"), "exchange with another redirect_uri");
        }
        // Hashing the verifier must give the challenge stored by authorize(), which ties the
        // exchange to the client that began the sign-in.
        if (s256(formField(*form, "code_verifier").value_or("")) != issued.challenge) {
            return refuse(oauthError(400, "invalid_grant", "PKCE verification failed"), "verifier does not match");
        }
        // Set only after all checks have passed: a refused exchange does not use up the code, and
        // a corrected one can still succeed before it expires.
        issued.used = true;
        ++successfulExchanges;
        boost::json::object body{{"id_token", tokens.idToken},
                                 {"access_token", tokens.accessToken},
                                 {"refresh_token", tokens.refreshToken},
                                 {"token_type", "Bearer"},
                                 {"expires_in", 3600}};
        return FakeHttpRoute{200, boost::json::serialize(body)};
    }
};

FakeAuthorizationServer::FakeAuthorizationServer(FakeService& service, std::string clientID)
    : state_(std::make_shared<State>()) {
    state_->clientID = std::move(clientID);
    state_->tokens = Tokens{jwtExpiringIn(std::chrono::hours(1), "signed-in-user"), "fake-refresh-token-from-sign-in",
                            jwtExpiringIn(std::chrono::hours(1), "signed-in-user-id")};
    // The handlers share the state, so they stay valid should the service outlive this object.
    auto state = state_;
    // authorize() has an answer for every request, while exchange() may return nothing, so only
    // the first needs wrapping in an optional.
    service.setHandler(authorizePath, [state](const FakeRequest& request) { return std::optional(state->authorize(request)); });
    service.setHandler(tokenPath, [state](const FakeRequest& request) { return state->exchange(request); });
}

// Read when an authorization request arrives, so it must be set before the browser gets there;
// codes already issued are not affected.
void FakeAuthorizationServer::setConsent(Consent consent) {
    std::lock_guard lock(state_->mutex);
    state_->consent = consent;
}

// Replaces the access token for later exchanges; the identity and refresh tokens stay the same.
void FakeAuthorizationServer::setAccessTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(state_->mutex);
    state_->tokens.accessToken = jwtExpiringIn(lifetime, "signed-in-user");
}

std::string fakeJwtExpiringIn(std::chrono::seconds lifetime, const std::string& subject) {
    return jwtExpiringIn(lifetime, subject);
}

void FakeAuthorizationServer::setCodeLifetime(std::chrono::milliseconds lifetime) {
    std::lock_guard lock(state_->mutex);
    state_->codeLifetime = lifetime;
}

FakeAuthorizationServer::Tokens FakeAuthorizationServer::tokens() const { return state_->tokens; }

std::size_t FakeAuthorizationServer::authorizationRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->authorizationRequests;
}

std::size_t FakeAuthorizationServer::codeExchanges() const {
    std::lock_guard lock(state_->mutex);
    return state_->codeExchanges;
}

std::size_t FakeAuthorizationServer::successfulExchanges() const {
    std::lock_guard lock(state_->mutex);
    return state_->successfulExchanges;
}

// Returns a copy made under the lock, so the test can look through it while requests still arrive.
std::vector<std::string> FakeAuthorizationServer::refusals() const {
    std::lock_guard lock(state_->mutex);
    return state_->refusals;
}

}  // namespace orvanelle::test
