#pragma once

#include "model/OpenAICredential.h"
#include "model/RealtimeTranslationSessionToken.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>

namespace orvanelle {

// Re-reads the stored credential, forces a refresh of a ChatGPT token, stores and returns it
// (nothing when none is stored).
using CredentialRefresh = std::function<boost::asio::awaitable<std::optional<OpenAICredential>>()>;

// Turns the stored credential into the bearer token of one socket session.
class ClientSecretProvider {
public:
    virtual ~ClientSecretProvider() = default;

    // An API key becomes the token itself (with a session update); a ChatGPT access token is
    // exchanged for a short-lived client secret. Calls `refreshCredentialAfterUnauthorized` at
    // most once, after the service rejected a ChatGPT token.
    virtual boost::asio::awaitable<RealtimeTranslationSessionToken> sessionBearerToken(
        OpenAICredential credential, std::string targetLanguageCode, CredentialRefresh refreshCredentialAfterUnauthorized) = 0;
};

}  // namespace orvanelle
