#pragma once

#include "credentials/RefreshingCredentialStore.h"
#include "model/ClientSecretProvider.h"

#include <memory>

namespace orvanelle {

// The function the session hands to the client-secret provider after the service rejected a
// ChatGPT token: loads the stored credential, forces a refresh, saves the result when it changed
// and returns it (nothing when none is stored). Goes through the refreshing store, so it never
// races a refresh already under way.
[[nodiscard]] CredentialRefresh makeCredentialRefresh(std::shared_ptr<RefreshingCredentialStore> store);

}  // namespace orvanelle
