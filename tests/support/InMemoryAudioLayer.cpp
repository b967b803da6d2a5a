/*
 * Plays the part of the sound system in memory, so code written against the audio interfaces can
 * run without hardware. Engines, nodes and the microphone keep almost no state of their own: they
 * write through a shared pointer into the one layer, where the test reads it. Calls that go
 * through record() are logged first, may then return a scripted status, and only after that read
 * or change the tables. Audio moves when the test pushes it, on the pushing thread, into blocks
 * registered earlier. lock_ guards the state; where deliveryLock_ is needed as well, it is taken
 * first.
 */
#include "support/InMemoryAudioLayer.h"

#include <algorithm>

namespace orvanelle::test {

using namespace platform::audio;

// Holds the layer by shared pointer, so a node may outlive the engine that made it.
class InMemoryAudioLayer::Node final : public AudioPlayerNode {
public:
    Node(std::shared_ptr<InMemoryAudioLayer> layer, std::shared_ptr<NodeRecord> record)
        : layer_(std::move(layer)), record_(std::move(record)) {}

    void setVolume(float volume) override {
        // log() takes lock_ itself and the mutex is not recursive, so the entry must be written
        // before the guard below.
        layer_->log(record_->name + ".setVolume");
        std::lock_guard guard(layer_->lock_);
        record_->volume = volume;
    }
    [[nodiscard]] float volume() const override {
        std::lock_guard guard(layer_->lock_);
        return record_->volume;
    }
    void scheduleBuffer(AudioPCMBuffer buffer) override {
        // wait() needs a unique_lock because it releases lock_ while blocked, which lets the test
        // open the gate or read the waiting count meanwhile.
        std::unique_lock guard(layer_->lock_);
        // With the gate open, wait() returns without releasing lock_, so the count goes up and
        // down unseen. Another thread reads a value above zero only when a call had to wait.
        ++layer_->waitingAtGate_;
        layer_->gateChanged_.wait(guard, [this] { return layer_->scheduleGateOpen_; });
        --layer_->waitingAtGate_;
        // Buffers are appended in order and not consumed by play() or stop(), so the record keeps
        // the full history.
        record_->scheduled.push_back(std::move(buffer));
    }
    [[nodiscard]] bool isPlaying() const override {
        std::lock_guard guard(layer_->lock_);
        return record_->playing;
    }
    void play() override {
        layer_->log(record_->name + ".play");
        std::lock_guard guard(layer_->lock_);
        record_->playing = true;
    }
    void stop() override {
        layer_->log(record_->name + ".stop");
        std::lock_guard guard(layer_->lock_);
        record_->playing = false;
    }

private:
    std::shared_ptr<InMemoryAudioLayer> layer_;
    std::shared_ptr<NodeRecord> record_;
};

// Counts itself in and out in its constructor and destructor, so the number of live engines
// follows object lifetime, not start() and stop().
class InMemoryAudioLayer::Engine final : public PlaybackEngine {
public:
    explicit Engine(std::shared_ptr<InMemoryAudioLayer> layer) : layer_(std::move(layer)) {
        std::lock_guard guard(layer_->lock_);
        ++layer_->livePlaybackEngines_;
        // High-water mark: a replacement built before the old engine dies gives 2, one built after
        // it gives 1.
        layer_->mostEngines_ = std::max(layer_->mostEngines_, layer_->livePlaybackEngines_);
    }
    ~Engine() override {
        std::lock_guard guard(layer_->lock_);
        --layer_->livePlaybackEngines_;
    }

    [[nodiscard]] std::shared_ptr<AudioPlayerNode> makePlayerNode() override {
        auto record = std::make_shared<NodeRecord>();
        // The counter belongs to the engine, so naming restarts with each one: the first node is
        // "translated", the second and any later one "original".
        record->name = madeNodes_++ == 0 ? "translated" : "original";
        {
            std::lock_guard guard(layer_->lock_);
            // The layer keeps its own reference, so volume and scheduled buffers stay readable
            // after the node and its engine are gone.
            layer_->nodes_.push_back(record);
        }
        return std::make_shared<Node>(layer_, record);
    }
    // Attaching and connecting leave only a log entry and ignore the node, so a test can check the
    // order of the wiring but not which node was wired.
    void attach(const std::shared_ptr<AudioPlayerNode>&) override { layer_->log("playbackEngine.attach"); }
    void connectToMainMixer(const std::shared_ptr<AudioPlayerNode>&, AudioFormat) override {
        layer_->log("playbackEngine.connect");
    }
    void prepare() override { layer_->log("playbackEngine.prepare"); }
    [[nodiscard]] bool hasOutputUnit() const override { return true; }
    OSStatus setOutputDevice(AudioObjectID device) override {
        // The device is logged as an argument, as in "playbackEngine.setOutputDevice 7", while a
        // scripted failure is looked up by the name alone.
        const OSStatus status = layer_->record("playbackEngine.setOutputDevice", std::to_string(device));
        // A failed switch leaves the earlier device as the last one set.
        if (status == noErr) {
            std::lock_guard guard(layer_->lock_);
            layer_->lastOutputDevice_ = device;
        }
        return status;
    }
    [[nodiscard]] std::optional<std::string> start() override {
        layer_->log("playbackEngine.start");
        std::lock_guard guard(layer_->lock_);
        // An empty optional means the engine started. A set failure is not used up: later starts
        // fail too until the test clears it.
        return layer_->playbackStartFailure_;
    }
    void stop() override { layer_->log("playbackEngine.stop"); }
    void reset() override { layer_->log("playbackEngine.reset"); }

private:
    std::shared_ptr<InMemoryAudioLayer> layer_;
    int madeNodes_ = 0;
};

// Capture engines share the layer's single tap slot, so a newly installed block replaces the one
// before it.
class InMemoryAudioLayer::Microphone final : public InputCaptureEngine {
public:
    explicit Microphone(std::shared_ptr<InMemoryAudioLayer> layer) : layer_(std::move(layer)) {
        std::lock_guard guard(layer_->lock_);
        ++layer_->liveCaptureEngines_;
    }
    ~Microphone() override {
        // Drops the block once any push in progress has finished, so no buffer reaches it after
        // the engine is gone. It adds no removeTap entry, which keeps explicit removals distinct
        // in the log.
        removeTapQuietly();
        std::lock_guard guard(layer_->lock_);
        --layer_->liveCaptureEngines_;
    }

    [[nodiscard]] AudioFormat inputFormat() override {
        std::lock_guard guard(layer_->lock_);
        return layer_->inputFormat_;
    }
    void installTap(std::uint32_t bufferFrames, AudioFormat, InputTapBlock block) override {
        layer_->log("microphone.installTap");
        // Waits for a push in progress, so the block is not swapped during a handover. The format
        // argument is ignored: buffers arrive as the test built them.
        std::lock_guard delivery(layer_->deliveryLock_);
        std::lock_guard guard(layer_->lock_);
        layer_->microphoneTap_ = std::move(block);
        layer_->microphoneTapFrames_ = bufferFrames;
    }
    void removeTap() override {
        layer_->log("microphone.removeTap");
        removeTapQuietly();
    }
    void prepare() override { layer_->log("microphone.prepare"); }
    [[nodiscard]] std::optional<std::string> start() override {
        layer_->log("microphone.start");
        std::lock_guard guard(layer_->lock_);
        return layer_->inputStartFailure_;
    }
    void stop() override { layer_->log("microphone.stop"); }
    void reset() override { layer_->log("microphone.reset"); }

private:
    // Clearing an empty slot changes nothing, so removal may be repeated. It must not run from
    // inside the tap block: pushMicrophone() holds deliveryLock_ there, and a thread cannot take
    // that mutex twice.
    void removeTapQuietly() {
        std::lock_guard delivery(layer_->deliveryLock_);
        std::lock_guard guard(layer_->lock_);
        layer_->microphoneTap_ = nullptr;
    }
    std::shared_ptr<InMemoryAudioLayer> layer_;
};

// Taps report 48 kHz stereo float until setTapFormat() says otherwise.
InMemoryAudioLayer::InMemoryAudioLayer() : tapFormat_(float32Format(48'000, 2)) {}
InMemoryAudioLayer::~InMemoryAudioLayer() = default;

AudioLayer InMemoryAudioLayer::layer() {
    // The object must already be owned by a shared_ptr, otherwise shared_from_this() throws. One
    // object fills all three roles, so calls through any of them share the same log and state.
    auto self = shared_from_this();
    return AudioLayer{self, self, self};
}

void InMemoryAudioLayer::log(const std::string& entry) {
    std::lock_guard guard(lock_);
    calls_.push_back(entry);
}

OSStatus InMemoryAudioLayer::record(const std::string& call, const std::string& arguments) {
    std::lock_guard guard(lock_);
    // Logged before the failure lookup, so a call that fails still shows up.
    calls_.push_back(arguments.empty() ? call : call + " " + arguments);
    auto found = failures_.find(call);
    // A used-up queue stays in the map as an empty list, hence the second test.
    if (found == failures_.end() || found->second.empty()) return noErr;
    const OSStatus status = found->second.front();
    // One status per call, oldest first: failCall("deviceStart", 5) made twice lets two starts
    // return 5 and the third return noErr. Queuing noErr first lets one call through before a
    // failure.
    found->second.erase(found->second.begin());
    return status;
}

void InMemoryAudioLayer::setOwnPID(std::int32_t pid) {
    std::lock_guard guard(lock_);
    ownPID_ = pid;
}
void InMemoryAudioLayer::addProcess(Process process) {
    std::lock_guard guard(lock_);
    processes_.push_back(std::move(process));
}
void InMemoryAudioLayer::addDevice(Device device) {
    std::lock_guard guard(lock_);
    devices_.push_back(std::move(device));
}
void InMemoryAudioLayer::removeDevice(const std::string& uid) {
    std::lock_guard guard(lock_);
    // A device without a uid never matches. Aggregate devices are kept in another table and are
    // not touched.
    std::erase_if(devices_, [&uid](const Device& device) { return device.uid == uid; });
}
void InMemoryAudioLayer::setAppName(const std::string& appID, std::string name) {
    std::lock_guard guard(lock_);
    appNames_[appID] = std::move(name);
}
void InMemoryAudioLayer::failCall(const std::string& call, OSStatus status) {
    std::lock_guard guard(lock_);
    failures_[call].push_back(status);
}
void InMemoryAudioLayer::setTapFormat(AudioStreamBasicDescription format) {
    std::lock_guard guard(lock_);
    tapFormat_ = format;
}
void InMemoryAudioLayer::setTapReturnsNoUID(bool value) {
    std::lock_guard guard(lock_);
    tapReturnsNoUID_ = value;
}
void InMemoryAudioLayer::setPlaybackEngineStartFailure(std::optional<std::string> description) {
    std::lock_guard guard(lock_);
    playbackStartFailure_ = std::move(description);
}
void InMemoryAudioLayer::setPlaybackEngineUnavailable(bool value) {
    std::lock_guard guard(lock_);
    playbackUnavailable_ = value;
}
void InMemoryAudioLayer::setInputFormat(AudioFormat format) {
    std::lock_guard guard(lock_);
    inputFormat_ = format;
}
void InMemoryAudioLayer::setInputStartFailure(std::optional<std::string> description) {
    std::lock_guard guard(lock_);
    inputStartFailure_ = std::move(description);
}
void InMemoryAudioLayer::setPermission(bool granted) {
    std::lock_guard guard(lock_);
    permission_ = granted;
}
void InMemoryAudioLayer::closeScheduleGate() {
    std::lock_guard guard(lock_);
    // Holds only calls that arrive from now on; buffers already scheduled stay in their records.
    scheduleGateOpen_ = false;
}
void InMemoryAudioLayer::openScheduleGate() {
    {
        std::lock_guard guard(lock_);
        scheduleGateOpen_ = true;
    }
    // Several threads may be waiting, so all are woken. The lock is already released, so they need
    // not block on this thread.
    gateChanged_.notify_all();
}

int InMemoryAudioLayer::schedulesWaitingAtGate() const {
    std::lock_guard guard(lock_);
    return waitingAtGate_;
}

bool InMemoryAudioLayer::deliver(const std::vector<std::vector<float>>& buffers, std::uint32_t channelsPerBuffer) {
    std::vector<AudioBuffer> list;
    for (const auto& buffer : buffers) {
        // The size is in bytes: 480 stereo frames are 960 floats of 4 bytes, so 3840. The samples
        // are not copied here; the pointers hold because delivery ends before this method returns.
        list.push_back(AudioBuffer{channelsPerBuffer, static_cast<std::uint32_t>(buffer.size() * sizeof(float)),
                                   buffer.data()});
    }
    return deliverRaw(list);
}

bool InMemoryAudioLayer::deliverRaw(AudioBufferList buffers) {
    // Held for the whole delivery, so another thread that stops or destroys a block waits until
    // the blocks have returned. A block must not do so itself, as its own thread already holds
    // this mutex.
    std::lock_guard delivery(deliveryLock_);
    std::vector<AudioDeviceIOBlock> running;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, proc] : ioProcs_) {
            // Blocks are copied so that lock_ can be released before they run; a block may then
            // use nodes or other calls that need lock_.
            if (proc.running) running.push_back(proc.block);
        }
    }
    // Blocks run on the caller's thread in order of proc ID, since the map is sorted by it.
    for (const auto& block : running) block(buffers);
    return !running.empty();
}

bool InMemoryAudioLayer::pushMicrophone(const AudioPCMBuffer& buffer) {
    std::lock_guard delivery(deliveryLock_);
    InputTapBlock block;
    {
        // The same pattern as in deliverRaw(): copy under lock_, then call with only deliveryLock_
        // held.
        std::lock_guard guard(lock_);
        block = microphoneTap_;
    }
    if (!block) return false;
    block(buffer);
    return true;
}

// Returns a snapshot, so later calls do not change a vector the test already holds.
std::vector<std::string> InMemoryAudioLayer::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}
void InMemoryAudioLayer::clearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}
int InMemoryAudioLayer::liveTaps() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(taps_.size());
}
int InMemoryAudioLayer::liveAggregateDevices() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(aggregates_.size());
}
int InMemoryAudioLayer::livePlaybackEngines() const {
    std::lock_guard guard(lock_);
    return livePlaybackEngines_;
}
int InMemoryAudioLayer::liveCaptureEngines() const {
    std::lock_guard guard(lock_);
    return liveCaptureEngines_;
}
int InMemoryAudioLayer::mostTapsAtOnce() const {
    std::lock_guard guard(lock_);
    return mostTaps_;
}
int InMemoryAudioLayer::mostPlaybackEnginesAtOnce() const {
    std::lock_guard guard(lock_);
    return mostEngines_;
}
std::optional<TapDescription> InMemoryAudioLayer::lastTapDescription() const {
    std::lock_guard guard(lock_);
    return lastTap_;
}
std::optional<AggregateDeviceDescription> InMemoryAudioLayer::lastAggregateDescription() const {
    std::lock_guard guard(lock_);
    return lastAggregate_;
}
std::optional<AudioObjectID> InMemoryAudioLayer::lastOutputDevice() const {
    std::lock_guard guard(lock_);
    return lastOutputDevice_;
}
std::optional<InMemoryAudioLayer::NodeRecord> InMemoryAudioLayer::node(const std::string& name) const {
    std::lock_guard guard(lock_);
    // Searched from the newest back, since each engine reuses the same names. When two engines in
    // turn have made two nodes each, "translated" finds the third record, not the first.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        // The copy is made under lock_, so the test can inspect it while the node goes on
        // changing.
        if ((*it)->name == name) return **it;
    }
    return std::nullopt;
}
bool InMemoryAudioLayer::microphoneTapInstalled() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(microphoneTap_);
}
std::uint32_t InMemoryAudioLayer::microphoneTapBufferFrames() const {
    std::lock_guard guard(lock_);
    return microphoneTapFrames_;
}

// --- AudioHardware ---

std::int32_t InMemoryAudioLayer::currentProcessID() const {
    std::lock_guard guard(lock_);
    return ownPID_;
}

OSStatus InMemoryAudioLayer::objectListSize(ObjectList list, std::uint32_t& byteSize) {
    const char* name = list == ObjectList::processes ? "processes" : "devices";
    // record() takes lock_ itself, so it has to finish before the guard below. On failure byteSize
    // is left as it was.
    if (const OSStatus status = record("objectListSize", name); status != noErr) return status;
    std::lock_guard guard(lock_);
    const std::size_t count = list == ObjectList::processes ? processes_.size() : devices_.size();
    // Four bytes per object ID: three devices give 12.
    byteSize = static_cast<std::uint32_t>(4 * count);
    return noErr;
}

OSStatus InMemoryAudioLayer::objectList(ObjectList list, std::vector<AudioObjectID>& ids) {
    const char* name = list == ObjectList::processes ? "processes" : "devices";
    if (const OSStatus status = record("objectList", name); status != noErr) return status;
    std::lock_guard guard(lock_);
    std::vector<AudioObjectID> all;
    if (list == ObjectList::processes) {
        for (const auto& process : processes_) all.push_back(process.id);
    } else {
        for (const auto& device : devices_) all.push_back(device.id);
    }
    // ids arrives sized by the caller and is only ever shrunk. Sized 3 with 2 devices present, it
    // becomes 2; sized 1, it gets just the first. A list that changed since the size call is thus
    // handled without reading past its end.
    if (all.size() < ids.size()) ids.resize(all.size());
    std::copy_n(all.begin(), ids.size(), ids.begin());
    return noErr;
}

OSStatus InMemoryAudioLayer::translatePIDToProcessObject(std::int32_t pid, AudioObjectID& process) {
    if (const OSStatus status = record("translatePIDToProcessObject", std::to_string(pid)); status != noErr) return status;
    std::lock_guard guard(lock_);
    auto found = std::find_if(processes_.begin(), processes_.end(), [pid](const Process& p) { return p.pid == pid; });
    // An unknown pid is not an error: the call succeeds with object 0, which the caller has to
    // check for.
    process = found == processes_.end() ? 0 : found->id;
    return noErr;
}

// Expands to a whole method body, returns included, and relies on a parameter named process. A
// scripted failure comes first, then the bad object error for an unknown ID; in both cases the
// output stays untouched.
#define ORV_PROCESS_READ(call, field, out)                                                                        \
    if (const OSStatus status = record(call, std::to_string(process)); status != noErr) return status;           \
    std::lock_guard guard(lock_);                                                                                 \
    auto found = std::find_if(processes_.begin(), processes_.end(), [process](const Process& p) { return p.id == process; }); \
    if (found == processes_.end()) return kAudioHardwareBadObjectError;                                           \
    out = found->field;                                                                                           \
    return noErr;

OSStatus InMemoryAudioLayer::processIsRunningOutput(AudioObjectID process, std::uint32_t& isRunningOutput) {
    ORV_PROCESS_READ("processIsRunningOutput", runningOutput, isRunningOutput)
}
OSStatus InMemoryAudioLayer::processAppID(AudioObjectID process, std::optional<std::string>& appID) {
    // The first appID names the field of Process, the second the output parameter.
    ORV_PROCESS_READ("processAppID", appID, appID)
}
OSStatus InMemoryAudioLayer::processPID(AudioObjectID process, std::int32_t& pid) {
    ORV_PROCESS_READ("processPID", pid, pid)
}
#undef ORV_PROCESS_READ

std::optional<std::string> InMemoryAudioLayer::runningApplicationName(std::int32_t pid) {
    std::lock_guard guard(lock_);
    auto found = std::find_if(processes_.begin(), processes_.end(), [pid](const Process& p) { return p.pid == pid; });
    // Empty both for an unknown pid and for a process without a name. Like appName(), this lookup
    // is not logged and cannot be given a scripted failure.
    return found == processes_.end() ? std::nullopt : found->applicationName;
}

std::optional<std::string> InMemoryAudioLayer::appName(const std::string& appID) {
    std::lock_guard guard(lock_);
    auto found = appNames_.find(appID);
    return found == appNames_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

OSStatus InMemoryAudioLayer::translateUIDToDevice(const std::string& uid, AudioObjectID& device) {
    if (const OSStatus status = record("translateUIDToDevice", uid); status != noErr) return status;
    std::lock_guard guard(lock_);
    auto found = std::find_if(devices_.begin(), devices_.end(), [&uid](const Device& d) { return d.uid == uid; });
    // No match gives 0 with noErr, as for pids. If two devices share a uid, the one added first
    // wins.
    device = found == devices_.end() ? 0 : found->id;
    return noErr;
}

// Works like the process macro, but on a parameter named device. Only devices_ is searched, so an
// aggregate device's ID normally gets the bad object error, as does a device removed after it was
// listed.
#define ORV_DEVICE_READ(call, field, out)                                                                        \
    if (const OSStatus status = record(call, std::to_string(device)); status != noErr) return status;            \
    std::lock_guard guard(lock_);                                                                                \
    auto found = std::find_if(devices_.begin(), devices_.end(), [device](const Device& d) { return d.id == device; }); \
    if (found == devices_.end()) return kAudioHardwareBadObjectError;                                            \
    out = found->field;                                                                                          \
    return noErr;

OSStatus InMemoryAudioLayer::deviceOutputStreamConfiguration(AudioObjectID device, std::vector<std::uint32_t>& channels) {
    ORV_DEVICE_READ("deviceOutputStreamConfiguration", outputChannels, channels)
}
OSStatus InMemoryAudioLayer::deviceIsAlive(AudioObjectID device, std::uint32_t& isAlive) {
    // A test can lose a device in two ways: listed with alive 0, which answers noErr and 0, or
    // removed, which answers the bad object error.
    ORV_DEVICE_READ("deviceIsAlive", alive, isAlive)
}
OSStatus InMemoryAudioLayer::deviceUID(AudioObjectID device, std::optional<std::string>& uid) {
    ORV_DEVICE_READ("deviceUID", uid, uid)
}
OSStatus InMemoryAudioLayer::deviceName(AudioObjectID device, std::optional<std::string>& name) {
    ORV_DEVICE_READ("deviceName", name, name)
}
#undef ORV_DEVICE_READ

OSStatus InMemoryAudioLayer::createProcessTap(const TapDescription& description, AudioObjectID& tap) {
    // A failed creation uses up no ID and leaves the output, the peak count and the last
    // description unchanged.
    if (const OSStatus status = record("createProcessTap"); status != noErr) return status;
    std::lock_guard guard(lock_);
    // Taps and aggregate devices draw from one counter, so their IDs do not coincide. If the tap
    // comes first it gets 1000 and the uid "tap-1000".
    tap = nextObjectID_++;
    taps_[tap] = "tap-" + std::to_string(tap);
    lastTap_ = description;
    mostTaps_ = std::max(mostTaps_, static_cast<int>(taps_.size()));
    return noErr;
}

OSStatus InMemoryAudioLayer::tapUID(AudioObjectID tap, std::optional<std::string>& uid) {
    if (const OSStatus status = record("tapUID"); status != noErr) return status;
    std::lock_guard guard(lock_);
    auto found = taps_.find(tap);
    if (found == taps_.end()) return kAudioHardwareBadObjectError;
    // With the switch set, the call still succeeds but yields no uid, a case apart from a failing
    // status.
    uid = tapReturnsNoUID_ ? std::nullopt : std::optional<std::string>(found->second);
    return noErr;
}

OSStatus InMemoryAudioLayer::tapFormat(AudioObjectID tap, AudioStreamBasicDescription& format) {
    if (const OSStatus status = record("tapFormat"); status != noErr) return status;
    std::lock_guard guard(lock_);
    if (!taps_.contains(tap)) return kAudioHardwareBadObjectError;
    format = tapFormat_;
    return noErr;
}

OSStatus InMemoryAudioLayer::destroyProcessTap(AudioObjectID tap) {
    // Unlike in creation, a scripted failure does not stop the work: the tap is removed and the
    // status is only reported. An unknown ID removes nothing and is no error.
    const OSStatus status = record("destroyProcessTap");
    std::lock_guard guard(lock_);
    taps_.erase(tap);
    return status;
}

OSStatus InMemoryAudioLayer::createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID& device) {
    if (const OSStatus status = record("createAggregateDevice"); status != noErr) return status;
    std::lock_guard guard(lock_);
    device = nextObjectID_++;
    aggregates_[device] = description;
    lastAggregate_ = description;
    return noErr;
}

OSStatus InMemoryAudioLayer::destroyAggregateDevice(AudioObjectID device) {
    const OSStatus status = record("destroyAggregateDevice");
    // Taken after logging, so the log shows the call even while it waits for a delivery to end.
    std::lock_guard delivery(deliveryLock_);
    std::lock_guard guard(lock_);
    aggregates_.erase(device);
    // Blocks go with their device, so a proc that was never stopped or destroyed receives nothing
    // more.
    std::erase_if(ioProcs_, [device](const auto& entry) { return entry.second.device == device; });
    return status;
}

OSStatus InMemoryAudioLayer::createIOProcID(AudioObjectID device, AudioDeviceIOBlock block,
                                            std::optional<AudioDeviceIOProcID>& procID) {
    if (const OSStatus status = record("createIOProcID"); status != noErr) return status;
    std::lock_guard guard(lock_);
    // Blocks can be registered only on a live aggregate device, not on one added with addDevice().
    if (!aggregates_.contains(device)) return kAudioHardwareBadObjectError;
    procID = nextProcID_++;
    // Starts out not running: deliveries skip the block until deviceStart() is called with this
    // ID.
    ioProcs_[*procID] = IOProc{device, std::move(block), false};
    return noErr;
}

OSStatus InMemoryAudioLayer::deviceStart(AudioObjectID, AudioDeviceIOProcID procID) {
    if (const OSStatus status = record("deviceStart"); status != noErr) return status;
    std::lock_guard guard(lock_);
    // The proc is found by its ID alone; the device argument is ignored. A delivery in progress
    // works on its own copy of the list, so a block started now joins from the next one.
    auto found = ioProcs_.find(procID);
    if (found == ioProcs_.end()) return kAudioHardwareBadObjectError;
    found->second.running = true;
    return noErr;
}

OSStatus InMemoryAudioLayer::deviceStop(AudioObjectID, AudioDeviceIOProcID procID) {
    const OSStatus status = record("deviceStop");
    // Waits for a delivery in progress, so when this returns the block has finished and stays idle
    // until started again. That holds even if the returned status is a failure.
    std::lock_guard delivery(deliveryLock_);
    std::lock_guard guard(lock_);
    if (auto found = ioProcs_.find(procID); found != ioProcs_.end()) found->second.running = false;
    return status;
}

OSStatus InMemoryAudioLayer::destroyIOProcID(AudioObjectID, AudioDeviceIOProcID procID) {
    const OSStatus status = record("destroyIOProcID");
    std::lock_guard delivery(deliveryLock_);
    std::lock_guard guard(lock_);
    // The block is released whatever the status, and destroying without a prior stop works too.
    ioProcs_.erase(procID);
    return status;
}

std::unique_ptr<PlaybackEngine> InMemoryAudioLayer::makePlaybackEngine() {
    log("makePlaybackEngine");
    {
        // This scope ends before the engine is built, because the Engine constructor takes lock_
        // again.
        std::lock_guard guard(lock_);
        if (playbackUnavailable_) return nullptr;
    }
    return std::make_unique<Engine>(shared_from_this());
}

std::unique_ptr<InputCaptureEngine> InMemoryAudioLayer::makeInputCaptureEngine() {
    log("makeInputCaptureEngine");
    return std::make_unique<Microphone>(shared_from_this());
}

void InMemoryAudioLayer::requestAudioCaptureAccess(std::function<void(bool granted)> completion) {
    log("requestAudioCaptureAccess");
    bool granted = false;
    {
        std::lock_guard guard(lock_);
        granted = permission_;
    }
    // Called before this method returns, on the same thread, and without lock_ held, so the
    // completion may call back into the layer.
    completion(granted);
}

}  // namespace orvanelle::test
