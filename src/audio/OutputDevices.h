#pragma once

#include "platform/TextCollation.h"
#include "platform/audio/AudioHardware.h"
#include "model/AudioRoutingCatalog.h"
#include "model/TranslationSettings.h"

#include <optional>
#include <vector>

namespace orvanelle {

// Which output devices exist, and which device a stored selection names.
namespace OutputDevices {

// Live devices with at least one output channel, a UID and a name, sorted by name in the reader's
// order ignoring case; equal names keep the layer's order. Failed reads give fewer entries.
[[nodiscard]] std::vector<OutputDevice> outputDevices(platform::audio::AudioHardware& hardware,
                                                              const platform::TextCollation& collation);

// Nothing for the system default; the device otherwise. Throws `outputDeviceUnavailable` with the
// selection's name when it is gone or has no outputs.
[[nodiscard]] std::optional<platform::audio::AudioObjectID> deviceID(platform::audio::AudioHardware& hardware,
                                                                     const OutputDeviceSelection& selection);

}  // namespace OutputDevices

}  // namespace orvanelle
