/*
 * Wraps queries to the sound hardware so that callers get plain values. Failed statuses become
 * exceptions through one check, except for the channel count, which falls back to 0.
 */
#include "audio/AudioObjects.h"

#include "audio/TranslationAudioIOError.h"

#include <algorithm>
#include <limits>

namespace orvanelle::AudioObjects {

void check(OSStatus status, const std::string& operation) { TranslationAudioIOError::check(status, operation); }

std::string statusDescription(OSStatus status) { return TranslationAudioIOError::statusDescription(status); }

std::vector<AudioObjectID> audioObjectIDs(AudioHardware& hardware, AudioHardware::ObjectList list) {
    std::uint32_t byteSize = 0;
    check(hardware.objectListSize(list, byteSize), "Read sound server object list size");
    if (byteSize == 0) return {};
    // The size arrives in bytes. Slots the second call leaves unfilled stay zero and are erased
    // below.
    std::vector<AudioObjectID> ids(byteSize / sizeof(AudioObjectID), 0);
    check(hardware.objectList(list, ids), "Read sound server object list");
    std::erase(ids, AudioObjectID{0});
    return ids;
}

AudioObjectID processObjectID(AudioHardware& hardware, std::int32_t pid, const std::string& operation) {
    AudioObjectID process = 0;
    check(hardware.translatePIDToProcessObject(pid, process), operation);
    // A successful status can still leave the ID at zero, which counts as a failure too.
    if (process == 0) {
        throw TranslationAudioIOError::systemAudioCaptureStartFailed(operation + " did not return an audio process.");
    }
    return process;
}

std::int32_t outputChannelCount(AudioHardware& hardware, AudioObjectID device) {
    std::vector<std::uint32_t> channels;
    if (hardware.deviceOutputStreamConfiguration(device, channels) != platform::audio::noErr) return 0;
    // Summed in 64 bits and then capped, so huge counts cannot wrap to a negative result.
    std::uint64_t total = 0;
    for (const auto count : channels) total += count;
    return static_cast<std::int32_t>(std::min<std::uint64_t>(total, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace orvanelle::AudioObjects
