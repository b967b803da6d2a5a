#pragma once

#include "model/AudioRoutingCatalog.h"
#include "model/TranslationSettings.h"
#include "platform/TextCollation.h"
#include "platform/audio/SoundServer.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanelle {

// Which output devices exist, and which sink a stored selection names.
namespace OutputDevices {

// The sinks with at least one channel, by description in the reader's order ignoring case; equal
// names keep the server's order. A server that cannot be read gives no entries, never an error.
[[nodiscard]] std::vector<OutputDevice> outputDevices(platform::audio::SoundServer& server,
                                                      const platform::TextCollation& collation);

// Nothing for the system default; the sink's name otherwise. Throws `outputDeviceUnavailable`
// with the selection's name when the sink is not listed, `SoundServerError` when the server cannot be read.
[[nodiscard]] std::optional<std::string> sinkName(platform::audio::SoundServer& server,
                                                  const OutputDeviceSelection& selection);

}  // namespace OutputDevices

}  // namespace orvanelle
