#pragma once

#include "model/SettingsStore.h"

namespace orvanelle {

// The stored settings as they were at the start of a run, with the run's changes kept in memory
// only, so nothing a headless session changes is persisted.
class RunOnlySettingsStore final : public SettingsStore {
public:
    explicit RunOnlySettingsStore(const SettingsStore& stored) : current_(stored.read()) {}

    [[nodiscard]] TranslationSettings read() const override { return current_; }
    void save(const TranslationSettings& settings) override { current_ = settings; }

private:
    TranslationSettings current_;
};

}  // namespace orvanelle
