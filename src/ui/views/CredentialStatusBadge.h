#pragma once

#include "platform/LocalizedText.h"
#include "ui/views/OrvanelleColor.h"

#include <string>

namespace orvanelle {

// The capsule in the top bar that tells whether a credential is stored.
struct CredentialStatusBadge {
    CredentialStatusBadge(bool hasCredential, bool isCredentialBusy);

    bool hasCredential;
    bool isCredentialBusy;

    [[nodiscard]] std::string iconName() const;
    [[nodiscard]] Rgb iconTint() const;
    [[nodiscard]] platform::LocalizedText title() const;
};

}  // namespace orvanelle
