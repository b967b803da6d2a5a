#pragma once

#include "model/TranslationSettings.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace orvanelle {

// Every case, in declaration order: the order every list of the cases runs in.
inline constexpr std::array<AudioOutputRoute, 3> allAudioOutputRoutes{
    AudioOutputRoute::systemDefault, AudioOutputRoute::deviceSpeaker, AudioOutputRoute::headphones};
inline constexpr std::array<OriginalAudioMode, 3> allOriginalAudioModes{
    OriginalAudioMode::leaveAlone, OriginalAudioMode::lower, OriginalAudioMode::mute};

// The raw strings, both the stored and the JSON form: "system_audio"; "system_default",
// "phone_speaker", "headphones"; "leave_alone", "lower", "mute".
[[nodiscard]] std::string_view rawValue(AudioInputSource source);
[[nodiscard]] std::string_view rawValue(AudioOutputRoute route);
[[nodiscard]] std::string_view rawValue(OriginalAudioMode mode);

// The case whose raw string equals `raw` exactly.
template <class Enumeration>
std::optional<Enumeration> fromRawValue(std::string_view raw) = delete;
template <>
std::optional<AudioInputSource> fromRawValue<AudioInputSource>(std::string_view raw);
template <>
std::optional<AudioOutputRoute> fromRawValue<AudioOutputRoute>(std::string_view raw);
template <>
std::optional<OriginalAudioMode> fromRawValue<OriginalAudioMode>(std::string_view raw);

// "system_audio", "microphone", or "app|<application ID>|<percent-encoded display name>". Also the
// value's identity in lists and pickers.
[[nodiscard]] std::string storageValue(const CaptureSource& source);
// "system_default", or "device|<UID>|<percent-encoded name>". Also the value's identity.
[[nodiscard]] std::string storageValue(const OutputDeviceSelection& selection);

// The value a stored string names; anything unrecognised gives the first case (`systemAudio`,
// `systemDefault`). Never fails.
template <class Value>
Value fromStorage(const std::optional<std::string>& stored) = delete;
template <>
CaptureSource fromStorage<CaptureSource>(const std::optional<std::string>& stored);
template <>
OutputDeviceSelection fromStorage<OutputDeviceSelection>(const std::optional<std::string>& stored);
template <>
AudioOutputRoute fromStorage<AudioOutputRoute>(const std::optional<std::string>& stored);

// Whether a running session must take up the change from `comparedTo` to `settings`: true when
// the output route, blend percentage, capture source, original-audio mode or output selection
// differ. Language codes and the input source do not count.
[[nodiscard]] bool needsAudioRouteReset(const TranslationSettings& settings, const TranslationSettings& comparedTo);

}  // namespace orvanelle
