/*
 * Turns the settings' enumerations, capture source and output device into the strings they are
 * stored as, and back. Plain cases map to fixed words through rawValue, and fromRawValue searches
 * the same words, so both directions share one table. Cases that carry an identifier and a name go
 * through payloadStorageValue when written and parsePayload when read. The fromStorage functions
 * sit on top and replace absent or unusable text with a default, so callers handle no errors.
 */
#include "settings/TranslationSettingsStorage.h"

#include "settings/PercentEncoding.h"

namespace orvanelle {

namespace {

// Each prefix includes its bar, so the text left after removing it starts directly at the
// identifier.
constexpr std::string_view kAppPrefix = "app|";
constexpr std::string_view kDevicePrefix = "device|";

// "<prefix>|<identifier>|<encoded name>" written the same way for both payload enumerations.
std::string payloadStorageValue(std::string_view prefix, const std::string& identifier, const std::string& name) {
    std::string stored(prefix);
    stored += identifier;
    stored += '|';
    // If encoding fails the name is stored raw. Bars in it still survive, because parsePayload
    // takes everything after the second bar as the name.
    stored += percentEncoded(name).value_or(name);
    return stored;
}

// As parsePayload fills it, the identifier is never empty, but the name may be.
struct StoredPayload {
    std::string identifier;
    std::string name;
};

// Splits at the first two bars only, so a third piece keeps any further bars. Needs exactly
// three pieces and a non-empty identifier.
std::optional<StoredPayload> parsePayload(std::string_view stored, std::string_view prefix) {
    if (!stored.starts_with(prefix)) return std::nullopt;
    const std::string_view rest = stored.substr(prefix.size());
    const std::size_t bar = rest.find('|');
    // After the prefix, "id" has no bar and "|name" has an empty identifier, so both are refused;
    // "id|" passes with an empty name.
    if (bar == std::string_view::npos || bar == 0) return std::nullopt;
    // For "app|a|b|c" the rest is "a|b|c" and the bar is at 1, giving identifier "a" and name
    // "b|c".
    const std::string_view encodedName = rest.substr(bar + 1);
    // A name whose escapes do not decode is shown as it was stored rather than lost.
    return StoredPayload{std::string(rest.substr(0, bar)),
                         percentDecoded(encodedName).value_or(std::string(encodedName))};
}

// Compares through rawValue, so a case can be read back only if the array passed in lists it.
template <class Enumeration, std::size_t count>
std::optional<Enumeration> caseWithRawValue(const std::array<Enumeration, count>& cases, std::string_view raw) {
    for (const Enumeration value : cases) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(AudioInputSource source) {
    switch (source) {
        case AudioInputSource::systemAudio: return "system_audio";
    }
    return {};
}

std::string_view rawValue(AudioOutputRoute route) {
    switch (route) {
        case AudioOutputRoute::systemDefault: return "system_default";
        // The stored word differs from the case name. Changing it would make settings already
        // saved with it read as the system default.
        case AudioOutputRoute::deviceSpeaker: return "phone_speaker";
        case AudioOutputRoute::headphones: return "headphones";
    }
    return {};
}

std::string_view rawValue(OriginalAudioMode mode) {
    switch (mode) {
        case OriginalAudioMode::leaveAlone: return "leave_alone";
        case OriginalAudioMode::lower: return "lower";
        case OriginalAudioMode::mute: return "mute";
    }
    return {};
}

template <>
std::optional<AudioInputSource> fromRawValue<AudioInputSource>(std::string_view raw) {
    return caseWithRawValue(std::array{AudioInputSource::systemAudio}, raw);
}

template <>
std::optional<AudioOutputRoute> fromRawValue<AudioOutputRoute>(std::string_view raw) {
    return caseWithRawValue(allAudioOutputRoutes, raw);
}

template <>
std::optional<OriginalAudioMode> fromRawValue<OriginalAudioMode>(std::string_view raw) {
    return caseWithRawValue(allOriginalAudioModes, raw);
}

std::string storageValue(const CaptureSource& source) {
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio: return "system_audio";
        case CaptureSource::Case::microphone: return "microphone";
        case CaptureSource::Case::selectedApp:
            // The display name is part of the string, so one application under two names gives two
            // different values.
            return payloadStorageValue(kAppPrefix, source.appID(), source.displayName());
    }
    return {};
}

std::string storageValue(const OutputDeviceSelection& selection) {
    switch (selection.kind()) {
        case OutputDeviceSelection::Case::systemDefault: return "system_default";
        case OutputDeviceSelection::Case::device:
            return payloadStorageValue(kDevicePrefix, selection.uid(), selection.name());
    }
    return {};
}

// "system_audio" needs no test of its own: it reaches the last return together with unknown words
// and malformed "app|" strings.
template <>
CaptureSource fromStorage<CaptureSource>(const std::optional<std::string>& stored) {
    if (!stored) return CaptureSource::systemAudio();
    if (*stored == "microphone") return CaptureSource::microphone();
    if (auto payload = parsePayload(*stored, kAppPrefix)) {
        return CaptureSource::selectedApp(std::move(payload->identifier), std::move(payload->name));
    }
    return CaptureSource::systemAudio();
}

template <>
OutputDeviceSelection fromStorage<OutputDeviceSelection>(const std::optional<std::string>& stored) {
    if (!stored) return OutputDeviceSelection::systemDefault();
    // A device string without a UID or its second bar is refused here and becomes the system
    // default.
    if (auto payload = parsePayload(*stored, kDevicePrefix)) {
        return OutputDeviceSelection::device(std::move(payload->identifier), std::move(payload->name));
    }
    return OutputDeviceSelection::systemDefault();
}

template <>
AudioOutputRoute fromStorage<AudioOutputRoute>(const std::optional<std::string>& stored) {
    if (!stored) return AudioOutputRoute::systemDefault;
    return fromRawValue<AudioOutputRoute>(*stored).value_or(AudioOutputRoute::systemDefault);
}

// Fields are compared one by one, so a new setting that affects running audio has no effect here
// until it is added.
bool needsAudioRouteReset(const TranslationSettings& settings, const TranslationSettings& comparedTo) {
    return settings.audioOutputRoute != comparedTo.audioOutputRoute ||
           settings.audioBlendPercent != comparedTo.audioBlendPercent ||
           settings.captureSource != comparedTo.captureSource ||
           settings.originalAudioMode != comparedTo.originalAudioMode ||
           settings.outputDeviceSelection != comparedTo.outputDeviceSelection;
}

}  // namespace orvanelle
