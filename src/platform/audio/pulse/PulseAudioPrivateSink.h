#pragma once

#include "platform/audio/pulse/PulseAudioContext.h"
#include "platform/audio/pulse/PulseAudioSinkGuard.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvanelle::platform::audio::pulse {

// A null sink of our own where silenced playback goes while it must not be heard: the inputs stay
// capturable through their monitors, and the user hears nothing of them. Every input goes back to
// the sink it came from when the sink is released (or dropped), and a sink left behind by a run that
// crashed is found and emptied by the next one; while loaded, a guard process gives the inputs back
// should we be killed. It is never listed, chosen or made the default.
class PulseAudioPrivateSink {
public:
    explicit PulseAudioPrivateSink(PulseAudioContext& context) : context_(context) {}
    ~PulseAudioPrivateSink() { release(); }
    PulseAudioPrivateSink(const PulseAudioPrivateSink&) = delete;
    PulseAudioPrivateSink& operator=(const PulseAudioPrivateSink&) = delete;

    int load();
    [[nodiscard]] const std::string& name() const { return name_; }

    // Moves the input here, remembering the sink it plays on now.
    int take(const PulseSinkInput& input, const PulseServerState& state);
    // Makes a real sink the default again if the server chose this one (or another private one).
    void keepOffDefault(const PulseServerState& state);
    // Moves every input back and unloads the sink, unless the connection it was loaded on is gone
    // (the sink went with its server). Safe to call twice.
    void release();

    // Empties and unloads the private sinks whose makers are no longer connected.
    static void recoverLeftBehind(PulseAudioContext& context);
    // What the guard does when its maker died: every input in the sink named `sinkName` (or, when
    // the server removed that sink, every remembered input it moved elsewhere) goes back to the
    // sink it came from, and the sink is unloaded. 0 or a libpulse error code.
    static int giveBack(PulseAudioContext& context, const std::string& sinkName,
                        const std::map<std::uint32_t, std::string>& origins);

private:
    // Where an input goes when the sink it came from is gone: the default sink, or any real sink.
    static std::string fallbackSink(const PulseAudioContext& context, const PulseServerState& state);
    static void empty(PulseAudioContext& context, const PulseServerState& state, const PulseSink& sink,
                      const std::map<std::uint32_t, std::string>& origins);

    PulseAudioContext& context_;
    std::string name_;
    std::uint32_t module_ = 0;
    std::uint64_t connection_ = 0;
    bool loaded_ = false;
    std::map<std::uint32_t, std::string> origins_;
    std::optional<PulseAudioSinkGuard> guard_;
};

}  // namespace orvanelle::platform::audio::pulse
