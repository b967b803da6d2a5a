/*
 * Lists usable output devices for a picker and turns a stored selection back into a device ID.
 * Listing is lenient: a device that fails a query is left out, and a failure to read the device
 * list gives an empty list. Resolving a selection throws when the chosen device is gone.
 */
#include "audio/MacAudioOutputDeviceManager.h"

#include "audio/MacAudioCore.h"
#include "audio/TranslationAudioIOError.h"

#include <algorithm>

namespace orvanelle::MacAudioOutputDeviceManager {

using platform::audio::AudioHardware;
using platform::audio::AudioObjectID;
using platform::audio::noErr;

std::vector<MacAudioOutputDevice> outputDevices(AudioHardware& hardware, const platform::TextCollation& collation) {
    std::vector<AudioObjectID> devices;
    try {
        devices = MacAudioCore::audioObjectIDs(hardware, AudioHardware::ObjectList::devices);
    } catch (const TranslationAudioIOError&) {
        return {};
    }
    std::vector<MacAudioOutputDevice> listed;
    for (const AudioObjectID device : devices) {
        // Leaves out devices without output channels, such as plain microphones.
        if (MacAudioCore::outputChannelCount(hardware, device) < 1) continue;
        std::uint32_t alive = 0;
        if (hardware.deviceIsAlive(device, alive) != noErr || alive == 0) continue;
        std::optional<std::string> uid;
        if (hardware.deviceUID(device, uid) != noErr || !uid) continue;
        std::optional<std::string> name;
        if (hardware.deviceName(device, name) != noErr || !name) continue;
        listed.push_back(MacAudioOutputDevice{std::move(*uid), std::move(*name)});
    }
    // Devices whose names collate equal keep the order the hardware gave.
    std::stable_sort(listed.begin(), listed.end(),
                     [&collation](const MacAudioOutputDevice& a, const MacAudioOutputDevice& b) {
                         return collation.less(a.name, b.name);
                     });
    return listed;
}

std::optional<AudioObjectID> deviceID(AudioHardware& hardware, const MacOutputDeviceSelection& selection) {
    // No value means the system default, not a failed lookup.
    if (selection.kind() == MacOutputDeviceSelection::Case::systemDefault) return std::nullopt;
    AudioObjectID device = 0;
    MacAudioCore::check(hardware.translateUIDToDevice(selection.uid(), device), "Find selected output device");
    // The lookup can succeed and still leave the ID at 0 for an unknown UID. The channel check
    // also rejects a device that can no longer play.
    if (device == 0 || MacAudioCore::outputChannelCount(hardware, device) <= 0) {
        throw TranslationAudioIOError::outputDeviceUnavailable(selection.name());
    }
    return device;
}

}  // namespace orvanelle::MacAudioOutputDeviceManager
