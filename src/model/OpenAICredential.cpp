/*
 * Maps credential kinds to their text names and back; the reverse lookup searches the forward
 * mapping, so each string is written once.
 */
#include "model/OpenAICredential.h"

namespace orvanelle {

std::string_view rawValue(OpenAICredentialKind kind) {
    switch (kind) {
        case OpenAICredentialKind::apiKey: return "api_key";
        case OpenAICredentialKind::chatGPTAccessToken: return "chatgpt_access_token";
    }
    return {};
}

std::optional<OpenAICredentialKind> openAICredentialKind(std::string_view raw) {
    // A new kind must join this list too, or its raw value will not be recognised.
    for (auto kind : {OpenAICredentialKind::apiKey, OpenAICredentialKind::chatGPTAccessToken}) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

}  // namespace orvanelle
