#pragma once

#include "platform/LocalizedText.h"
#include "model/TranslationSettings.h"
#include "settings/TranslationSettingsStorage.h"

#include <ostream>

// Readable failure messages; every test file of the target includes this, so all print alike.
namespace orvanelle {

inline void PrintTo(const CaptureSource& source, std::ostream* out) {
    *out << "CaptureSource(" << storageValue(source) << ")";
}

inline void PrintTo(const OutputDeviceSelection& selection, std::ostream* out) {
    *out << "OutputDeviceSelection(" << storageValue(selection) << ")";
}

namespace platform {

inline void PrintTo(const LocalizedText& text, std::ostream* out) {
    *out << "{\"" << text.key << "\", \"" << text.englishText << "\", " << text.arguments.size() << " arguments}";
}

}  // namespace platform
}  // namespace orvanelle
