/*
 * Wraps another credential store so that loads return a refreshed credential, with concurrent
 * loads sharing one run. The first caller creates a flight, loads and refreshes, then publishes
 * the result or the error; callers arriving meanwhile register as waiters and read that outcome
 * from the flight. `mutex_` guards `inFlight_` and the flight's fields, and it is held only for
 * short steps, never across a suspension. Saves and clears go straight to the wrapped store.
 */
#include "credentials/RefreshingCredentialStore.h"

#include "platform/Sleep.h"

#include <utility>

namespace orvanelle {

namespace asio = boost::asio;

// Ends a flight however its owner leaves, so that waiters are never left hanging.
class RefreshingCredentialStore::FlightCompletion {
public:
    FlightCompletion(RefreshingCredentialStore& store, std::shared_ptr<Flight> flight)
        : store_(store), flight_(std::move(flight)) {}
    FlightCompletion(const FlightCompletion&) = delete;
    FlightCompletion& operator=(const FlightCompletion&) = delete;
    // The flight is still set here when `complete` was not reached, for example when the owner's
    // coroutine is destroyed while suspended. Waiters then receive a cancellation, and `inFlight_`
    // is freed for the next load.
    ~FlightCompletion() {
        if (flight_) store_.finish(flight_, std::nullopt, std::make_exception_ptr(platform::CancellationError()));
    }

    void complete(std::optional<OpenAICredential> result, std::exception_ptr error) {
        store_.finish(flight_, std::move(result), std::move(error));
        // Dropping the flight keeps the destructor from finishing it again and overwriting the
        // outcome with a cancellation.
        flight_.reset();
    }

private:
    RefreshingCredentialStore& store_;
    std::shared_ptr<Flight> flight_;
};

RefreshingCredentialStore::RefreshingCredentialStore(
    std::shared_ptr<CredentialStore> baseStore, std::shared_ptr<ChatGPTOAuthClient> oauthClient,
    platform::Logger logger)
    : baseStore_(std::move(baseStore)), oauthClient_(std::move(oauthClient)), logger_(std::move(logger)) {}

asio::awaitable<std::optional<OpenAICredential>> RefreshingCredentialStore::loadCredential() {
    co_return co_await load(false);
}

asio::awaitable<std::optional<OpenAICredential>> RefreshingCredentialStore::reloadCredentialForcingRefresh() {
    co_return co_await load(true);
}

asio::awaitable<void> RefreshingCredentialStore::saveCredential(OpenAICredential credential) {
    co_await baseStore_->saveCredential(std::move(credential));
}

asio::awaitable<void> RefreshingCredentialStore::clearCredential() { co_await baseStore_->clearCredential(); }

asio::awaitable<std::optional<OpenAICredential>> RefreshingCredentialStore::load(bool forceRefresh) {
    // A further turn is taken only by a forced caller that waited for a plain flight. That flight
    // has left `inFlight_` by then, so the caller starts its own or joins a newer one.
    for (;;) {
        std::shared_ptr<Flight> owned;
        std::shared_ptr<Flight> joined;
        std::optional<platform::AsyncStream<std::monostate>> finished;
        {
            // Finding the flight and registering as a waiter happen under one lock. Otherwise the
            // flight could finish in between, and the new waiter would miss its wake-up.
            std::lock_guard lock(mutex_);
            if (!inFlight_) {
                inFlight_ = std::make_shared<Flight>(forceRefresh);
                owned = inFlight_;
            } else {
                joined = inFlight_;
                auto [stream, producer] = platform::AsyncStream<std::monostate>::make();
                joined->waiters.push_back(std::move(producer));
                finished.emplace(std::move(stream));
            }
        }

        if (owned) {
            FlightCompletion completion(*this, owned);
            std::optional<OpenAICredential> result;
            std::exception_ptr error;
            // The error is caught rather than left to propagate, so that `complete` can hand
            // waiters the same exception the owner rethrows below.
            try {
                result = co_await loadAndRefresh(forceRefresh);
            } catch (...) {
                error = std::current_exception();
            }
            completion.complete(result, error);
            if (error) std::rethrow_exception(error);
            co_return result;
        }

        logger_.debug("Credential load waits for the one in progress");
        co_await finished->next();
        std::optional<OpenAICredential> result;
        std::exception_ptr error;
        bool usable = false;
        {
            std::lock_guard lock(mutex_);
            // The wait can end without an outcome, and the flight's `result` would then be empty,
            // which reads as "no credential stored". Throwing keeps the two apart.
            if (!joined->finished) throw platform::CancellationError();
            // A plain load accepts either kind of flight; a forced one accepts only a forced
            // flight. When the outcome is not usable, its error is ignored as well and the loop
            // runs again.
            usable = !forceRefresh || joined->forced;
            result = joined->result;
            error = joined->error;
        }
        if (usable) {
            if (error) std::rethrow_exception(error);
            co_return result;
        }
    }
}

// g++ 12 pairs Asio's coroutine frame allocation (aligned_alloc) with the frame's own operator
// delete in this function's ramp and calls them mismatched; they match (Asio frees with free).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<std::optional<OpenAICredential>> RefreshingCredentialStore::loadAndRefresh(bool forceRefresh) {
    const std::optional<OpenAICredential> loaded = co_await baseStore_->loadCredential();
    if (!loaded) co_return std::nullopt;
    // The client gets a copy, because `loaded` is needed unchanged for the comparison that decides
    // whether to write.
    OpenAICredential current = *loaded;
    std::optional<OpenAICredential> refreshed = co_await oauthClient_->refreshIfNeeded(std::move(current), forceRefresh);
    if (refreshed != loaded) {
        OpenAICredential toSave = *refreshed;
        // The save is awaited before returning, so no caller sees the new token until it is
        // stored. If the save throws, the whole load fails with that error, for waiters too.
        co_await baseStore_->saveCredential(std::move(toSave));
        logger_.info("Saved the refreshed ChatGPT credential");
    }
    co_return refreshed;
}
#pragma GCC diagnostic pop

void RefreshingCredentialStore::finish(const std::shared_ptr<Flight>& flight,
                                                    std::optional<OpenAICredential> result, std::exception_ptr error) {
    std::vector<platform::AsyncStream<std::monostate>::Producer> waiters;
    {
        std::lock_guard lock(mutex_);
        flight->finished = true;
        flight->result = std::move(result);
        flight->error = std::move(error);
        // Waiters are taken out under the lock but woken after it is released, since each one
        // locks `mutex_` again to read the outcome.
        waiters.swap(flight->waiters);
        // The comparison makes sure that only this flight is cleared, never a later one that took
        // its place.
        if (inFlight_ == flight) inFlight_.reset();
    }
    for (const auto& waiter : waiters) waiter.yield(std::monostate{});
}

}  // namespace orvanelle
