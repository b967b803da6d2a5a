#pragma once

#include "app/CommandContext.h"

#include <string>
#include <vector>

namespace orvanelle {

// `orvanelle credential set-api-key|status|clear|sign-in`: the credential in the Secret Service.
class CredentialCommand {
public:
    explicit CredentialCommand(const CommandContext& context) : context_(context) {}

    // Runs the action in `arguments` (the words after `credential`); the exit status.
    int run(const std::vector<std::string>& arguments);

private:
    // Saves, reads or clears the stored credential, on the secret store alone.
    int changeStoredCredential(const std::string& action);
    // Signs in through the browser and prints the address for the user to open by hand.
    int signInWithChatGPT();

    const CommandContext& context_;
};

}  // namespace orvanelle
