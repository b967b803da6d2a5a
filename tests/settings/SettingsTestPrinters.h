#pragma once

#include "platform/LocalizedText.h"
#include "session/TranslationSettings.h"
#include "settings/TranslationSettingsStorage.h"

#include <ostream>

// Readable failure messages; every test file of the target includes this, so all print alike.
namespace orvanelle {

inline void PrintTo(const MacCaptureSource& source, std::ostream* out) {
    *out << "MacCaptureSource(" << storageValue(source) << ")";
}

inline void PrintTo(const MacOutputDeviceSelection& selection, std::ostream* out) {
    *out << "MacOutputDeviceSelection(" << storageValue(selection) << ")";
}

namespace platform {

inline void PrintTo(const LocalizedText& text, std::ostream* out) {
    *out << "{\"" << text.key << "\", \"" << text.englishText << "\", " << text.arguments.size() << " arguments}";
}

}  // namespace platform
}  // namespace orvanelle
