#include "credentials/CredentialRefresh.h"

namespace orvanelle {

namespace {

// A coroutine of its own, so the store is kept alive by the frame for as long as the call runs.
boost::asio::awaitable<std::optional<OpenAICredential>> forcedReload(
    std::shared_ptr<RefreshingCredentialStore> store) {
    co_return co_await store->reloadCredentialForcingRefresh();
}

}  // namespace

CredentialRefresh makeCredentialRefresh(std::shared_ptr<RefreshingCredentialStore> store) {
    return [store = std::move(store)] { return forcedReload(store); };
}

}  // namespace orvanelle
