/*
 * Builds the runtime's errors: the constructor turns the case into its localised text for the base
 * class and keeps the case for comparison.
 */
#include "model/TranslationRuntimeError.h"

namespace orvanelle {

namespace {

platform::LocalizedText description(TranslationRuntimeError::Case kind) {
    switch (kind) {
        case TranslationRuntimeError::Case::missingCredential:
            return {"error.missingCredential", "Sign in with ChatGPT or enter an OpenAI API key before starting translation."};
        case TranslationRuntimeError::Case::stopped: return {"error.translationStopped", "Translation stopped."};
    }
    // Reached only by a value outside the enum.
    return {};
}

}  // namespace

TranslationRuntimeError::TranslationRuntimeError(Case kind) : LocalizedError(description(kind)), case_(kind) {}

}  // namespace orvanelle
