/*
 * Maps the translation settings to nine keys of a shared settings file. Reading takes the stored
 * values, falls back to older key names and to defaults, derives the audio mode from the blend
 * where no mode is stored, and then passes the language codes through `supportedCode`. Saving
 * applies the same language and percentage rules before it writes, so what is read later can
 * differ from the record that was handed in. The preferred languages given at construction take
 * part in both directions.
 */
#include "settings/SettingsFileStore.h"

#include "model/TranslationLanguages.h"
#include "settings/TranslationSettingsStorage.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

namespace orvanelle {

namespace {

// These names are the file's format: a renamed key needs its old name kept as a former key, as
// with the four below, or values already stored read as defaults.
constexpr std::string_view kTargetLanguageKey = "translation_settings.target_language";
constexpr std::string_view kConversationLocalLanguageKey = "translation_settings.conversation_local_language";
constexpr std::string_view kConversationPartnerLanguageKey = "translation_settings.conversation_partner_language";
constexpr std::string_view kAudioInputSourceKey = "translation_settings.audio_input_source";
constexpr std::string_view kAudioOutputRouteKey = "translation_settings.audio_output_route";
constexpr std::string_view kAudioBlendPercentKey = "translation_settings.audio_blend_percent";
constexpr std::string_view kCaptureSourceKey = "translation_settings.capture_source";
constexpr std::string_view kOriginalAudioModeKey = "translation_settings.original_audio_mode";
constexpr std::string_view kOutputDeviceSelectionKey = "translation_settings.output_device_selection";

// The names these four had in files written by earlier versions: read when the new name is
// absent, removed at the next save.
constexpr std::string_view kFormerAudioBlendPercentKey = "translation_settings.mac_audio_blend_percent";
constexpr std::string_view kFormerCaptureSourceKey = "translation_settings.mac_capture_source";
constexpr std::string_view kFormerOriginalAudioModeKey = "translation_settings.mac_original_audio_mode";
constexpr std::string_view kFormerOutputDeviceSelectionKey = "translation_settings.mac_output_device_selection";

// The key under which the value is stored: the current name, else the former one if that holds it.
std::string_view storedKey(const platform::SettingsFile& file, std::string_view key, std::string_view former) {
    // Presence alone decides, whatever the type of the value, so a malformed value under the
    // current name still hides a good one under the former. With neither present the current name
    // is returned, and the caller finds nothing there.
    return file.object(key) || !file.object(former) ? key : former;
}

constexpr std::int64_t kFullBlendPercent = 100;

// Clamps in 64 bits before narrowing: 4294967346 gives 100, where narrowing first would usually
// leave 50.
int clampedPercent(std::int64_t percent) {
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, kFullBlendPercent));
}

}  // namespace

// The file is shared with whoever else holds the pointer. It must not be null, since `read` and
// `save` dereference it unchecked.
SettingsFileStore::SettingsFileStore(
    std::shared_ptr<platform::SettingsFile> settingsFile, std::vector<std::string> preferredLanguages)
    : settingsFile_(std::move(settingsFile)), preferredLanguages_(std::move(preferredLanguages)) {}

// Used for defaults, stored codes and codes about to be saved, so the same choice of language
// applies in all three places.
std::string SettingsFileStore::supportedCode(const std::optional<std::string>& code) const {
    return std::string(TranslationLanguages::outputLanguage(code, preferredLanguages_).code);
}

// A missing value and one that is no number both give 100, so a caller that must tell "absent"
// from "full blend" has to look for the key itself.
int SettingsFileStore::readAudioBlendPercent(const platform::SettingsFile& settingsFile) {
    const auto stored = settingsFile.object(storedKey(settingsFile, kAudioBlendPercentKey, kFormerAudioBlendPercentKey));
    if (!stored) return static_cast<int>(kFullBlendPercent);
    // Out-of-range integers are pulled to the nearer end: -5 gives 0 and 250 gives 100.
    if (stored->is_int64()) return clampedPercent(stored->get_int64());
    // Only integers beyond the int64 range are kept as uint64.
    if (stored->is_uint64()) return static_cast<int>(kFullBlendPercent);
    if (stored->is_double()) {
        // The whole part, as the number's integer value; clamped first so the conversion is defined.
        const double percent = std::clamp(stored->get_double(), 0.0, static_cast<double>(kFullBlendPercent));
        // The cast drops the fraction and does not round: 49.9 gives 49.
        return static_cast<int>(percent);
    }
    // A text, a Boolean or anything else is not a percentage.
    return static_cast<int>(kFullBlendPercent);
}

OriginalAudioMode SettingsFileStore::readOriginalAudioMode(
    const platform::SettingsFile& settingsFile) {
    if (const auto stored =
            settingsFile.string(storedKey(settingsFile, kOriginalAudioModeKey, kFormerOriginalAudioModeKey))) {
        // A stored text that names no mode ends here with `leaveAlone`; the blend is not
        // consulted.
        return fromRawValue<OriginalAudioMode>(*stored).value_or(OriginalAudioMode::leaveAlone);
    }
    // Databases from before the mode existed hold only the blend: no blend left the original
    // alone, full blend replaced it.
    if (settingsFile.object(storedKey(settingsFile, kAudioBlendPercentKey, kFormerAudioBlendPercentKey))) {
        const int percent = readAudioBlendPercent(settingsFile);
        if (percent <= 0) return OriginalAudioMode::leaveAlone;
        // A blend of 35 gives `lower`. One of 250 has already been clamped to 100 and gives
        // `mute`.
        if (percent < kFullBlendPercent) return OriginalAudioMode::lower;
        return OriginalAudioMode::mute;
    }
    return OriginalAudioMode::leaveAlone;
}

TranslationSettings SettingsFileStore::read() const {
    const platform::SettingsFile& settingsFile = *settingsFile_;
    // "en" is the last resort, for when no preferred language is a supported one.
    const std::string preferredCode =
        TranslationLanguages::preferredSupportedLanguageCode(preferredLanguages_).value_or("en");

    TranslationSettings settings;
    settings.conversationLocalLanguageCode =
        settingsFile.string(kConversationLocalLanguageKey).value_or(preferredCode);
    settings.targetLanguageCode = settingsFile.string(kTargetLanguageKey).value_or(preferredCode);
    if (const auto partner = settingsFile.string(kConversationPartnerLanguageKey)) {
        settings.conversationPartnerLanguageCode = *partner;
    } else {
        // Someone speaking English is most likely talking with someone who is not.
        settings.conversationPartnerLanguageCode =
            supportedCode(settings.conversationLocalLanguageCode) == "en" ? "it" : "en";
    }
    // The input source is written for other readers of the database but never read back: it has
    // one case only.
    settings.audioInputSource = AudioInputSource::systemAudio;
    // The lookup result is passed on even when nothing was stored, which leaves the choice of
    // default to `fromStorage`.
    settings.audioOutputRoute = fromStorage<AudioOutputRoute>(settingsFile.string(kAudioOutputRouteKey));
    settings.audioBlendPercent = readAudioBlendPercent(settingsFile);
    settings.captureSource = fromStorage<CaptureSource>(
        settingsFile.string(storedKey(settingsFile, kCaptureSourceKey, kFormerCaptureSourceKey)));
    settings.originalAudioMode = readOriginalAudioMode(settingsFile);
    settings.outputDeviceSelection =
        fromStorage<OutputDeviceSelection>(
        settingsFile.string(storedKey(settingsFile, kOutputDeviceSelectionKey, kFormerOutputDeviceSelectionKey)));

    // Done after the defaults are filled in, so that stored and default codes alike pass through
    // `supportedCode`.
    settings.targetLanguageCode = supportedCode(settings.targetLanguageCode);
    settings.conversationLocalLanguageCode = supportedCode(settings.conversationLocalLanguageCode);
    settings.conversationPartnerLanguageCode = supportedCode(settings.conversationPartnerLanguageCode);
    settings.audioBlendPercent = clampedPercent(settings.audioBlendPercent);
    return settings;
}

void SettingsFileStore::save(const TranslationSettings& settings) {
    using Value = platform::SettingsValue;
    // The input source is written as `systemAudio` whatever the record holds. The second list
    // names the former keys to remove; dropping them in the call that writes their replacements
    // means an old value cannot come back if a current key is later deleted.
    settingsFile_->set({
        {std::string(kTargetLanguageKey), Value(supportedCode(settings.targetLanguageCode))},
        {std::string(kConversationLocalLanguageKey), Value(supportedCode(settings.conversationLocalLanguageCode))},
        {std::string(kConversationPartnerLanguageKey), Value(supportedCode(settings.conversationPartnerLanguageCode))},
        {std::string(kAudioInputSourceKey), Value(std::string(rawValue(AudioInputSource::systemAudio)))},
        {std::string(kAudioOutputRouteKey), Value(std::string(rawValue(settings.audioOutputRoute)))},
        {std::string(kAudioBlendPercentKey), Value(std::int64_t{clampedPercent(settings.audioBlendPercent)})},
        {std::string(kCaptureSourceKey), Value(storageValue(settings.captureSource))},
        {std::string(kOriginalAudioModeKey), Value(std::string(rawValue(settings.originalAudioMode)))},
        {std::string(kOutputDeviceSelectionKey), Value(storageValue(settings.outputDeviceSelection))},
    }, {std::string(kFormerAudioBlendPercentKey), std::string(kFormerCaptureSourceKey),
        std::string(kFormerOriginalAudioModeKey), std::string(kFormerOutputDeviceSelectionKey)});
}

}  // namespace orvanelle
