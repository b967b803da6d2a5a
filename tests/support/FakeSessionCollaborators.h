/*
 * Replaces the collaborators of a translation session with fakes that a test scripts and inspects.
 * Calls that matter for ordering write a name into one shared log on entry, before they wait on
 * their scripted operation, so the log shows attempts, including failed ones. Connecting and
 * starting audio each create a stream, return its reading end and leave the producer in a public
 * member for the test to feed. Disconnecting and stopping take that producer away first and finish
 * it after their scripted wait.
 */
#pragma once

#include "model/CredentialStore.h"
#include "model/ClientSecretProvider.h"
#include "model/RealtimeTranslationClient.h"
#include "model/TranslationAudioIO.h"
#include "support/ScriptedOperation.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvanelle::test {

// The order in which the fakes were called, shared by all of them ("audio.stop", "client.connect").
using CallLog = std::shared_ptr<std::vector<std::string>>;

class FakeCredentialStore final : public CredentialStore {
public:
    explicit FakeCredentialStore(CallLog log) : log_(std::move(log)) {}

    // The default is a stored API key, so a test about a missing credential or a failing load has
    // to script it.
    ScriptedOperation<std::optional<OpenAICredential>> load{[] {
        return std::optional<OpenAICredential>(OpenAICredential(OpenAICredentialKind::apiKey, "test-key"));
    }};
    // Records what was handed over and nothing more: a save does not change what loadCredential()
    // gives, and clearing leaves this value in place.
    std::optional<OpenAICredential> saved;
    bool cleared = false;

    boost::asio::awaitable<std::optional<OpenAICredential>> loadCredential() override {
        log_->push_back("credentials.load");
        co_return co_await load.call();
    }
    boost::asio::awaitable<void> saveCredential(OpenAICredential credential) override {
        saved = std::move(credential);
        co_return;
    }
    boost::asio::awaitable<void> clearCredential() override {
        cleared = true;
        co_return;
    }

private:
    CallLog log_;
};

class FakeClientSecretProvider final : public ClientSecretProvider {
public:
    explicit FakeClientSecretProvider(CallLog log) : log_(std::move(log)) {}

    ScriptedOperation<RealtimeTranslationSessionToken> token{
        [] { return RealtimeTranslationSessionToken("test-key", true, OpenAICredentialKind::apiKey); }};
    // Filled before the scripted wait, so requests for a token that then fail are listed as well.
    std::vector<std::string> targetLanguageCodes;
    bool receivedRefresh = false;

    boost::asio::awaitable<RealtimeTranslationSessionToken> sessionBearerToken(OpenAICredential, std::string targetLanguageCode,
                                                                               CredentialRefresh refresh) override {
        log_->push_back("provider.token");
        targetLanguageCodes.push_back(targetLanguageCode);
        // Notes only whether the latest request came with a refresh callback; the fake never calls
        // it.
        receivedRefresh = static_cast<bool>(refresh);
        co_return co_await token.call();
    }

private:
    CallLog log_;
};

// Each successful connect opens a new service event stream that the test feeds through `service`;
// disconnect ends it, as the real client does.
class FakeRealtimeClient final : public RealtimeTranslationClient {
public:
    explicit FakeRealtimeClient(CallLog log) : log_(std::move(log)) {}

    ScriptedOperation<Done> connecting{[] { return Done{}; }};
    ScriptedOperation<Done> sending{[] { return Done{}; }};
    ScriptedOperation<Done> disconnecting{[] { return Done{}; }};
    // Empty until a connect succeeds, replaced by each later one and emptied again as soon as
    // disconnect() starts.
    platform::AsyncStream<RealtimeTranslationEvent>::Producer service;
    std::vector<Bytes> sent;
    // Unlike the log, this lists only connects whose scripted operation succeeded.
    std::vector<std::string> connectedLanguages;

    boost::asio::awaitable<platform::AsyncStream<RealtimeTranslationEvent>> connect(RealtimeTranslationSessionToken,
                                                                                  std::string targetLanguageCode) override {
        log_->push_back("client.connect");
        co_await connecting.call();
        connectedLanguages.push_back(targetLanguageCode);
        auto [stream, producer] = platform::AsyncStream<RealtimeTranslationEvent>::make();
        // Set before the stream is returned, so the producer is in place by the time the caller
        // has the stream.
        service = std::move(producer);
        co_return std::move(stream);
    }
    boost::asio::awaitable<void> sendInputAudio(Bytes audio) override {
        // A chunk counts as sent only once the operation completes. These calls leave no entry in
        // the log.
        co_await sending.call();
        sent.push_back(std::move(audio));
    }
    boost::asio::awaitable<void> disconnect() override {
        log_->push_back("client.disconnect");
        // Closes the socket that was open when called, not one a newer connect opened meanwhile.
        auto closing = std::exchange(service, {});
        co_await disconnecting.call();
        closing.finish();
    }

private:
    CallLog log_;
};

// Each successful start opens a capture stream (64 newest) that the test feeds through `capture`;
// stop ends it.
class FakeAudioIO final : public TranslationAudioIO {
public:
    explicit FakeAudioIO(CallLog log) : log_(std::move(log)) {}

    ScriptedOperation<Done> starting{[] { return Done{}; }};
    ScriptedOperation<Done> playing{[] { return Done{}; }};
    ScriptedOperation<Done> stopping{[] { return Done{}; }};
    // Follows the same rules as the client's `service`: filled by a successful start, taken away
    // at the beginning of stop().
    platform::AsyncStream<PcmAudioChunk>::Producer capture;
    std::optional<std::string> unexpectedStopMessage;
    std::vector<Bytes> played;
    std::vector<TranslationSettings> updates;

    boost::asio::awaitable<platform::AsyncStream<PcmAudioChunk>> start(TranslationSettings) override {
        log_->push_back("audio.start");
        co_await starting.call();
        // With a bound of 64, a test that feeds more chunks than are read should expect the oldest
        // to be dropped.
        auto [stream, producer] = platform::AsyncStream<PcmAudioChunk>::make(platform::StreamBuffering::newest(64));
        capture = std::move(producer);
        co_return std::move(stream);
    }
    boost::asio::awaitable<void> updateSettings(TranslationSettings settings) override {
        log_->push_back("audio.update");
        updates.push_back(std::move(settings));
        co_return;
    }
    boost::asio::awaitable<void> playTranslatedAudio(Bytes audio) override {
        log_->push_back("audio.play");
        co_await playing.call();
        // Comes after the wait, so audio whose playback fails or is still held appears in the log
        // but not here.
        played.push_back(std::move(audio));
    }
    boost::asio::awaitable<std::optional<std::string>> consumeUnexpectedStopErrorMessage() override {
        log_->push_back("audio.consumeUnexpectedStop");
        // Hands the message out once and clears it; a second call returns nothing until the test
        // sets another.
        co_return std::exchange(unexpectedStopMessage, std::nullopt);
    }
    boost::asio::awaitable<void> stop() override {
        log_->push_back("audio.stop");
        // Taken before the wait: if a new start() succeeds while this stop is held, `capture`
        // belongs to the new stream, and only the old one is finished below.
        auto ending = std::exchange(capture, {});
        co_await stopping.call();
        ending.finish();
    }

private:
    CallLog log_;
};

}  // namespace orvanelle::test
