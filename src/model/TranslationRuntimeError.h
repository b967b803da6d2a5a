#pragma once

#include "platform/LocalizedError.h"

namespace orvanelle {

// The runtime's own errors; equal by case.
class TranslationRuntimeError : public platform::LocalizedError {
public:
    enum class Case { missingCredential, stopped };

    static TranslationRuntimeError missingCredential() { return TranslationRuntimeError(Case::missingCredential); }
    // Audio sent with no socket open, or a disconnect that overtook an open.
    static TranslationRuntimeError stopped() { return TranslationRuntimeError(Case::stopped); }

    [[nodiscard]] Case kind() const { return case_; }
    friend bool operator==(const TranslationRuntimeError& a, const TranslationRuntimeError& b) { return a.case_ == b.case_; }

private:
    explicit TranslationRuntimeError(Case kind);
    Case case_;
};

}  // namespace orvanelle
