#pragma once

#include "model/AudioRoutingCatalog.h"
#include "model/TranslationSettings.h"
#include "platform/TextCollation.h"
#include "platform/audio/SoundServer.h"

#include <vector>

namespace orvanelle {

// Which applications play audio now.
namespace PlayingApplications {

// One entry per application ID among the clients that play now (the last client wins), named by
// what the application calls itself, else its executable, else its ID; sorted by name in the
// reader's order, ignoring case. A server that cannot be read gives no entries, never an error.
[[nodiscard]] std::vector<PlayingApplication> activeOutputApps(platform::audio::SoundServer& server,
                                                               const platform::TextCollation& collation);

// Throws `applicationNotPlaying` with the source's name unless a client of the selected
// application plays now; nothing to check for the other sources. Throws `SoundServerError` when
// the server cannot be read.
void requirePlaying(platform::audio::SoundServer& server, const CaptureSource& source);

}  // namespace PlayingApplications

}  // namespace orvanelle
