#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::platform::audio {

// Whether the tapped processes stay audible while a tap records them.
enum class TapMuteBehavior : std::int32_t { unmuted = 0, muted = 1, mutedWhenTapped = 2 };

// What a process tap records: everything played except some processes, or a mix of some
// processes only. `appIDs` names applications whose processes are followed as they come and go.
struct TapDescription {
    enum class Kind { globalExcludingProcesses, mixdownOfProcesses };

    Kind kind = Kind::globalExcludingProcesses;
    std::vector<AudioObjectID> processes;
    bool stereo = true;
    std::vector<std::string> appIDs;
    bool processRestoreEnabled = false;
    std::string name;
    bool isPrivate = false;
    TapMuteBehavior muteBehavior = TapMuteBehavior::unmuted;
};

// A private device whose input is one or more taps.
struct AggregateDeviceDescription {
    struct SubTap {
        std::string uid;
        bool driftCompensation = false;
        std::uint32_t driftCompensationQuality = 0;
    };

    std::string name;
    std::string uid;
    bool isPrivate = false;
    std::vector<SubTap> taps;
};

using AudioDeviceIOProcID = std::uint64_t;
// Receives each delivery of a running device, on a thread of the layer. It must return quickly.
using AudioDeviceIOBlock = std::function<void(AudioBufferList input)>;

// The object model of the sound layer: processes that play audio, output devices, process taps
// and the devices that record them. Reads answer with a status and fill their out parameter only
// on success. Callable from any thread.
class AudioHardware {
public:
    enum class ObjectList { processes, devices };

    virtual ~AudioHardware() = default;

    // The process this program runs in, as the layer numbers processes.
    [[nodiscard]] virtual std::int32_t currentProcessID() const = 0;

    // Object lists are read in two steps, like the layer's property reads: the byte size (4 per
    // object), then at most `ids.size()` objects (the vector is shortened to what was delivered).
    virtual OSStatus objectListSize(ObjectList list, std::uint32_t& byteSize) = 0;
    virtual OSStatus objectList(ObjectList list, std::vector<AudioObjectID>& ids) = 0;

    virtual OSStatus translatePIDToProcessObject(std::int32_t pid, AudioObjectID& process) = 0;
    virtual OSStatus processIsRunningOutput(AudioObjectID process, std::uint32_t& isRunningOutput) = 0;
    virtual OSStatus processAppID(AudioObjectID process, std::optional<std::string>& appID) = 0;
    virtual OSStatus processPID(AudioObjectID process, std::int32_t& pid) = 0;
    // The name a running application shows for itself, and the name its package declares.
    [[nodiscard]] virtual std::optional<std::string> runningApplicationName(std::int32_t pid) = 0;
    [[nodiscard]] virtual std::optional<std::string> appName(const std::string& appID) = 0;

    virtual OSStatus translateUIDToDevice(const std::string& uid, AudioObjectID& device) = 0;
    // The channels of each output stream of the device.
    virtual OSStatus deviceOutputStreamConfiguration(AudioObjectID device, std::vector<std::uint32_t>& channels) = 0;
    virtual OSStatus deviceIsAlive(AudioObjectID device, std::uint32_t& isAlive) = 0;
    virtual OSStatus deviceUID(AudioObjectID device, std::optional<std::string>& uid) = 0;
    virtual OSStatus deviceName(AudioObjectID device, std::optional<std::string>& name) = 0;

    virtual OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) = 0;
    virtual OSStatus tapUID(AudioObjectID tap, std::optional<std::string>& uid) = 0;
    virtual OSStatus tapFormat(AudioObjectID tap, AudioStreamBasicDescription& format) = 0;
    virtual OSStatus destroyProcessTap(AudioObjectID tap) = 0;

    virtual OSStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID& device) = 0;
    virtual OSStatus destroyAggregateDevice(AudioObjectID device) = 0;

    // The block is called from `deviceStart` until `deviceStop` or `destroyIOProcID`; once either
    // has returned, it is never called again.
    virtual OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOBlock block,
                                    std::optional<AudioDeviceIOProcID>& procID) = 0;
    virtual OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID procID) = 0;
    virtual OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) = 0;

    // Called once on a thread of the layer (never one that must stay responsive) each time the
    // sound server goes away; replaces any earlier listener. A layer whose server cannot go away
    // never calls it.
    virtual void setServiceLostListener(std::function<void()> listener) { (void)listener; }
};

}  // namespace orvanelle::platform::audio
