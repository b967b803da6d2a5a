/*
 * Presents a PulseAudio server as numbered processes, devices, taps and aggregate devices.
 * Questions about clients and sinks are answered from `state_`, a snapshot that refresh()
 * replaces; property reads of one object work on a copy, so `lock_` is not held while they look
 * things up. Recording is set up in steps: a tap, an aggregate device naming that tap's UID, an IO
 * proc on the aggregate, then deviceStart, which combines the three into a running capture.
 * deviceStop, destroyAggregateDevice and the destructor take captures out of the maps under
 * `lock_` and end them after releasing it.
 */
#include "platform/audio/pulse/PulseAudioHardware.h"

#include "platform/audio/pulse/PulseAudioStatus.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <algorithm>

namespace orvanelle::platform::audio::pulse {

namespace {

// Index 0 becomes object 1 and index 4 object 5, which leaves 0 free to mean "no object". Clients
// and sinks are numbered separately, so client 4 and sink 4 are both object 5; the method called
// decides which is meant.
AudioObjectID objectFor(std::uint32_t index) { return index + 1; }
// Rule out object 0 before calling this: it would yield the largest 32-bit index instead of an
// error.
std::uint32_t indexOf(AudioObjectID object) { return object - 1; }

}  // namespace

PulseAudioHardware::PulseAudioHardware(std::shared_ptr<PulseAudioContext> context) : context_(std::move(context)) {}

// Swapping the map out lets the captures end with `lock_` free, so their teardown cannot block on
// a thread that is waiting for this mutex.
PulseAudioHardware::~PulseAudioHardware() {
    std::map<AudioObjectID, Aggregate> aggregates;
    {
        std::lock_guard guard(lock_);
        aggregates.swap(aggregates_);
    }
    // Running taps stop here, giving every input back to its sink.
    aggregates.clear();
}

std::int32_t PulseAudioHardware::currentProcessID() const { return context_->ownPID(); }

// Reads into a local first, so `lock_` is held only for the move and a failed read leaves the
// previous snapshot in place.
OSStatus PulseAudioHardware::refresh() {
    PulseServerState state;
    if (const int error = context_->readState(state); error != PA_OK) return statusFromPulseError(error);
    std::lock_guard guard(lock_);
    state_ = std::move(state);
    return noErr;
}

// Copies the snapshot if `known` accepts it, otherwise refreshes once and copies the result. noErr
// does not promise that the object was found: `known` is not tested again after the refresh, so
// callers look the object up in `state` themselves and answer a bad object if it is still absent.
OSStatus PulseAudioHardware::stateKnowing(const std::function<bool(const PulseServerState&)>& known,
                                          PulseServerState& state) {
    {
        std::lock_guard guard(lock_);
        if (known(state_)) {
            state = state_;
            return noErr;
        }
    }
    // refresh() takes `lock_` itself, and the mutex is not recursive, so the block above has to
    // release it first.
    if (const OSStatus status = refresh(); status != noErr) return status;
    std::lock_guard guard(lock_);
    state = state_;
    return noErr;
}

// The result is looked up in the `state` passed in, so callers keep that copy alive while they use
// the pointer.
const PulseClient* PulseAudioHardware::clientFor(const PulseServerState& state, AudioObjectID process) const {
    return process == 0 ? nullptr : state.client(indexOf(process));
}

// Treats a tap's private sink like a missing one, so a caller who guesses its number gets the same
// bad object answer as for a removed sink.
const PulseSink* PulseAudioHardware::listedSink(const PulseServerState& state, AudioObjectID device) const {
    const PulseSink* sink = device == 0 ? nullptr : state.sink(indexOf(device));
    return sink != nullptr && !context_->isPrivateSink(sink->name) ? sink : nullptr;
}

// Builds the real list to measure it, so asking for the size costs a server read too. The 1024
// slots are the capacity handed to objectList, which shrinks `ids` to what it found: 3 listed
// sinks give the size of 3 ids, and a longer list counts as 1024.
OSStatus PulseAudioHardware::objectListSize(ObjectList list, std::uint32_t& byteSize) {
    std::vector<AudioObjectID> ids(1024);
    if (const OSStatus status = objectList(list, ids); status != noErr) return status;
    byteSize = static_cast<std::uint32_t>(ids.size() * sizeof(AudioObjectID));
    return noErr;
}

// On entry the size of `ids` is the caller's capacity; on success it is the number of ids
// returned. On failure `ids` is untouched.
OSStatus PulseAudioHardware::objectList(ObjectList list, std::vector<AudioObjectID>& ids) {
    if (const OSStatus status = refresh(); status != noErr) return status;
    std::vector<AudioObjectID> all;
    {
        std::lock_guard guard(lock_);
        if (list == ObjectList::processes) {
            for (const auto& client : state_.clients) all.push_back(objectFor(client.index));
        } else {
            for (const auto& sink : state_.sinks) {
                if (!context_->isPrivateSink(sink.name)) all.push_back(objectFor(sink.index));
            }
        }
    }
    // Extra entries are cut off without an error: 5 clients and room for 3 give the first 3 in
    // snapshot order.
    if (all.size() > ids.size()) all.resize(ids.size());
    ids = std::move(all);
    return noErr;
}

// Refreshes each time, so a client that has just connected is found. No match is not an error: the
// answer is noErr with `process` 0.
OSStatus PulseAudioHardware::translatePIDToProcessObject(std::int32_t pid, AudioObjectID& process) {
    if (const OSStatus status = refresh(); status != noErr) return status;
    std::lock_guard guard(lock_);
    process = 0;
    for (const auto& client : state_.clients) {
        // The loop runs on after a match, so when one process holds several connections the last
        // client listed wins.
        if (client.pid == pid) process = objectFor(client.index);
    }
    return noErr;
}

// A process counts as running when at least one of its sink inputs is uncorked; a client without
// inputs, or with paused ones only, gives 0. For a known client this is as recent as the last
// refresh, since only an unknown one triggers a new read.
OSStatus PulseAudioHardware::processIsRunningOutput(AudioObjectID process, std::uint32_t& isRunningOutput) {
    PulseServerState state;
    const auto known = [&](const PulseServerState& s) { return clientFor(s, process) != nullptr; };
    if (const OSStatus status = stateKnowing(known, state); status != noErr) return status;
    if (!known(state)) return kAudioHardwareBadObjectError;
    isRunningOutput = std::any_of(state.inputs.begin(), state.inputs.end(), [&](const PulseSinkInput& input) {
        return input.client == indexOf(process) && !input.corked;
    }) ? 1U : 0U;
    return noErr;
}

OSStatus PulseAudioHardware::processAppID(AudioObjectID process, std::optional<std::string>& appID) {
    PulseServerState state;
    const auto known = [&](const PulseServerState& s) { return clientFor(s, process) != nullptr; };
    if (const OSStatus status = stateKnowing(known, state); status != noErr) return status;
    const PulseClient* client = clientFor(state, process);
    if (client == nullptr) return kAudioHardwareBadObjectError;
    // An empty id is reported as nullopt with noErr, so callers can tell "has no app id" from "no
    // such process".
    appID = client->appID.empty() ? std::nullopt : std::optional(client->appID);
    return noErr;
}

OSStatus PulseAudioHardware::processPID(AudioObjectID process, std::int32_t& pid) {
    PulseServerState state;
    const auto known = [&](const PulseServerState& s) { return clientFor(s, process) != nullptr; };
    if (const OSStatus status = stateKnowing(known, state); status != noErr) return status;
    const PulseClient* client = clientFor(state, process);
    if (client == nullptr) return kAudioHardwareBadObjectError;
    pid = client->pid;
    return noErr;
}

// Searches the current snapshot without asking the server, so it finds nothing before the first
// refresh. Clients of the same pid with an empty name are passed over in favour of a later one
// that has a name.
std::optional<std::string> PulseAudioHardware::runningApplicationName(std::int32_t pid) {
    std::lock_guard guard(lock_);
    for (const auto& client : state_.clients) {
        if (client.pid == pid && !client.applicationName.empty()) return client.applicationName;
    }
    return std::nullopt;
}

std::optional<std::string> PulseAudioHardware::appName(const std::string& appID) {
    std::lock_guard guard(lock_);
    for (const auto& client : state_.clients) {
        if (client.appID == appID && !client.binary.empty()) return client.binary;
    }
    return std::nullopt;
}

// A device's UID is its sink name. An unknown name and a tap's private sink both give noErr with
// `device` 0.
OSStatus PulseAudioHardware::translateUIDToDevice(const std::string& uid, AudioObjectID& device) {
    if (const OSStatus status = refresh(); status != noErr) return status;
    std::lock_guard guard(lock_);
    const PulseSink* sink = state_.sink(uid);
    device = sink != nullptr && !context_->isPrivateSink(sink->name) ? objectFor(sink->index) : 0;
    return noErr;
}

// Common path of the device properties. `read` runs without `lock_` on a sink from the local copy,
// so it must copy what it needs and not keep the reference; it is not called when the device is
// unknown, which leaves the caller's output unchanged.
OSStatus PulseAudioHardware::withSink(AudioObjectID device, const std::function<void(const PulseSink&)>& read) {
    PulseServerState state;
    const auto known = [&](const PulseServerState& s) { return listedSink(s, device) != nullptr; };
    if (const OSStatus status = stateKnowing(known, state); status != noErr) return status;
    const PulseSink* sink = listedSink(state, device);
    if (sink == nullptr) return kAudioHardwareBadObjectError;
    read(*sink);
    return noErr;
}

OSStatus PulseAudioHardware::deviceOutputStreamConfiguration(AudioObjectID device, std::vector<std::uint32_t>& channels) {
    return withSink(device, [&](const PulseSink& sink) { channels = {sink.channels}; });
}

OSStatus PulseAudioHardware::deviceIsAlive(AudioObjectID device, std::uint32_t& isAlive) {
    // A sink the server lists is present; a removed one is unknown and answers a bad object.
    return withSink(device, [&](const PulseSink&) { isAlive = 1; });
}

OSStatus PulseAudioHardware::deviceUID(AudioObjectID device, std::optional<std::string>& uid) {
    return withSink(device, [&](const PulseSink& sink) { uid = sink.name; });
}

OSStatus PulseAudioHardware::deviceName(AudioObjectID device, std::optional<std::string>& name) {
    return withSink(device, [&](const PulseSink& sink) { name = sink.description.empty() ? sink.name : sink.description; });
}

std::optional<std::string> PulseAudioHardware::sinkName(AudioObjectID device) {
    std::optional<std::string> name;
    if (withSink(device, [&](const PulseSink& sink) { name = sink.name; }) != noErr) return std::nullopt;
    return name;
}

// Only records the description; no audio flows yet. Connecting first makes an unreachable server
// fail here, before a number is used up.
OSStatus PulseAudioHardware::createProcessTap(const TapDescription& description, AudioObjectID& tap) {
    if (const int error = context_->connect(); error != PA_OK) return statusFromPulseError(error);
    std::lock_guard guard(lock_);
    // Taps and aggregate devices draw from the same counter, so they never share a number. The
    // first one is 0x40000000, which makes the UID suffix ".tap.1073741824".
    tap = nextObject_++;
    taps_[tap] = Tap{description, context_->options().identifierPrefix + ".tap." + std::to_string(tap)};
    return noErr;
}

OSStatus PulseAudioHardware::tapUID(AudioObjectID tap, std::optional<std::string>& uid) {
    std::lock_guard guard(lock_);
    const auto found = taps_.find(tap);
    if (found == taps_.end()) return kAudioHardwareBadObjectError;
    uid = found->second.uid;
    return noErr;
}

// Every tap has the same fixed format, whatever the tapped processes play, so the number is
// checked only for existence.
OSStatus PulseAudioHardware::tapFormat(AudioObjectID tap, AudioStreamBasicDescription& format) {
    std::lock_guard guard(lock_);
    if (!taps_.contains(tap)) return kAudioHardwareBadObjectError;
    format = float32Format(PulseAudioTapCapture::sampleRate, PulseAudioTapCapture::channels);
    return noErr;
}

// A capture already running keeps going, as it holds its own target. The aggregate can't be
// started anew afterwards, because deviceStart no longer finds the tap's UID.
OSStatus PulseAudioHardware::destroyProcessTap(AudioObjectID tap) {
    std::lock_guard guard(lock_);
    return taps_.erase(tap) == 1 ? noErr : kAudioHardwareBadObjectError;
}

// Accepts exactly one tap, which must exist already. Only its UID is stored, so the description is
// looked up again at each start.
OSStatus PulseAudioHardware::createAggregateDevice(const AggregateDeviceDescription& description, AudioObjectID& device) {
    std::lock_guard guard(lock_);
    if (description.taps.size() != 1) return kAudio_ParamError;
    const bool known = std::any_of(taps_.begin(), taps_.end(),
                                   [&](const auto& entry) { return entry.second.uid == description.taps.front().uid; });
    if (!known) return kAudioHardwareBadObjectError;
    device = nextObject_++;
    aggregates_[device].tapUID = description.taps.front().uid;
    return noErr;
}

OSStatus PulseAudioHardware::destroyAggregateDevice(AudioObjectID device) {
    // Declared outside the locked block so that it outlives the guard: the aggregate and its
    // running captures are destroyed on return, with `lock_` released.
    std::unique_ptr<Aggregate> removed;
    {
        std::lock_guard guard(lock_);
        const auto found = aggregates_.find(device);
        if (found == aggregates_.end()) return kAudioHardwareBadObjectError;
        removed = std::make_unique<Aggregate>(std::move(found->second));
        aggregates_.erase(found);
    }
    return noErr;
}

OSStatus PulseAudioHardware::createIOProcID(AudioObjectID device, AudioDeviceIOBlock block,
                                            std::optional<AudioDeviceIOProcID>& procID) {
    std::lock_guard guard(lock_);
    const auto found = aggregates_.find(device);
    if (found == aggregates_.end()) return kAudioHardwareBadObjectError;
    const AudioDeviceIOProcID id = nextProc_++;
    found->second.procs[id] = std::move(block);
    procID = id;
    return noErr;
}

// Works in three phases: collect target and block under `lock_`, start the capture without it,
// then store the capture under it again. Starting a proc that already runs is a successful no-op.
OSStatus PulseAudioHardware::deviceStart(AudioObjectID device, AudioDeviceIOProcID procID) {
    PulseAudioTapTarget target;
    AudioDeviceIOBlock block;
    {
        std::lock_guard guard(lock_);
        const auto found = aggregates_.find(device);
        if (found == aggregates_.end() || !found->second.procs.contains(procID)) return kAudioHardwareBadObjectError;
        if (found->second.running.contains(procID)) return noErr;
        const auto tap = std::find_if(taps_.begin(), taps_.end(),
                                      [&](const auto& entry) { return entry.second.uid == found->second.tapUID; });
        if (tap == taps_.end()) return kAudioHardwareBadObjectError;
        const TapDescription& description = tap->second.description;
        target.everythingExcept = description.kind == TapDescription::Kind::globalExcludingProcesses;
        // Object numbers turn back into client indexes here, so object 5 becomes client 4. A 0, as
        // translatePIDToProcessObject gives for an unknown pid, names no client and is skipped.
        for (const AudioObjectID process : description.processes) {
            if (process != 0) target.clients.push_back(indexOf(process));
        }
        target.appIDs = description.appIDs;
        target.muted = description.muteBehavior != TapMuteBehavior::unmuted;
        // Copied, not moved, so the proc stays registered and can be started again after a stop.
        block = found->second.procs[procID];
    }
    auto capture = std::make_unique<PulseAudioTapCapture>(*context_, std::move(target), std::move(block));
    if (const int error = capture->start(); error != PA_OK) return statusFromPulseError(error);
    std::lock_guard guard(lock_);
    const auto found = aggregates_.find(device);
    // The device may have been destroyed while the capture was starting. The guard is then
    // released before `capture`, declared earlier, is destroyed, so this teardown also runs
    // without `lock_`.
    if (found == aggregates_.end()) return kAudioHardwareBadObjectError;
    found->second.running[procID] = std::move(capture);
    return noErr;
}

// Stopping a proc that isn't running succeeds, which lets destroyIOProcID call this for one that
// was never started.
OSStatus PulseAudioHardware::deviceStop(AudioObjectID device, AudioDeviceIOProcID procID) {
    std::unique_ptr<PulseAudioTapCapture> stopped;
    {
        std::lock_guard guard(lock_);
        const auto found = aggregates_.find(device);
        if (found == aggregates_.end()) return kAudioHardwareBadObjectError;
        const auto running = found->second.running.find(procID);
        if (running == found->second.running.end()) return noErr;
        stopped = std::move(running->second);
        found->second.running.erase(running);
    }
    // Ends the capture after `lock_` is released and before returning.
    stopped.reset();
    return noErr;
}

// Stops first, so the capture using the block is gone before the proc is forgotten. This call has
// to come before the guard, since deviceStop locks the same mutex.
OSStatus PulseAudioHardware::destroyIOProcID(AudioObjectID device, AudioDeviceIOProcID procID) {
    if (const OSStatus status = deviceStop(device, procID); status != noErr) return status;
    std::lock_guard guard(lock_);
    const auto found = aggregates_.find(device);
    if (found == aggregates_.end()) return kAudioHardwareBadObjectError;
    return found->second.procs.erase(procID) == 1 ? noErr : kAudioHardwareBadObjectError;
}

void PulseAudioHardware::setServiceLostListener(std::function<void()> listener) {
    context_->setServiceLostListener(std::move(listener));
}

std::vector<std::uint32_t> PulseAudioHardware::tappedInputs(AudioObjectID device) const {
    std::lock_guard guard(lock_);
    std::vector<std::uint32_t> inputs;
    const auto found = aggregates_.find(device);
    if (found == aggregates_.end()) return inputs;
    for (const auto& [id, capture] : found->second.running) {
        const auto tapped = capture->tappedInputs();
        inputs.insert(inputs.end(), tapped.begin(), tapped.end());
    }
    return inputs;
}

}  // namespace orvanelle::platform::audio::pulse
