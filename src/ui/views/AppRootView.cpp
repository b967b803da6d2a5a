/*
 * Derives the main window's running state, header subtitle and footer colour from the session
 * status and language settings.
 */
#include "ui/views/AppRootView.h"

#include "model/TranslationLanguages.h"

namespace orvanelle {

bool AppRootView::isTranslating() const {
    return status == TranslationStatus::connecting || status == TranslationStatus::listening;
}

platform::LocalizedText AppRootView::targetLanguageHeaderSubtitleText(const platform::Localization& localization) const {
    // The language name is localised first and then passed as the argument that fills %@ in the
    // subtitle.
    const auto& language = TranslationLanguages::outputLanguage(targetLanguageCode, preferredLanguages);
    return {"header.translateTo", "Translate to %@", {localization.text(language.nameKey, language.defaultName)}};
}

Rgb AppRootView::footerTint() const {
    switch (status) {
        case TranslationStatus::ready: return OrvanelleColor::ring;
        case TranslationStatus::listening: return OrvanelleColor::signalBlue;
        case TranslationStatus::connecting:
        case TranslationStatus::error: return OrvanelleColor::cream;
    }
    // Reached only if the status holds a value outside the four cases.
    return OrvanelleColor::ring;
}

}  // namespace orvanelle
