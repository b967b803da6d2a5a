#pragma once

#include "model/OpenAICredential.h"

#include <string>

namespace orvanelle {

// The bearer token of one socket session.
struct RealtimeTranslationSessionToken {
    RealtimeTranslationSessionToken(std::string value, bool requiresSessionUpdate, OpenAICredentialKind credentialKind)
        : value(std::move(value)), requiresSessionUpdate(requiresSessionUpdate), credentialKind(credentialKind) {}

    std::string value;               // the API key itself, or a short-lived client secret
    bool requiresSessionUpdate;      // configure the session with "session.update" right after the open
    OpenAICredentialKind credentialKind;

    friend bool operator==(const RealtimeTranslationSessionToken&, const RealtimeTranslationSessionToken&) = default;
};

}  // namespace orvanelle
