#pragma once

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioHardware.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanelle::test {

// A scriptable sound layer for unit tests: processes and devices set by the test, any status on
// any call, deliveries and microphone buffers pushed by the test on its own thread, devices that
// vanish, and a log of every call in order.
class InMemoryAudioLayer final : public platform::audio::AudioHardware,
                                 public platform::audio::AudioEngineFactory,
                                 public platform::audio::CaptureAuthorization,
                                 public std::enable_shared_from_this<InMemoryAudioLayer> {
public:
    using AudioObjectID = platform::audio::AudioObjectID;
    using OSStatus = platform::audio::OSStatus;

    // By default a process is playing but has neither an app ID nor a name.
    struct Process {
        AudioObjectID id = 0;
        std::int32_t pid = 0;
        std::optional<std::string> appID;
        std::uint32_t runningOutput = 1;
        std::optional<std::string> applicationName;
    };
    struct Device {
        AudioObjectID id = 0;
        // When empty, deviceUID() succeeds without a value, and removeDevice() cannot find the
        // device.
        std::optional<std::string> uid;
        std::optional<std::string> name;
        // The braces give a list with one entry of 2, not two entries of zero.
        std::vector<std::uint32_t> outputChannels{2};
        std::uint32_t alive = 1;
    };
    // One player node as the test sees it.
    struct NodeRecord {
        std::string name;  // "translated" or "original", by the order the engine made them
        float volume = 1.0F;
        bool playing = false;
        // In scheduling order, and kept after playback stops.
        std::vector<platform::audio::AudioPCMBuffer> scheduled;
    };

    InMemoryAudioLayer();
    ~InMemoryAudioLayer() override;

    // Throws if the object is not yet owned by a shared_ptr.
    [[nodiscard]] platform::audio::AudioLayer layer();

    // --- scripting ---
    void setOwnPID(std::int32_t pid);
    // objectList() reports processes in the order they were added. Duplicate IDs are not checked;
    // lookups take the first match.
    void addProcess(Process process);
    void addDevice(Device device);
    // Later reads by the device's ID get the bad object error, which is how a device vanishes in
    // the middle of a run.
    void removeDevice(const std::string& uid);
    void setAppName(const std::string& appID, std::string name);
    // The next calls named `call` (as in the log, without arguments) answer `status`.
    void failCall(const std::string& call, OSStatus status);
    void setTapFormat(platform::audio::AudioStreamBasicDescription format);
    // Makes tapUID() succeed without a uid.
    void setTapReturnsNoUID(bool value);
    // Stays in force for later starts until set to an empty optional, unlike failCall(), which is
    // used up call by call.
    void setPlaybackEngineStartFailure(std::optional<std::string> description);
    // Makes makePlaybackEngine() return null, as opposed to giving an engine that fails to start.
    void setPlaybackEngineUnavailable(bool value);
    void setInputFormat(platform::audio::AudioFormat format);
    void setInputStartFailure(std::optional<std::string> description);
    // Read at the moment of the request, so a change affects only later requests.
    void setPermission(bool granted);
    // While closed, scheduling a buffer on a node waits until the gate opens again.
    void closeScheduleGate();
    void openScheduleGate();
    // Poll this to know that another thread has reached the closed gate before going on.
    [[nodiscard]] int schedulesWaitingAtGate() const;

    // Hands one delivery to every running IO block; false when none runs.
    bool deliver(const std::vector<std::vector<float>>& buffers, std::uint32_t channelsPerBuffer = 2);
    // Takes the list as it is, for layouts deliver() cannot build, such as buffers with different
    // channel counts.
    bool deliverRaw(platform::audio::AudioBufferList buffers);
    // Hands one buffer to the installed microphone tap; false when none is installed.
    bool pushMicrophone(const platform::audio::AudioPCMBuffer& buffer);

    // --- what the test reads ---
    [[nodiscard]] std::vector<std::string> calls() const;
    // Empties the log only; scripted failures, counters and node records stay.
    void clearCalls();
    // Taps created and not yet destroyed; zero after teardown shows that none was left behind.
    [[nodiscard]] int liveTaps() const;
    [[nodiscard]] int liveAggregateDevices() const;
    [[nodiscard]] int livePlaybackEngines() const;
    [[nodiscard]] int liveCaptureEngines() const;
    // The peak since construction, with no reset. A value of 1 shows that an old tap was destroyed
    // before the next was made.
    [[nodiscard]] int mostTapsAtOnce() const;
    [[nodiscard]] int mostPlaybackEnginesAtOnce() const;
    [[nodiscard]] std::optional<platform::audio::TapDescription> lastTapDescription() const;
    [[nodiscard]] std::optional<platform::audio::AggregateDeviceDescription> lastAggregateDescription() const;
    [[nodiscard]] std::optional<AudioObjectID> lastOutputDevice() const;
    // Gives a copy of the newest node with that name, or nothing if no engine has made one.
    [[nodiscard]] std::optional<NodeRecord> node(const std::string& name) const;
    [[nodiscard]] bool microphoneTapInstalled() const;
    // Keeps the last requested size after the tap is removed; 0 before the first install.
    [[nodiscard]] std::uint32_t microphoneTapBufferFrames() const;

    // --- AudioHardware ---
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
    OSStatus createProcessTap(const platform::audio::TapDescription& description, AudioObjectID& tap) override;
    OSStatus tapUID(AudioObjectID tap, std::optional<std::string>& uid) override;
    OSStatus tapFormat(AudioObjectID tap, platform::audio::AudioStreamBasicDescription& format) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const platform::audio::AggregateDeviceDescription& description,
                                   AudioObjectID& device) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProcID(AudioObjectID device, platform::audio::AudioDeviceIOBlock block,
                            std::optional<platform::audio::AudioDeviceIOProcID>& procID) override;
    OSStatus deviceStart(AudioObjectID device, platform::audio::AudioDeviceIOProcID procID) override;
    OSStatus deviceStop(AudioObjectID device, platform::audio::AudioDeviceIOProcID procID) override;
    OSStatus destroyIOProcID(AudioObjectID device, platform::audio::AudioDeviceIOProcID procID) override;

    // --- AudioEngineFactory, CaptureAuthorization ---
    [[nodiscard]] std::unique_ptr<platform::audio::PlaybackEngine> makePlaybackEngine() override;
    [[nodiscard]] std::unique_ptr<platform::audio::InputCaptureEngine> makeInputCaptureEngine() override;
    void requestAudioCaptureAccess(std::function<void(bool granted)> completion) override;

private:
    // Nested so that they can use the layer's private locks and state directly.
    class Engine;
    class Node;
    class Microphone;
    struct IOProc {
        // Lets destroyAggregateDevice() find the blocks that belong to it.
        AudioObjectID device = 0;
        platform::audio::AudioDeviceIOBlock block;
        bool running = false;
    };

    // Logs the call and answers its scripted status (0 when none).
    OSStatus record(const std::string& call, const std::string& arguments = {});
    // Takes lock_, as record() does, so neither may be called with lock_ held.
    void log(const std::string& entry);

    // Mutable because the const readers lock it too. When deliveryLock_ is also needed, take that
    // one first; the reverse order could deadlock.
    mutable std::mutex lock_;
    // Held while a block runs, and by whatever removes blocks: once removed, a block never runs.
    std::mutex deliveryLock_;
    std::condition_variable gateChanged_;
    bool scheduleGateOpen_ = true;
    int waitingAtGate_ = 0;

    std::vector<std::string> calls_;
    // Statuses still to be answered, oldest first, by call name without arguments.
    std::map<std::string, std::vector<OSStatus>> failures_;
    std::int32_t ownPID_ = 4242;
    std::vector<Process> processes_;
    std::vector<Device> devices_;
    std::map<std::string, std::string> appNames_;
    platform::audio::AudioStreamBasicDescription tapFormat_;
    bool tapReturnsNoUID_ = false;
    std::optional<std::string> playbackStartFailure_;
    bool playbackUnavailable_ = false;
    // Used until setInputFormat() is called; it does not convert or check pushed buffers.
    platform::audio::AudioFormat inputFormat_{48'000, 1};
    std::optional<std::string> inputStartFailure_;
    bool permission_ = true;

    AudioObjectID nextObjectID_ = 1000;
    platform::audio::AudioDeviceIOProcID nextProcID_ = 1;
    // Maps a live tap's ID to its uid; the size is the live count.
    std::map<AudioObjectID, std::string> taps_;
    std::map<AudioObjectID, platform::audio::AggregateDeviceDescription> aggregates_;
    // Holds stopped blocks as well as running ones; entries go when the proc or its device is
    // destroyed.
    std::map<platform::audio::AudioDeviceIOProcID, IOProc> ioProcs_;
    // Kept after the tap is destroyed, so a test can check it once teardown is over.
    std::optional<platform::audio::TapDescription> lastTap_;
    std::optional<platform::audio::AggregateDeviceDescription> lastAggregate_;
    std::optional<AudioObjectID> lastOutputDevice_;
    int livePlaybackEngines_ = 0;
    int liveCaptureEngines_ = 0;
    int mostTaps_ = 0;
    int mostEngines_ = 0;
    // Grows with each node made and is not trimmed, so node() can still find records of engines
    // that are gone.
    std::vector<std::shared_ptr<NodeRecord>> nodes_;
    // Empty when no tap is installed; changed only with both locks held.
    platform::audio::InputTapBlock microphoneTap_;
    std::uint32_t microphoneTapFrames_ = 0;
};

}  // namespace orvanelle::test
