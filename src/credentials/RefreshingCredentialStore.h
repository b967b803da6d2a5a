#pragma once

#include "credentials/ChatGPTOAuthClient.h"
#include "platform/AsyncStream.h"
#include "platform/Logger.h"
#include "model/CredentialStore.h"

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace orvanelle {

// The credential store the session loads through: every load hands back a credential whose
// ChatGPT token is fresh, and writes a refreshed one back to the wrapped store.
//
// One load runs at a time. A provider that rotates refresh tokens accepts each one once, so two
// refreshes from the same stored token would spend it twice and force a new sign-in; a load that
// arrives while another is running waits for it and takes its result instead. A forced reload does
// not settle for the result of a plain load (that token may be the one the service just rejected):
// it waits, then refreshes itself.
class RefreshingCredentialStore final : public CredentialStore {
public:
    RefreshingCredentialStore(std::shared_ptr<CredentialStore> baseStore,
                                           std::shared_ptr<ChatGPTOAuthClient> oauthClient, platform::Logger logger);

    boost::asio::awaitable<std::optional<OpenAICredential>> loadCredential() override;
    boost::asio::awaitable<void> saveCredential(OpenAICredential credential) override;
    boost::asio::awaitable<void> clearCredential() override;

    // The forced reload, for after the service rejected the credential: loads, refreshes a ChatGPT
    // token whatever its remaining lifetime, saves it when it changed, and returns it.
    boost::asio::awaitable<std::optional<OpenAICredential>> reloadCredentialForcingRefresh();

private:
    // One load in progress and the callers waiting for its outcome.
    struct Flight {
        explicit Flight(bool forced) : forced(forced) {}
        bool forced;
        bool finished = false;
        std::optional<OpenAICredential> result;
        std::exception_ptr error;
        std::vector<platform::AsyncStream<std::monostate>::Producer> waiters;
    };
    class FlightCompletion;

    boost::asio::awaitable<std::optional<OpenAICredential>> load(bool forceRefresh);
    boost::asio::awaitable<std::optional<OpenAICredential>> loadAndRefresh(bool forceRefresh);
    void finish(const std::shared_ptr<Flight>& flight, std::optional<OpenAICredential> result, std::exception_ptr error);

    std::shared_ptr<CredentialStore> baseStore_;
    std::shared_ptr<ChatGPTOAuthClient> oauthClient_;
    platform::Logger logger_;

    std::mutex mutex_;
    std::shared_ptr<Flight> inFlight_;
};

}  // namespace orvanelle
