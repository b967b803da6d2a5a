#pragma once

#include "platform/audio/AudioHardware.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvanelle {

// Reads of the sound layer's object model, and the one rule that turns a failed status into a
// `TranslationAudioIOError`.
namespace AudioObjects {

using platform::audio::AudioHardware;
using platform::audio::AudioObjectID;
using platform::audio::OSStatus;

// Throws for any status but 0 (see `TranslationAudioIOError::check`).
void check(OSStatus status, const std::string& operation);
[[nodiscard]] std::string statusDescription(OSStatus status);

// The listed objects in the order delivered, zero IDs left out.
[[nodiscard]] std::vector<AudioObjectID> audioObjectIDs(AudioHardware& hardware, AudioHardware::ObjectList list);
// Throws `systemAudioCaptureStartFailed` when the process has no audio process object.
[[nodiscard]] AudioObjectID processObjectID(AudioHardware& hardware, std::int32_t pid, const std::string& operation);
// The device's output channels; 0 on any failure.
[[nodiscard]] std::int32_t outputChannelCount(AudioHardware& hardware, AudioObjectID device);

}  // namespace AudioObjects

}  // namespace orvanelle
