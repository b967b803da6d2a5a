/*
 * Serves the sound-server interface from one shared libpulse context. Lists are built from a fresh
 * state snapshot on each call, while captures and playbacks are handed to the classes that run
 * them. Whatever needs the server passes through `connect` first, and a libpulse error there or in
 * a state read leaves as an exception that names the operation. Sink changes are watched on a
 * separate thread that compares event counts, so its callback runs on that thread and not on the
 * caller's.
 */
#include "platform/audio/pulse/PulseAudioSoundServer.h"

#include "platform/audio/pulse/PulseAudioError.h"
#include "platform/audio/pulse/PulseAudioMicrophoneCapture.h"
#include "platform/audio/pulse/PulseAudioPlayback.h"
#include "platform/audio/pulse/PulseAudioPrivateSink.h"
#include "platform/audio/pulse/PulseAudioStreamCapture.h"

#include <pthread.h>
#include <pulse/def.h>
#include <pulse/version.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvanelle::platform::audio::pulse {

namespace {

using Operation = SoundServerError::Operation;

// Calls `changed` on a thread of its own each time the sink counter moves; many events in a burst
// make one call. The thread owns what it uses, so that a watch ended from inside `changed` can
// let it finish on its own.
class PulseAudioSinkWatch final : public Subscription {
public:
    PulseAudioSinkWatch(std::shared_ptr<PulseAudioContext> context, std::function<void()> changed)
        : context_(std::move(context)), stopping_(std::make_shared<std::atomic<bool>>(false)) {
        using Events = PulseAudioContext::Events;
        // Counted on the caller's thread before the new one starts: a sink event that arrives
        // while the thread is still starting then differs from `first` and is reported, not lost.
        const std::uint64_t first = context_->eventCount(Events::sinks);
        thread_ = std::thread([context = context_, stopping = stopping_, changed = std::move(changed), first] {
            pthread_setname_np(pthread_self(), "orv-sink-watch");
            std::uint64_t seen = first;
            while (!*stopping) {
                // Woken by every sink event and by the stop; the deadline only bounds a lost wake-up.
                context->waitForEvent(Events::sinks, seen, std::chrono::seconds(30), [&] { return stopping->load(); });
                // Read before `changed` runs, so that an event during the call is not swallowed.
                // If the count goes from 3 to 7 in a burst, there is one call with `seen` at 7; an
                // event during that call makes it 8, and the next pass calls again.
                const std::uint64_t now = context->eventCount(Events::sinks);
                if (*stopping) return;
                // A wait that ended at its deadline with no new event makes no call.
                if (now == seen) continue;
                seen = now;
                changed();
            }
        });
    }

    ~PulseAudioSinkWatch() override {
        *stopping_ = true;
        // The flag must be set before the wake-up; otherwise the thread could wake, find it still
        // false and wait again until the deadline.
        context_->wake();
        // A thread cannot join itself, so a watch destroyed from inside `changed` lets its thread
        // go; the loop then ends at its next look at the flag.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            // From another thread, `changed` is finished for good once the destructor returns. The
            // destroying thread must therefore hold no lock that `changed` needs.
            thread_.join();
        }
    }

    PulseAudioSinkWatch(const PulseAudioSinkWatch&) = delete;
    PulseAudioSinkWatch& operator=(const PulseAudioSinkWatch&) = delete;

private:
    const std::shared_ptr<PulseAudioContext> context_;
    // Shared, because a detached thread still reads the flag after this object is gone.
    const std::shared_ptr<std::atomic<bool>> stopping_;
    std::thread thread_;
};

}  // namespace

void PulseAudioSoundServer::connect() {
    if (const int error = context_->connect(); error != PA_OK) throw pulseAudioError(Operation::connect, error);
}

// A failed connection is reported as `connect`, and only a failed read as `operation`, so the
// caller can tell the two apart.
PulseServerState PulseAudioSoundServer::readState(Operation operation) {
    connect();
    PulseServerState state;
    if (const int error = context_->readState(state); error != PA_OK) throw pulseAudioError(operation, error);
    return state;
}

std::vector<SoundClient> PulseAudioSoundServer::clients() {
    const PulseServerState state = readState(Operation::readClients);
    std::vector<SoundClient> clients;
    for (const auto& client : state.clients) {
        if (client.pid == context_->ownPID()) continue;
        // One uncorked input is enough: a client with a paused stream and a running one counts as
        // playing, and a client without inputs does not.
        const bool playing = std::any_of(state.inputs.begin(), state.inputs.end(), [&](const PulseSinkInput& input) {
            return input.client == client.index && !input.corked;
        });
        clients.push_back({client.index, client.pid, client.appID, client.applicationName, client.binary, playing});
    }
    return clients;
}

std::vector<Sink> PulseAudioSoundServer::sinks() {
    const PulseServerState state = readState(Operation::readSinks);
    std::vector<Sink> sinks;
    for (const auto& sink : state.sinks) {
        if (context_->isPrivateSink(sink.name)) continue;
        sinks.push_back({sink.name, sink.description.empty() ? sink.name : sink.description, sink.channels});
    }
    return sinks;
}

std::unique_ptr<Subscription> PulseAudioSoundServer::watchSinks(std::function<void()> changed) {
    // Events flow only on a connection.
    connect();
    return std::make_unique<PulseAudioSinkWatch>(context_, std::move(changed));
}

void PulseAudioSoundServer::setServerLostListener(std::function<void()> listener) {
    context_->setServerLostListener(std::move(listener));
}

std::unique_ptr<Capture> PulseAudioSoundServer::capture(const CaptureRequest& request, FrameHandler frames,
                                                        CaptureEndHandler ended) {
    // Needed before the start: a stream capture notes the current connection and throws when there
    // is none.
    connect();
    if (request.kind == CaptureRequest::Kind::microphone) {
        return PulseAudioMicrophoneCapture::start(context_, request, std::move(frames), std::move(ended));
    }
    // Both remaining kinds, chosen applications and everything else, share this class, which picks
    // its inputs by `request.kind`.
    return PulseAudioStreamCapture::start(context_, request, std::move(frames), std::move(ended));
}

std::unique_ptr<Playback> PulseAudioSoundServer::play(const PlaybackRequest& request) {
    connect();
    return PulseAudioPlayback::start(context_, request);
}

std::shared_ptr<PulseAudioSoundServer> makePulseAudioSoundServer(const PulseAudioContext::Options& options,
                                                                 const std::string& sinkGuardProgram) {
    auto context = std::make_shared<PulseAudioContext>(options, sinkGuardProgram);
    // The listener lives inside the context, so the context outlives every call of it.
    PulseAudioContext* raw = context.get();
    // A shared pointer captured here would make the context own itself and never be freed. The
    // listener is set before anyone can use the server, so the first connection already has it.
    context->setConnectedListener([raw] { PulseAudioPrivateSink::recoverLeftBehind(*raw); });
    return std::make_shared<PulseAudioSoundServer>(std::move(context));
}

std::string libraryVersion() { return pa_get_library_version(); }

}  // namespace orvanelle::platform::audio::pulse
