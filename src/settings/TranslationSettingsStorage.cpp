#include "settings/TranslationSettingsStorage.h"

#include "settings/PercentEncoding.h"

namespace orvanelle {

namespace {

constexpr std::string_view kAppPrefix = "app|";
constexpr std::string_view kDevicePrefix = "device|";

// "<prefix>|<identifier>|<encoded name>" written the same way for both payload enumerations.
std::string payloadStorageValue(std::string_view prefix, const std::string& identifier, const std::string& name) {
    std::string stored(prefix);
    stored += identifier;
    stored += '|';
    stored += percentEncoded(name).value_or(name);
    return stored;
}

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
    if (bar == std::string_view::npos || bar == 0) return std::nullopt;
    const std::string_view encodedName = rest.substr(bar + 1);
    // A name whose escapes do not decode is shown as it was stored rather than lost.
    return StoredPayload{std::string(rest.substr(0, bar)),
                         percentDecoded(encodedName).value_or(std::string(encodedName))};
}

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
        case AudioOutputRoute::deviceSpeaker: return "phone_speaker";
        case AudioOutputRoute::headphones: return "headphones";
    }
    return {};
}

std::string_view rawValue(MacOriginalAudioMode mode) {
    switch (mode) {
        case MacOriginalAudioMode::leaveAlone: return "leave_alone";
        case MacOriginalAudioMode::lower: return "lower";
        case MacOriginalAudioMode::mute: return "mute";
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
std::optional<MacOriginalAudioMode> fromRawValue<MacOriginalAudioMode>(std::string_view raw) {
    return caseWithRawValue(allMacOriginalAudioModes, raw);
}

std::string storageValue(const MacCaptureSource& source) {
    switch (source.kind()) {
        case MacCaptureSource::Case::systemAudio: return "system_audio";
        case MacCaptureSource::Case::microphone: return "microphone";
        case MacCaptureSource::Case::selectedApp:
            return payloadStorageValue(kAppPrefix, source.bundleID(), source.displayName());
    }
    return {};
}

std::string storageValue(const MacOutputDeviceSelection& selection) {
    switch (selection.kind()) {
        case MacOutputDeviceSelection::Case::systemDefault: return "system_default";
        case MacOutputDeviceSelection::Case::device:
            return payloadStorageValue(kDevicePrefix, selection.uid(), selection.name());
    }
    return {};
}

template <>
MacCaptureSource fromStorage<MacCaptureSource>(const std::optional<std::string>& stored) {
    if (!stored) return MacCaptureSource::systemAudio();
    if (*stored == "microphone") return MacCaptureSource::microphone();
    if (auto payload = parsePayload(*stored, kAppPrefix)) {
        return MacCaptureSource::selectedApp(std::move(payload->identifier), std::move(payload->name));
    }
    return MacCaptureSource::systemAudio();
}

template <>
MacOutputDeviceSelection fromStorage<MacOutputDeviceSelection>(const std::optional<std::string>& stored) {
    if (!stored) return MacOutputDeviceSelection::systemDefault();
    if (auto payload = parsePayload(*stored, kDevicePrefix)) {
        return MacOutputDeviceSelection::device(std::move(payload->identifier), std::move(payload->name));
    }
    return MacOutputDeviceSelection::systemDefault();
}

template <>
AudioOutputRoute fromStorage<AudioOutputRoute>(const std::optional<std::string>& stored) {
    if (!stored) return AudioOutputRoute::systemDefault;
    return fromRawValue<AudioOutputRoute>(*stored).value_or(AudioOutputRoute::systemDefault);
}

bool needsAudioRouteReset(const TranslationSettings& settings, const TranslationSettings& comparedTo) {
    return settings.audioOutputRoute != comparedTo.audioOutputRoute ||
           settings.macAudioBlendPercent != comparedTo.macAudioBlendPercent ||
           settings.macCaptureSource != comparedTo.macCaptureSource ||
           settings.macOriginalAudioMode != comparedTo.macOriginalAudioMode ||
           settings.macOutputDeviceSelection != comparedTo.macOutputDeviceSelection;
}

}  // namespace orvanelle
