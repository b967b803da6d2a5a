#pragma once

#include "support/fake_service/FakeService.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvanelle::test {

// The provider's token endpoint and client secret endpoint on a `FakeService`: their paths and the
// answers they give. Each endpoint takes a list of answers, one per request, the last repeating;
// the service records every request.
struct FakeAuthEndpoints {
    static constexpr const char* tokenPath = "/oauth/token";
    static constexpr const char* clientSecretsPath = "/v1/realtime/translations/client_secrets";

    // A successful token answer; absent members are left out.
    static FakeHttpRoute tokens(std::optional<std::string> accessToken, std::optional<std::string> refreshToken,
                                std::optional<std::string> idToken = std::nullopt) {
        boost::json::object body;
        if (idToken) body["id_token"] = *idToken;
        if (accessToken) body["access_token"] = *accessToken;
        if (refreshToken) body["refresh_token"] = *refreshToken;
        return FakeHttpRoute{200, boost::json::serialize(body)};
    }
    static FakeHttpRoute clientSecret(const std::string& value) {
        boost::json::object body;
        body["value"] = value;
        body["expires_at"] = 1'900'000'000;
        return FakeHttpRoute{200, boost::json::serialize(body)};
    }
    static FakeHttpRoute status(int code, std::string body = {}) { return FakeHttpRoute{code, std::move(body)}; }

    static void answerTokenRequests(FakeService& service, std::vector<FakeHttpRoute> answers) {
        service.queueRoutes(tokenPath, std::move(answers));
    }
    static void answerClientSecretRequests(FakeService& service, std::vector<FakeHttpRoute> answers) {
        service.queueRoutes(clientSecretsPath, std::move(answers));
    }
    // The requests one endpoint has received, oldest first.
    static std::vector<FakeRequest> requestsTo(const FakeService& service, const std::string& path) {
        std::vector<FakeRequest> result;
        for (auto& request : service.httpRequests()) {
            if (request.target.substr(0, request.target.find('?')) == path) result.push_back(std::move(request));
        }
        return result;
    }
};

}  // namespace orvanelle::test
