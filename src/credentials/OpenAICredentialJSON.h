#pragma once

#include "model/OpenAICredential.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvanelle {

// Why bytes are not a stored credential. The description names the member and the problem, never
// a value: the values are secrets.
class OpenAICredentialDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stored form: a compact JSON object with the members "kind" (the raw value), "value",
// "idToken", "refreshToken" and "lastRefreshEpochSeconds" (an integer); the three optional
// members only when present.
[[nodiscard]] std::string encodeOpenAICredential(const OpenAICredential& credential);

// Reads the stored form. "kind" and "value" are required; an optional member that is missing or
// null is absent; other members are ignored. Throws `OpenAICredentialDecodingError` for anything
// else: malformed JSON or UTF-8, a missing required member, an unknown kind, a wrong type.
[[nodiscard]] OpenAICredential decodeOpenAICredential(std::string_view json);

}  // namespace orvanelle
