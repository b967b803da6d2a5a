/*
 * Loads and saves the translation settings as separate keys in a shared defaults database. Reading
 * supplies a default for each absent value, then passes the three language codes through
 * supportedCode, so callers get codes chosen by TranslationLanguages rather than raw stored text.
 * Saving applies the same language and percentage rules before writing, so both directions keep to
 * the same ranges. The original-audio mode can also be derived from the blend percentage when no
 * mode is stored.
 */
#include "settings/UserDefaultsTranslationSettingsStore.h"

#include "settings/TranslationLanguages.h"
#include "settings/TranslationSettingsStorage.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace orvanelle {

namespace {

// These strings are the database keys themselves: renaming one leaves the saved value behind and
// the setting reads as its default.
constexpr std::string_view kTargetLanguageKey = "translation_settings.target_language";
constexpr std::string_view kConversationLocalLanguageKey = "translation_settings.conversation_local_language";
constexpr std::string_view kConversationPartnerLanguageKey = "translation_settings.conversation_partner_language";
constexpr std::string_view kAudioInputSourceKey = "translation_settings.audio_input_source";
constexpr std::string_view kAudioOutputRouteKey = "translation_settings.audio_output_route";
constexpr std::string_view kMacAudioBlendPercentKey = "translation_settings.mac_audio_blend_percent";
constexpr std::string_view kMacCaptureSourceKey = "translation_settings.mac_capture_source";
constexpr std::string_view kMacOriginalAudioModeKey = "translation_settings.mac_original_audio_mode";
constexpr std::string_view kMacOutputDeviceSelectionKey = "translation_settings.mac_output_device_selection";

constexpr std::int64_t kFullBlendPercent = 100;

// Clamps in 64 bits before narrowing, so a huge value cannot wrap into the range: 4294967297 gives
// 100, where a plain cast to a 32-bit int would give 1. Negative values give 0.
int clampedPercent(std::int64_t percent) {
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, kFullBlendPercent));
}

}  // namespace

UserDefaultsTranslationSettingsStore::UserDefaultsTranslationSettingsStore(
    std::shared_ptr<platform::DefaultsDatabase> userDefaults, std::vector<std::string> preferredLanguages)
    : userDefaults_(std::move(userDefaults)), preferredLanguages_(std::move(preferredLanguages)) {}

// The preferred languages are passed along with the code, so the result can depend on them as well
// as on what was stored.
std::string UserDefaultsTranslationSettingsStore::supportedCode(const std::optional<std::string>& code) const {
    return std::string(TranslationLanguages::outputLanguage(code, preferredLanguages_).code);
}

// The number's stored type decides how it is read. Missing and non-numeric values count as 100,
// while integers outside the range move to its nearer end: -5 gives 0 and 150 gives 100.
int UserDefaultsTranslationSettingsStore::readMacAudioBlendPercent(const platform::DefaultsDatabase& userDefaults) {
    const auto stored = userDefaults.object(kMacAudioBlendPercentKey);
    if (!stored) return static_cast<int>(kFullBlendPercent);
    if (stored->is_int64()) return clampedPercent(stored->get_int64());
    // Only integers beyond the int64 range are kept as uint64.
    if (stored->is_uint64()) return static_cast<int>(kFullBlendPercent);
    if (stored->is_double()) {
        // The whole part, as the number's integer value; clamped first so the conversion is defined.
        const double percent = std::clamp(stored->get_double(), 0.0, static_cast<double>(kFullBlendPercent));
        // The cast drops the fraction rather than rounding: 62.9 gives 62.
        return static_cast<int>(percent);
    }
    // A text, a Boolean or anything else is not a percentage.
    return static_cast<int>(kFullBlendPercent);
}

MacOriginalAudioMode UserDefaultsTranslationSettingsStore::readMacOriginalAudioMode(
    const platform::DefaultsDatabase& userDefaults) {
    if (const auto stored = userDefaults.string(kMacOriginalAudioModeKey)) {
        // A stored but unknown word gives leaveAlone at once; the blend is consulted only when no
        // mode string is found.
        return fromRawValue<MacOriginalAudioMode>(*stored).value_or(MacOriginalAudioMode::leaveAlone);
    }
    // Databases from before the mode existed hold only the blend: no blend left the original
    // alone, full blend replaced it.
    if (userDefaults.object(kMacAudioBlendPercentKey)) {
        // The key is known to exist here. Without that check the reader's default of 100 would
        // turn an empty database into mute. A stored 0 gives leaveAlone, 40 gives lower and 100
        // gives mute; a blend that is not a number reads as 100 and so also gives mute.
        const int percent = readMacAudioBlendPercent(userDefaults);
        if (percent <= 0) return MacOriginalAudioMode::leaveAlone;
        if (percent < kFullBlendPercent) return MacOriginalAudioMode::lower;
        return MacOriginalAudioMode::mute;
    }
    return MacOriginalAudioMode::leaveAlone;
}

TranslationSettings UserDefaultsTranslationSettingsStore::read() const {
    const platform::DefaultsDatabase& userDefaults = *userDefaults_;
    // Used for the local and target languages when they are not stored; "en" applies when no
    // preferred language is supported.
    const std::string preferredCode =
        TranslationLanguages::preferredSupportedLanguageCode(preferredLanguages_).value_or("en");

    TranslationSettings settings;
    settings.conversationLocalLanguageCode =
        userDefaults.string(kConversationLocalLanguageKey).value_or(preferredCode);
    settings.targetLanguageCode = userDefaults.string(kTargetLanguageKey).value_or(preferredCode);
    // A stored partner is kept even if it equals the local language; the choice below is made only
    // when none is stored.
    if (const auto partner = userDefaults.string(kConversationPartnerLanguageKey)) {
        settings.conversationPartnerLanguageCode = *partner;
    } else {
        // Someone speaking English is most likely talking with someone who is not.
        settings.conversationPartnerLanguageCode =
            supportedCode(settings.conversationLocalLanguageCode) == "en" ? "it" : "en";
    }
    // The input source is written for other readers of the database but never read back: it has
    // one case only.
    settings.audioInputSource = AudioInputSource::systemAudio;
    settings.audioOutputRoute = fromStorage<AudioOutputRoute>(userDefaults.string(kAudioOutputRouteKey));
    settings.macAudioBlendPercent = readMacAudioBlendPercent(userDefaults);
    settings.macCaptureSource = fromStorage<MacCaptureSource>(userDefaults.string(kMacCaptureSourceKey));
    settings.macOriginalAudioMode = readMacOriginalAudioMode(userDefaults);
    settings.macOutputDeviceSelection =
        fromStorage<MacOutputDeviceSelection>(userDefaults.string(kMacOutputDeviceSelectionKey));

    // Done after the defaults are filled in, so stored and default codes alike pass through the
    // same selection. The partner default above needed its own supportedCode call because the
    // local code was still raw at that point.
    settings.targetLanguageCode = supportedCode(settings.targetLanguageCode);
    settings.conversationLocalLanguageCode = supportedCode(settings.conversationLocalLanguageCode);
    settings.conversationPartnerLanguageCode = supportedCode(settings.conversationPartnerLanguageCode);
    settings.macAudioBlendPercent = clampedPercent(settings.macAudioBlendPercent);
    return settings;
}

// The caller's object is not changed: codes and percentage are corrected only in what is written,
// so a blend of 130 is stored as 100 while `settings` keeps 130.
void UserDefaultsTranslationSettingsStore::save(const TranslationSettings& settings) {
    using Value = platform::DefaultsValue;
    // All values go in one call, so the mode is stored along with the blend. From then on
    // readMacOriginalAudioMode finds a mode string and no longer derives one from the percentage.
    userDefaults_->set({
        {std::string(kTargetLanguageKey), Value(supportedCode(settings.targetLanguageCode))},
        {std::string(kConversationLocalLanguageKey), Value(supportedCode(settings.conversationLocalLanguageCode))},
        {std::string(kConversationPartnerLanguageKey), Value(supportedCode(settings.conversationPartnerLanguageCode))},
        {std::string(kAudioInputSourceKey), Value(std::string(rawValue(AudioInputSource::systemAudio)))},
        {std::string(kAudioOutputRouteKey), Value(std::string(rawValue(settings.audioOutputRoute)))},
        {std::string(kMacAudioBlendPercentKey), Value(std::int64_t{clampedPercent(settings.macAudioBlendPercent)})},
        {std::string(kMacCaptureSourceKey), Value(storageValue(settings.macCaptureSource))},
        {std::string(kMacOriginalAudioModeKey), Value(std::string(rawValue(settings.macOriginalAudioMode)))},
        {std::string(kMacOutputDeviceSelectionKey), Value(storageValue(settings.macOutputDeviceSelection))},
    });
}

}  // namespace orvanelle
