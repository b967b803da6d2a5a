/*
 * Derives the status from a full `loadCredential()`, setting `kind` exactly when `hasCredential`
 * is true and otherwise leaving it empty.
 */
#include "model/CredentialStore.h"

namespace orvanelle {

boost::asio::awaitable<CredentialStatus> CredentialStore::loadCredentialStatus() {
    auto credential = co_await loadCredential();
    CredentialStatus status;
    if (credential) {
        status.hasCredential = true;
        status.kind = credential->kind;
    }
    co_return status;
}

}  // namespace orvanelle
