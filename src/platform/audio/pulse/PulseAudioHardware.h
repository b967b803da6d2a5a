#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioTapCapture.h"

#include <map>
#include <memory>
#include <mutex>

namespace orvanelle::platform::audio::pulse {

// The object model on the sound server. Process objects are its clients (number = client index +
// 1), devices its sinks (number = sink index + 1; the private sinks of taps are never among them).
// A tap is a description until the device around it starts; then a PulseAudioTapCapture records.
// Property reads answer from the state read by the last list or lookup, and read it again for an
// object they do not know.
class PulseAudioHardware final : public AudioHardware {
public:
    explicit PulseAudioHardware(std::shared_ptr<PulseAudioContext> context);
    ~PulseAudioHardware() override;

    [[nodiscard]] std::int32_t currentProcessID() const override;
    OSStatus objectListSize(ObjectList list, std::uint32_t& byteSize) override;
    OSStatus objectList(ObjectList list, std::vector<AudioObjectID>& ids) override;
    OSStatus translatePIDToProcessObject(std::int32_t pid, AudioObjectID& process) override;
    OSStatus processIsRunningOutput(AudioObjectID process, std::uint32_t& isRunningOutput) override;
    OSStatus processAppID(AudioObjectID process, std::optional<std::string>& appID) override;
    OSStatus processPID(AudioObjectID process, std::int32_t& pid) override;
    [[nodiscard]] std::optional<std::string> runningApplicationName(std::int32_t pid) override;
    [[nodiscard]] std::optional<std::string> appName(const std::string& appID) override;
    OSStatus translateUIDToDevice(const std::string& uid, AudioObjectID& device) override;
    OSStatus deviceOutputStreamConfiguration(AudioObjectID device, std::vector<std::uint32_t>& channels) override;
    OSStatus deviceIsAlive(AudioObjectID device, std::uint32_t& isAlive) override;
    OSStatus deviceUID(AudioObjectID device, std::optional<std::string>& uid) override;
    OSStatus deviceName(AudioObjectID device, std::optional<std::string>& name) override;
    OSStatus createProcessTap(const TapDescription& description, AudioObjectID& tap) override;
    OSStatus tapUID(AudioObjectID tap, std::optional<std::string>& uid) override;
    OSStatus tapFormat(AudioObjectID tap, AudioStreamBasicDescription& format) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID& device) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProcID(AudioObjectID device, AudioDeviceIOBlock block, std::optional<AudioDeviceIOProcID>& procID) override;
    OSStatus deviceStart(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus deviceStop(AudioObjectID device, AudioDeviceIOProcID procID) override;
    OSStatus destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) override;
    void setServiceLostListener(std::function<void()> listener) override;

    // The sink a device number names now, if it is a listed one (for the playback engine).
    [[nodiscard]] std::optional<std::string> sinkName(AudioObjectID device);
    // The sink inputs a running device records (for tests).
    [[nodiscard]] std::vector<std::uint32_t> tappedInputs(AudioObjectID device) const;

private:
    struct Tap {
        TapDescription description;
        std::string uid;
    };
    struct Aggregate {
        std::string tapUID;
        std::map<AudioDeviceIOProcID, AudioDeviceIOBlock> procs;
        std::map<AudioDeviceIOProcID, std::unique_ptr<PulseAudioTapCapture>> running;
    };

    // Reads the server's state into `state_`; 0 or a status.
    OSStatus refresh();
    // The state, read again when `known` does not hold for it.
    OSStatus stateKnowing(const std::function<bool(const PulseServerState&)>& known, PulseServerState& state);
    [[nodiscard]] const PulseClient* clientFor(const PulseServerState& state, AudioObjectID process) const;
    [[nodiscard]] const PulseSink* listedSink(const PulseServerState& state, AudioObjectID device) const;
    OSStatus withSink(AudioObjectID device, const std::function<void(const PulseSink&)>& read);

    const std::shared_ptr<PulseAudioContext> context_;
    mutable std::mutex lock_;
    PulseServerState state_;
    AudioObjectID nextObject_ = 0x4000'0000;
    AudioDeviceIOProcID nextProc_ = 1;
    std::map<AudioObjectID, Tap> taps_;
    std::map<AudioObjectID, Aggregate> aggregates_;
};

}  // namespace orvanelle::platform::audio::pulse
