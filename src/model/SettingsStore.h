#pragma once

#include "model/TranslationSettings.h"

namespace orvanelle {

// The settings store; used from the main thread only.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The stored settings, with defaults for anything missing or invalid. Never fails.
    [[nodiscard]] virtual TranslationSettings read() const = 0;
    // Stores all fields. Never fails.
    virtual void save(const TranslationSettings& settings) = 0;
};

}  // namespace orvanelle
