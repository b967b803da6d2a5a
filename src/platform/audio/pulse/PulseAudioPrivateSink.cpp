/*
 * Parks other programs' playback streams on a null sink and puts them back afterwards. `load`
 * creates the sink, `take` moves a stream there after noting its origin both in `origins_` and
 * with the guard process, and `release` follows those notes before it unloads the module. The
 * static functions return streams without an instance, working from a state snapshot and a map of
 * origins handed to them. Moves are decided on that snapshot, which is not refreshed between them.
 */
#include "platform/audio/pulse/PulseAudioPrivateSink.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <set>

namespace orvanelle::platform::audio::pulse {

int PulseAudioPrivateSink::load() {
    name_ = context_.newPrivateSinkName();
    const std::string arguments = "sink_name=" + name_ +
                                  " rate=48000 format=float32le channels=2"
                                  " sink_properties=device.description=Orvanelle-private-capture";
    // `module_` means something only on this connection, so `release` compares this number before
    // it unloads anything.
    connection_ = context_.connection();
    const int error = context_.loadModule("module-null-sink", arguments, module_);
    loaded_ = error == PA_OK;
    // The guard starts only once there is a sink to watch. After a failed load `loaded_` stays
    // false and `release` does nothing.
    if (loaded_) guard_.emplace(context_.sinkGuardProgram(), context_.options().identifierPrefix, name_);
    return error;
}

int PulseAudioPrivateSink::take(const PulseSinkInput& input, const PulseServerState& state) {
    const PulseSink* from = state.sink(input.sink);
    if (from != nullptr && from->name == name_) return PA_OK;
    // An input the user moved elsewhere during the session goes back there at the end.
    if (from != nullptr && !context_.isPrivateSink(from->name)) {
        // Overwrites an earlier note: a stream taken from A, moved by the user to B and taken
        // again returns to B. A stream found on another private sink gets no new note.
        origins_[input.index] = from->name;
        if (guard_) guard_->remember(input.index, from->name);
    }
    return context_.moveSinkInput(input.index, name_);
}

void PulseAudioPrivateSink::keepOffDefault(const PulseServerState& state) {
    if (!context_.isPrivateSink(state.defaultSink)) return;
    // The map is ordered by input index, so the lowest-numbered input whose origin still exists
    // decides. With 4 from "hdmi" (now gone) and 9 from "usb", the default becomes "usb".
    for (const auto& [input, sink] : origins_) {
        if (state.sink(sink) != nullptr) {
            context_.setDefaultSink(sink);
            return;
        }
    }
    if (auto fallback = fallbackSink(context_, state); !fallback.empty()) context_.setDefaultSink(fallback);
}

void PulseAudioPrivateSink::release() {
    if (!loaded_) return;
    // Cleared before any work, so that the destructor's call after an explicit release returns at
    // once.
    loaded_ = false;
    if (context_.connection() != connection_) {
        // The server that held the sink is gone, and the sink and its inputs with it; a server
        // that came back numbers its modules and inputs anew, so nothing here names anything there.
        if (guard_) guard_->dismiss();
        guard_.reset();
        origins_.clear();
        return;
    }
    PulseServerState state;
    if (context_.readState(state) == PA_OK) {
        if (const PulseSink* sink = state.sink(name_)) empty(context_, state, *sink, origins_);
        keepOffDefault(state);
    }
    // Unloading comes after the moves, because it takes the sink away from under whatever still
    // plays there. It happens even when the state could not be read.
    context_.unloadModule(module_);
    origins_.clear();
    // Dismissed last: should we die during the steps above, the guard still gives the streams
    // back.
    if (guard_) guard_->dismiss();
    guard_.reset();
}

// An empty result means that no sink outside the private ones exists; callers then leave the
// stream or the default where it is.
std::string PulseAudioPrivateSink::fallbackSink(const PulseAudioContext& context, const PulseServerState& state) {
    if (!state.defaultSink.empty() && !context.isPrivateSink(state.defaultSink) && state.sink(state.defaultSink) != nullptr) {
        return state.defaultSink;
    }
    for (const auto& sink : state.sinks) {
        if (!context.isPrivateSink(sink.name)) return sink.name;
    }
    return {};
}

void PulseAudioPrivateSink::empty(PulseAudioContext& context, const PulseServerState& state, const PulseSink& sink,
                                  const std::map<std::uint32_t, std::string>& origins) {
    const std::string fallback = fallbackSink(context, state);
    for (const auto& input : state.inputs) {
        if (input.sink != sink.index) continue;
        std::string destination = fallback;
        // The origin wins while its sink exists. If input 7 came from "usb" and that is unplugged,
        // it goes to the fallback instead.
        if (auto origin = origins.find(input.index); origin != origins.end() && state.sink(origin->second) != nullptr) {
            destination = origin->second;
        }
        if (!destination.empty()) context.moveSinkInput(input.index, destination);
    }
}

int PulseAudioPrivateSink::giveBack(PulseAudioContext& context, const std::string& sinkName,
                                    const std::map<std::uint32_t, std::string>& origins) {
    if (const int error = context.connect(); error != PA_OK) return error;
    PulseServerState state;
    if (const int error = context.readState(state); error != PA_OK) return error;
    if (const PulseSink* sink = state.sink(sinkName)) {
        empty(context, state, *sink, origins);
        // The module index is read from the sink itself, since the caller knows only the sink's
        // name.
        if (sink->ownerModule != PA_INVALID_INDEX) context.unloadModule(sink->ownerModule);
    } else {
        // The server dropped the sink with its maker and put the inputs on its default sink.
        for (const auto& input : state.inputs) {
            const auto origin = origins.find(input.index);
            if (origin == origins.end()) continue;
            const PulseSink* home = state.sink(origin->second);
            // Inputs already back on their origin are left alone, as are those without a
            // remembered origin.
            if (home != nullptr && home->index != input.sink) context.moveSinkInput(input.index, home->name);
        }
    }
    if (state.defaultSink == sinkName) {
        if (auto fallback = fallbackSink(context, state); !fallback.empty()) context.setDefaultSink(fallback);
    }
    return PA_OK;
}

void PulseAudioPrivateSink::recoverLeftBehind(PulseAudioContext& context) {
    PulseServerState state;
    if (context.readState(state) != PA_OK) return;
    std::set<std::int32_t> connected;
    for (const auto& client : state.clients) connected.insert(client.pid);
    for (const auto& sink : state.sinks) {
        // A sink is skipped when its name yields no owner, or while a client with the owner's pid
        // is connected, which keeps the sinks of running processes.
        const std::int32_t owner = context.privateSinkOwner(sink.name);
        if (owner == 0 || connected.contains(owner)) continue;
        // The crashed run's origins are unknown here, so each input goes to the fallback sink.
        empty(context, state, sink, {});
        if (sink.ownerModule != PA_INVALID_INDEX) context.unloadModule(sink.ownerModule);
        if (state.defaultSink == sink.name) {
            if (auto fallback = fallbackSink(context, state); !fallback.empty()) context.setDefaultSink(fallback);
        }
    }
}

}  // namespace orvanelle::platform::audio::pulse
