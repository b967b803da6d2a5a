#pragma once

#include "session/TranslationSettingsStoring.h"

#include <functional>
#include <memory>

namespace orvanelle {

// The stored settings with one run's changes laid over them. Saves stay in memory, so nothing a
// headless run changes is persisted.
class OverlayTranslationSettingsStore final : public TranslationSettingsStoring {
public:
    using Overrides = std::function<void(TranslationSettings&)>;

    OverlayTranslationSettingsStore(const TranslationSettingsStoring& stored, const Overrides& overrides)
        : current_(stored.read()) {
        if (overrides) overrides(current_);
    }

    [[nodiscard]] TranslationSettings read() const override { return current_; }
    void save(const TranslationSettings& settings) override { current_ = settings; }

private:
    TranslationSettings current_;
};

}  // namespace orvanelle
