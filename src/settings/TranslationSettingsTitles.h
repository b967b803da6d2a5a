#pragma once

#include "platform/Localization.h"
#include "platform/LocalizedText.h"
#include "model/TranslationSettings.h"

namespace orvanelle {

// The texts the settings sheet and the main window show for each choice, to be formatted through
// the localisation table.

// "System audio", "Microphone", or the application's display name ("Selected app" when it has
// none). A display name stands as it is, with no table key.
[[nodiscard]] platform::LocalizedText title(const CaptureSource& source);
// One line on what the choice captures; a selected application is named by its application ID.
[[nodiscard]] platform::LocalizedText detail(const CaptureSource& source);
// The guidance line while listening. A selected application without a display name is called by
// the localised "Selected app" title, hence the table.
[[nodiscard]] platform::LocalizedText listeningDescription(const CaptureSource& source,
                                                           const platform::Localization& localization);

[[nodiscard]] platform::LocalizedText title(OriginalAudioMode mode);
[[nodiscard]] platform::LocalizedText detail(OriginalAudioMode mode);

// "System default", or the device's name ("Selected output" when it has none).
[[nodiscard]] platform::LocalizedText title(const OutputDeviceSelection& selection);

}  // namespace orvanelle
