/*
 * Maps the two credential flags to the badge's icon, tint and title. All three test busy first,
 * then stored, so they describe the same state together.
 */
#include "ui/views/CredentialStatusBadge.h"

namespace orvanelle {

CredentialStatusBadge::CredentialStatusBadge(bool hasCredentialValue, bool isCredentialBusyValue)
    : hasCredential(hasCredentialValue), isCredentialBusy(isCredentialBusyValue) {}

std::string CredentialStatusBadge::iconName() const {
    // Busy wins even when a credential is already stored, so signing in again does not show as
    // signed in until it ends.
    if (isCredentialBusy) return "arrow.triangle.2.circlepath";
    if (hasCredential) return "checkmark.seal.fill";
    return "exclamationmark.circle.fill";
}

Rgb CredentialStatusBadge::iconTint() const {
    if (isCredentialBusy) return OrvanelleColor::cream;
    if (hasCredential) return OrvanelleColor::signalBlueSoft;
    return OrvanelleColor::muted;
}

platform::LocalizedText CredentialStatusBadge::title() const {
    if (isCredentialBusy) return {"credential.signingIn", "Signing in"};
    if (hasCredential) return {"credential.signedIn", "Signed in"};
    return {"credential.notSignedIn", "Not signed in"};
}

}  // namespace orvanelle
