#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvanelle::test {

using FakeHeaders = std::vector<std::pair<std::string, std::string>>;

// A frame the service received on a WebSocket.
struct FakeFrame {
    enum class Kind { text, binary, close };
    Kind kind = Kind::text;
    std::string data;   // the payload; for a close frame its reason
    int closeCode = 0;  // close frames only; 1005 when the frame carried no code
    std::chrono::steady_clock::time_point received = std::chrono::steady_clock::now();
};

// An upgrade request or a plain HTTP request, as the service read it.
struct FakeRequest {
    std::string method;
    std::string target;
    FakeHeaders headers;
    std::string body;
    std::optional<std::string> serverName;  // the SNI name of a TLS connection

    // The first value of a header, by case-insensitive name.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// The answer of the HTTP responder for one path.
struct FakeHttpRoute {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    bool neverAnswer = false;  // read the request, then stay silent
    FakeHeaders headers = {};  // sent besides Content-Type, e.g. Location
};

// Computes the answer for a request; nothing leaves it to the path's set or queued routes.
using FakeHttpHandler = std::function<std::optional<FakeHttpRoute>(const FakeRequest&)>;

struct FakeServiceOptions {
    bool tls = true;
    std::uint16_t port = 0;  // 0: any free port
    // Where ca.pem is written; empty: a temporary directory removed with the service.
    std::string certificateDirectory;
    // The name the server certificate is for; "localhost" also covers 127.0.0.1 and ::1.
    std::string certificateHost = "localhost";
    // The kernel's receive buffer of accepted connections; 0 keeps the system's. A small one makes a
    // service that stops reading push back on the client within a few frames.
    int receiveBufferBytes = 0;
};

// A stand-in for the provider's services on 127.0.0.1: WebSocket upgrades on any path and an HTTP
// responder on the same port, over TLS with a CA made at construction, or plain. Behaviour is
// scripted per test and applies to connections accepted afterwards; everything received is
// recorded. Runs its own io_context on a thread; the destructor closes every connection and joins.
// All members are safe to call from any thread.
class FakeService {
public:
    explicit FakeService(const FakeServiceOptions& options);
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    [[nodiscard]] std::uint16_t port() const;
    // The CA certificate file a client must trust; empty for a plain service.
    [[nodiscard]] std::string caFile() const;
    // wss:// or ws:// (http) to localhost on this service's port.
    [[nodiscard]] std::string webSocketURL(std::string_view target = "/v1/realtime/translations") const;
    [[nodiscard]] std::string httpURL(std::string_view target) const;

    // How upgrades are answered.
    void acceptUpgrades();
    void refuseUpgrades(int status);
    // Accepts, then closes at once with `code` and `reason` (a frame without reason when absent).
    void closeAfterUpgrade(int code, std::optional<std::string> reason);
    // Accepts the TCP connection and never reads from it: no TLS, no upgrade.
    void neverUpgrade();
    // Completes TLS and reads the upgrade request, then never answers.
    void neverAnswerUpgrade();
    // Whether a "session.close" message is answered with {"type":"session.closed"} (default yes).
    void answerSessionClose(bool answer);
    // Whether each "session.input_audio_buffer.append" is answered with an input and an output
    // transcript delta and the same audio as an output audio delta (default no).
    void echoTranscripts(bool echo);
    // Whether sessions never read what the client sends, close frames included (default no).
    void ignoreFrames(bool ignore);
    // Stops and resumes reading on every session, open or to come: a service that stalls.
    void pauseReading(bool paused);

    // On demand, to every session open now (registered before its upgrade is answered, so a
    // client that saw the upgrade succeed is reached). Text frames are sent as given, valid UTF-8
    // or not.
    void sendText(std::string text);
    void sendBinary(std::string data);
    void closeSessions(int code, std::optional<std::string> reason);
    // Closes every TCP connection without a close frame or TLS close_notify.
    void dropConnections();
    // When the service last handed a frame sent on demand to the socket, for latency measurements.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> lastSentOnDemand() const;

    void setRoute(std::string path, FakeHttpRoute route);
    // Asks `handler` first for every request of `path` (called on the service's thread).
    void setHandler(std::string path, FakeHttpHandler handler);
    // Answers requests for `path` with `routes` in turn, one per request; the last one repeats.
    // Replaces any route set for the path, and a later `setRoute` replaces this.
    void queueRoutes(std::string path, std::vector<FakeHttpRoute> routes);

    [[nodiscard]] std::vector<FakeRequest> upgradeRequests() const;
    [[nodiscard]] std::vector<FakeRequest> httpRequests() const;
    [[nodiscard]] std::vector<FakeFrame> frames() const;
    [[nodiscard]] std::size_t acceptedConnections() const;
    [[nodiscard]] std::size_t failedTlsHandshakes() const;
    [[nodiscard]] std::size_t openedSessions() const;

    // Each waits until the count is reached or the time is up, and says whether it was reached.
    bool waitForFrames(std::size_t count, std::chrono::milliseconds limit) const;
    bool waitForUpgradeRequests(std::size_t count, std::chrono::milliseconds limit) const;
    bool waitForHttpRequests(std::size_t count, std::chrono::milliseconds limit) const;
    bool waitForConnections(std::size_t count, std::chrono::milliseconds limit) const;
    bool waitForFailedTlsHandshakes(std::size_t count, std::chrono::milliseconds limit) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvanelle::test
