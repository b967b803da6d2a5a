/*
 * Reads the server's sinks afresh on each call, either to build a sorted device list or to check
 * that a stored selection is still there. A sink's name serves as the uid and its description as
 * the shown name.
 */
#include "audio/OutputDevices.h"

#include "audio/TranslationAudioIOError.h"

#include <algorithm>

namespace orvanelle::OutputDevices {

using platform::audio::Sink;
using platform::audio::SoundServer;
using platform::audio::SoundServerError;

std::vector<OutputDevice> outputDevices(SoundServer& server, const platform::TextCollation& collation) {
    std::vector<Sink> sinks;
    try {
        sinks = server.sinks();
    } catch (const SoundServerError&) {
        return {};
    }
    std::vector<OutputDevice> listed;
    for (auto& sink : sinks) {
        if (sink.channels < 1 || sink.name.empty()) continue;
        // The shown name is settled first, because the next line moves sink.name away; a sink
        // named "hdmi" without a description is listed as "hdmi".
        std::string name = sink.description.empty() ? sink.name : std::move(sink.description);
        listed.push_back(OutputDevice{std::move(sink.name), std::move(name)});
    }
    std::stable_sort(listed.begin(), listed.end(), [&collation](const OutputDevice& a, const OutputDevice& b) {
        return collation.less(a.name, b.name);
    });
    return listed;
}

std::optional<std::string> sinkName(SoundServer& server, const OutputDeviceSelection& selection) {
    if (selection.kind() == OutputDeviceSelection::Case::systemDefault) return std::nullopt;
    const auto sinks = server.sinks();
    const bool listed = std::any_of(sinks.begin(), sinks.end(), [&](const Sink& sink) {
        return sink.name == selection.uid() && sink.channels > 0;
    });
    if (!listed) throw TranslationAudioIOError::outputDeviceUnavailable(selection.name());
    return selection.uid();
}

}  // namespace orvanelle::OutputDevices
