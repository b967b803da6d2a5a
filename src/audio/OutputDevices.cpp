#include "audio/OutputDevices.h"

#include "audio/AudioObjects.h"
#include "audio/TranslationAudioIOError.h"

#include <algorithm>

namespace orvanelle::OutputDevices {

using platform::audio::AudioHardware;
using platform::audio::AudioObjectID;
using platform::audio::noErr;

std::vector<OutputDevice> outputDevices(AudioHardware& hardware, const platform::TextCollation& collation) {
    std::vector<AudioObjectID> devices;
    try {
        devices = AudioObjects::audioObjectIDs(hardware, AudioHardware::ObjectList::devices);
    } catch (const TranslationAudioIOError&) {
        return {};
    }
    std::vector<OutputDevice> listed;
    for (const AudioObjectID device : devices) {
        if (AudioObjects::outputChannelCount(hardware, device) < 1) continue;
        std::uint32_t alive = 0;
        if (hardware.deviceIsAlive(device, alive) != noErr || alive == 0) continue;
        std::optional<std::string> uid;
        if (hardware.deviceUID(device, uid) != noErr || !uid) continue;
        std::optional<std::string> name;
        if (hardware.deviceName(device, name) != noErr || !name) continue;
        listed.push_back(OutputDevice{std::move(*uid), std::move(*name)});
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [&collation](const OutputDevice& a, const OutputDevice& b) {
                         return collation.less(a.name, b.name);
                     });
    return listed;
}

std::optional<AudioObjectID> deviceID(AudioHardware& hardware, const OutputDeviceSelection& selection) {
    if (selection.kind() == OutputDeviceSelection::Case::systemDefault) return std::nullopt;
    AudioObjectID device = 0;
    AudioObjects::check(hardware.translateUIDToDevice(selection.uid(), device), "Find selected output device");
    if (device == 0 || AudioObjects::outputChannelCount(hardware, device) <= 0) {
        throw TranslationAudioIOError::outputDeviceUnavailable(selection.name());
    }
    return device;
}

}  // namespace orvanelle::OutputDevices
