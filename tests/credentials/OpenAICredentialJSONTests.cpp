/*
 * Fixes the JSON form of a credential by running tables of cases through encodeOpenAICredential
 * and decodeOpenAICredential. Encoding is compared as exact text, so member order, spacing and
 * escapes are part of the contract. Decoding is more lenient about layout, order and unknown
 * members, but strict about syntax and types. A refusal has to be an OpenAICredentialDecodingError
 * whose message does not quote the input's secret.
 */
#include "credentials/OpenAICredentialJSON.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvanelle {
namespace {

using Kind = OpenAICredentialKind;

TEST(OpenAICredentialJSON, WritesCompactlyWithOnlyThePresentOptionalsAndReadsItBack) {
    struct Case {
        OpenAICredential credential;
        std::string json;
    };
    const std::vector<Case> cases = {
        {OpenAICredential(Kind::apiKey, "sk-abc"), R"({"kind":"api_key","value":"sk-abc"})"},
        {OpenAICredential(Kind::chatGPTAccessToken, "token", "id", "refresh", 1700000000),
         R"({"kind":"chatgpt_access_token","value":"token","idToken":"id","refreshToken":"refresh","lastRefreshEpochSeconds":1700000000})"},
        // Present but empty stays present; only absent members are left out.
        {OpenAICredential(Kind::chatGPTAccessToken, "token", std::nullopt, "", std::numeric_limits<std::int64_t>::min()),
         R"({"kind":"chatgpt_access_token","value":"token","refreshToken":"","lastRefreshEpochSeconds":-9223372036854775808})"},
        {OpenAICredential(Kind::apiKey, "quote \" slash \\ line\n é"),
         R"({"kind":"api_key","value":"quote \" slash \\ line\n é"})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        EXPECT_EQ(encodeOpenAICredential(testCase.credential), testCase.json);
        EXPECT_EQ(decodeOpenAICredential(testCase.json), testCase.credential);
    }
}

TEST(OpenAICredentialJSON, ReadsMissingAndNullOptionalsAsAbsentInAnyOrder) {
    struct Case {
        std::string json;
        OpenAICredential credential;
    };
    // 9223372036854775807 is the largest 64-bit integer; read through a double it would round up
    // to 9223372036854775808, so this case demands integer parsing. The empty value in the last
    // case is accepted too: decoding checks the form, not whether the credential is plausible.
    const std::vector<Case> cases = {
        {R"({"value":"v","kind":"api_key"})", OpenAICredential(Kind::apiKey, "v")},
        {R"({"kind":"api_key","value":"v","idToken":null,"refreshToken":null,"lastRefreshEpochSeconds":null})",
         OpenAICredential(Kind::apiKey, "v")},
        {R"({"lastRefreshEpochSeconds":9223372036854775807,"refreshToken":"r","kind":"chatgpt_access_token","value":"t"})",
         OpenAICredential(Kind::chatGPTAccessToken, "t", std::nullopt, "r", std::numeric_limits<std::int64_t>::max())},
        // Members of a later version are ignored.
        {R"({"kind":"api_key","value":"v","label":"work","extra":{"a":[1,2]}})", OpenAICredential(Kind::apiKey, "v")},
        {" \n{\"kind\":\"api_key\",\"value\":\"\"}\n", OpenAICredential(Kind::apiKey, "")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.json);
        EXPECT_EQ(decodeOpenAICredential(testCase.json), testCase.credential);
    }
}

TEST(OpenAICredentialJSON, RefusesWhatIsNotACredentialWithoutRepeatingItsValues) {
    // The cases run from broken or foreign JSON through a missing or wrong kind and value to
    // optionals of the wrong type. For the time, 1e3 is refused although it equals 1000, because
    // it is not written as an integer, and 9223372036854775808 is one past the largest 64-bit
    // value. The last case holds the byte 0xFF, which cannot occur in UTF-8.
    const std::vector<std::string> cases = {
        "",
        "SECRET",
        R"("SECRET")",
        R"(["SECRET"])",
        R"({"kind":"api_key","value":"SECRET")",
        R"({"kind":"api_key","value":"SECRET"} trailing)",
        R"({"kind":"api_key","value":"SECRET",})",
        R"({"kind":"api_key","value":"SECRET" /* note */})",
        R"({"kind":"api_key"})",
        R"({"value":"SECRET"})",
        R"({"kind":null,"value":"SECRET"})",
        R"({"kind":"API_KEY","value":"SECRET"})",
        R"({"kind":"password","value":"SECRET"})",
        R"({"kind":1,"value":"SECRET"})",
        R"({"kind":"api_key","value":null})",
        R"({"kind":"api_key","value":12345})",
        R"({"kind":"api_key","value":["SECRET"]})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","idToken":7})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","refreshToken":{"SECRET":1}})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","lastRefreshEpochSeconds":"1700000000"})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","lastRefreshEpochSeconds":1.5})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","lastRefreshEpochSeconds":1e3})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","lastRefreshEpochSeconds":9223372036854775808})",
        R"({"kind":"chatgpt_access_token","value":"SECRET","lastRefreshEpochSeconds":true})",
        "{\"kind\":\"api_key\",\"value\":\"SECRET\xff\"}",
    };
    for (const auto& json : cases) {
        SCOPED_TRACE(json);
        try {
            (void)decodeOpenAICredential(json);
            // Reached only when the decoder accepted the text. An exception of another type is not
            // caught below, so it fails the test as well.
            ADD_FAILURE() << "decoded";
        } catch (const OpenAICredentialDecodingError& error) {
            EXPECT_EQ(std::string(error.what()).find("SECRET"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace orvanelle
