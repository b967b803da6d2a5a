/*
 * Turns a credential into its stored JSON text and back. Encoding fills an object member by member
 * and leaves out the optional members that are unset. Decoding parses the text, insists on an
 * object at the root, and then pulls each member through a helper that checks its type. The
 * helpers report a bad member through one throwing function, so decoding yields either a complete
 * credential or an exception, never a half-filled one.
 */
#include "credentials/OpenAICredentialJSON.h"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <limits>
#include <optional>
#include <system_error>

namespace orvanelle {

namespace json = boost::json;

namespace {

// Because this never returns, callers may use the pointer right after their check, and
// `optionalInteger` may end on a call to it. A missing "value" reads: The member "value" is
// missing.
[[noreturn]] void fail(std::string_view member, std::string_view problem) {
    throw OpenAICredentialDecodingError("The member \"" + std::string(member) + "\" " + std::string(problem) + ".");
}

std::string requiredString(const json::object& object, std::string_view member) {
    const json::value* found = object.if_contains(member);
    if (found == nullptr) fail(member, "is missing");
    if (!found->is_string()) fail(member, "is not a string");
    return std::string(found->get_string());
}

std::optional<std::string> optionalString(const json::object& object, std::string_view member) {
    const json::value* found = object.if_contains(member);
    if (found == nullptr || found->is_null()) return std::nullopt;
    if (!found->is_string()) fail(member, "is not a string");
    return std::string(found->get_string());
}

std::optional<std::int64_t> optionalInteger(const json::object& object, std::string_view member) {
    const json::value* found = object.if_contains(member);
    if (found == nullptr || found->is_null()) return std::nullopt;
    if (found->is_int64()) return found->get_int64();
    // The parser gives 9223372036854775808 the unsigned kind. That is one above the signed
    // maximum, so it is refused here instead of being cast to a negative time.
    if (found->is_uint64()) {
        if (found->get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            fail(member, "does not fit in a 64-bit integer");
        }
        return static_cast<std::int64_t>(found->get_uint64());
    }
    // Numbers with a fraction or an exponent are parsed as doubles and end here too, even 5.0.
    fail(member, "is not an integer");
}

}  // namespace

std::string encodeOpenAICredential(const OpenAICredential& credential) {
    json::object object;
    object["kind"] = rawValue(credential.kind);
    object["value"] = credential.value;
    if (credential.idToken) object["idToken"] = *credential.idToken;
    if (credential.refreshToken) object["refreshToken"] = *credential.refreshToken;
    if (credential.lastRefreshEpochSeconds) object["lastRefreshEpochSeconds"] = *credential.lastRefreshEpochSeconds;
    return json::serialize(object);
}

OpenAICredential decodeOpenAICredential(std::string_view text) {
    // With an error code the parser reports malformed text here instead of throwing its own
    // exception type, which callers that catch only the decoding error would miss.
    std::error_code error;
    const json::value parsed = json::parse(text, error);
    if (error) throw OpenAICredentialDecodingError("The data is not valid JSON.");
    if (!parsed.is_object()) throw OpenAICredentialDecodingError("The data is not a JSON object.");
    const json::object& object = parsed.get_object();

    const auto kind = openAICredentialKind(requiredString(object, "kind"));
    if (!kind) fail("kind", "names no credential kind");
    return OpenAICredential(*kind, requiredString(object, "value"), optionalString(object, "idToken"),
                            optionalString(object, "refreshToken"), optionalInteger(object, "lastRefreshEpochSeconds"));
}

}  // namespace orvanelle
