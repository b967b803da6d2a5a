#pragma once

#include "support/fake_service/FakeService.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvanelle::test {

// The provider's authorization page and the authorization-code grant of its token endpoint, on a
// `FakeService`. The page checks the request (client, S256 challenge, state, loopback redirect)
// and answers as scripted, normally with a redirect that carries a fresh code; the token endpoint
// takes a code once, before it expires, with the verifier that matches its challenge, and
// answers "invalid_grant" otherwise. Other grants fall through to the endpoint's queued answers.
// An unsigned JWT whose "exp" claim lies `lifetime` from now.
std::string fakeJwtExpiringIn(std::chrono::seconds lifetime, const std::string& subject);

class FakeAuthorizationServer {
public:
    static constexpr const char* authorizePath = "/oauth/authorize";
    static constexpr const char* tokenPath = "/oauth/token";

    // How the page answers a valid request.
    enum class Consent {
        approve,      // redirect with a code and the state
        deny,         // redirect with error=access_denied and a description
        wrongState,   // redirect with a code and a state of another attempt
        withoutCode,  // redirect with the state only
        stay,         // a page and no redirect: the user never finishes
    };

    struct Tokens {
        std::string accessToken;  // a JWT that expires in an hour
        std::string refreshToken;
        std::string idToken;
    };

    FakeAuthorizationServer(FakeService& service, std::string clientID);
    FakeAuthorizationServer(const FakeAuthorizationServer&) = delete;
    FakeAuthorizationServer& operator=(const FakeAuthorizationServer&) = delete;

    void setConsent(Consent consent);
    // Codes issued from now on are refused once this long has passed (zero: at once).
    void setCodeLifetime(std::chrono::milliseconds lifetime);
    // Sign-ins from now on get an access token that expires this long after issue (an hour by
    // default); under a minute, the application refreshes it before its next use.
    void setAccessTokenLifetime(std::chrono::seconds lifetime);

    // What a successful exchange returns.
    [[nodiscard]] Tokens tokens() const;
    [[nodiscard]] std::size_t authorizationRequests() const;
    [[nodiscard]] std::size_t codeExchanges() const;
    [[nodiscard]] std::size_t successfulExchanges() const;
    // Why requests were refused, in order, for failure messages of tests.
    [[nodiscard]] std::vector<std::string> refusals() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orvanelle::test
