/*
 * Replaces the network with objects a test drives from memory. The session makes tasks and keeps
 * each one, so the test can reach the task that the code under test was given. Incoming messages
 * and errors share one stream per task, which receive() reads, while outgoing texts and
 * cancellations are recorded on the task. A hook set on the session before a task is made runs
 * when that task is resumed.
 */
#pragma once

#include "platform/AsyncStream.h"
#include "platform/network/NetworkSession.h"
#include "platform/network/TransportError.h"
#include "support/ScriptedOperation.h"

#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace orvanelle::test {

// A WebSocket task whose traffic the test plays: it records what is sent, receives what the test
// delivers, and reports nothing to any delegate by itself (the test calls the delegate, in the
// order it wants).
class FakeWebSocketTask final : public network::WebSocketTask {
public:
    FakeWebSocketTask(std::uint64_t identifier, network::WebSocketRequest request)
        : request(std::move(request)), identifier_(identifier) {
        auto [stream, producer] = platform::AsyncStream<Incoming>::make();
        incoming_ = std::move(stream);
        deliver_ = std::move(producer);
    }

    [[nodiscard]] std::uint64_t taskIdentifier() const override { return identifier_; }
    // The flag is set before the hook runs, so the hook sees a resumed task and can deliver
    // messages from there.
    void resume() override {
        resumed = true;
        if (onResume) onResume(*this);
    }
    boost::asio::awaitable<void> send(std::string text) override {
        // The text is recorded only after the scripted operation has completed, so a send that
        // fails or is still held does not show up in sentFrames.
        co_await sending.call();
        sentFrames.push_back(std::move(text));
    }
    boost::asio::awaitable<network::WebSocketMessage> receive() override {
        auto next = co_await incoming_.next();
        // The stream has ended, as it does through cancel(): the reader gets a cancelled error
        // instead of waiting on.
        if (!next) throw network::TransportError(network::TransportError::Code::cancelled);
        if (auto* error = std::get_if<std::exception_ptr>(&*next)) std::rethrow_exception(*error);
        co_return std::get<network::WebSocketMessage>(std::move(*next));
    }
    void cancel(int closeCode, std::string reason) override {
        cancelledWith.emplace_back(closeCode, std::move(reason));
        deliver_.finish();
    }

    void deliverText(std::string text) { deliver_.yield(network::WebSocketMessage{network::WebSocketMessage::Kind::text, std::move(text)}); }
    void deliverBinary(std::string bytes) {
        deliver_.yield(network::WebSocketMessage{network::WebSocketMessage::Kind::binary, std::move(bytes)});
    }
    // Travels in the same stream as the messages; receive() rethrows it when it reaches it.
    void failReceive(std::exception_ptr error) { deliver_.yield(std::move(error)); }

    network::WebSocketRequest request;
    bool resumed = false;
    std::function<void(FakeWebSocketTask&)> onResume;
    ScriptedOperation<Done> sending{[] { return Done{}; }};
    std::vector<std::string> sentFrames;
    // Gets one entry per call, so a repeated cancel shows up too.
    std::vector<std::pair<int, std::string>> cancelledWith;

private:
    using Incoming = std::variant<network::WebSocketMessage, std::exception_ptr>;
    std::uint64_t identifier_;
    platform::AsyncStream<Incoming> incoming_;
    platform::AsyncStream<Incoming>::Producer deliver_;
};

class FakeNetworkSession final : public network::NetworkSession {
public:
    std::shared_ptr<network::WebSocketTask> webSocketTask(const network::WebSocketRequest& request) override {
        auto task = std::make_shared<FakeWebSocketTask>(nextIdentifier_++, request);
        task->onResume = onResume;
        tasks.push_back(task);
        return task;
    }
    boost::asio::awaitable<network::HttpResponse> send(network::HttpRequest) override {
        // The co_return after the throw is never reached, but it makes this function a coroutine,
        // so the error surfaces when the result is awaited and not at the call itself.
        throw network::TransportError(network::TransportError::Code::other, "no HTTP in this fake");
        co_return network::HttpResponse{};
    }

    // Applied to every task made from now on, when it is resumed.
    std::function<void(FakeWebSocketTask&)> onResume;
    // Shared ownership keeps a task available for inspection after the code under test has let go
    // of it.
    std::vector<std::shared_ptr<FakeWebSocketTask>> tasks;

private:
    std::uint64_t nextIdentifier_ = 1;
};

}  // namespace orvanelle::test
