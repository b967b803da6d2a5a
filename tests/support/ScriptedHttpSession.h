#pragma once

#include "platform/Base64.h"
#include "platform/network/NetworkSession.h"
#include "platform/network/TransportError.h"
#include "support/ScriptedOperation.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace orvanelle::test {

// An HTTP-only network session that answers each request with the next scripted outcome (the last
// one repeats) and records what was sent and when. `gate.hold()` keeps requests in flight until
// the test releases them.
class ScriptedHttpSession final : public network::NetworkSession {
public:
    using Answer = std::variant<network::HttpResponse, network::TransportError>;

    static Answer status(int code, std::string body = {}) {
        network::HttpResponse response;
        response.status = code;
        response.body = std::move(body);
        return response;
    }
    static Answer failure(network::TransportError::Code code) { return network::TransportError(code, "scripted"); }

    void answer(std::vector<Answer> answers) { answers_.assign(answers.begin(), answers.end()); }

    std::shared_ptr<network::WebSocketTask> webSocketTask(const network::WebSocketRequest&) override {
        throw std::logic_error("no WebSocket in this fake");
    }

    boost::asio::awaitable<network::HttpResponse> send(network::HttpRequest request) override {
        requests.push_back(request);
        sentAt.push_back(std::chrono::steady_clock::now());
        co_await gate.call();
        if (answers_.empty()) throw std::logic_error("no answer scripted");
        Answer next = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
        if (auto* error = std::get_if<network::TransportError>(&next)) throw *error;
        co_return std::get<network::HttpResponse>(std::move(next));
    }

    std::vector<network::HttpRequest> requests;
    std::vector<std::chrono::steady_clock::time_point> sentAt;
    ScriptedOperation<Done> gate{[] { return Done{}; }};

private:
    std::deque<Answer> answers_;
};

// A JWT-shaped token whose payload is `payloadJSON` (base64url without padding); the header and
// signature are never checked.
inline std::string jwtWithPayload(const std::string& payloadJSON) {
    std::string payload = platform::base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(payloadJSON.data()), payloadJSON.size()));
    for (char& character : payload) {
        if (character == '+') character = '-';
        if (character == '/') character = '_';
    }
    while (!payload.empty() && payload.back() == '=') payload.pop_back();
    return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2lnbmF0dXJl";
}

}  // namespace orvanelle::test
