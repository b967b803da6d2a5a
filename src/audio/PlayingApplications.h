#pragma once

#include "platform/TextCollation.h"
#include "platform/audio/AudioHardware.h"
#include "model/AudioRoutingCatalog.h"
#include "model/TranslationSettings.h"

#include <vector>

namespace orvanelle {

// Which applications play audio now, and which process objects a capture source records.
namespace PlayingApplications {

// One entry per application ID (the last process object wins), never this program, sorted by
// display name in the reader's order, ignoring case. Failed reads give fewer entries, never an error.
[[nodiscard]] std::vector<PlayingApplication> activeOutputApps(platform::audio::AudioHardware& hardware,
                                                          const platform::TextCollation& collation);

// This program's own process for system audio (the one process left out), none for the microphone,
// and every process of the selected application that plays audio now.
[[nodiscard]] std::vector<platform::audio::AudioObjectID> processObjectIDs(platform::audio::AudioHardware& hardware,
                                                                          const CaptureSource& source);

}  // namespace PlayingApplications

}  // namespace orvanelle
