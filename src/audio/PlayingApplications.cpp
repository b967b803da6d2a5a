#include "audio/PlayingApplications.h"

#include "audio/AudioObjects.h"
#include "audio/TranslationAudioIOError.h"

#include <algorithm>
#include <map>

namespace orvanelle::PlayingApplications {

using platform::audio::AudioHardware;
using platform::audio::AudioObjectID;
using platform::audio::noErr;

namespace {

bool isRunningOutput(AudioHardware& hardware, AudioObjectID process) {
    std::uint32_t running = 0;
    return hardware.processIsRunningOutput(process, running) == noErr && running != 0;
}

std::optional<std::string> appIDOf(AudioHardware& hardware, AudioObjectID process) {
    std::optional<std::string> appID;
    if (hardware.processAppID(process, appID) != noErr) return std::nullopt;
    return appID;
}

std::string displayName(AudioHardware& hardware, std::int32_t pid, const std::string& appID) {
    if (auto name = hardware.runningApplicationName(pid); name && !name->empty()) return *name;
    if (auto name = hardware.appName(appID); name && !name->empty()) return *name;
    return appID;
}

}  // namespace

std::vector<PlayingApplication> activeOutputApps(AudioHardware& hardware, const platform::TextCollation& collation) {
    std::vector<AudioObjectID> processes;
    try {
        processes = AudioObjects::audioObjectIDs(hardware, AudioHardware::ObjectList::processes);
    } catch (const TranslationAudioIOError&) {
        return {};
    }
    const std::int32_t ownPID = hardware.currentProcessID();

    // Auxiliary processes of one application share its application ID: the last one wins.
    std::map<std::string, PlayingApplication> byAppID;
    for (const AudioObjectID process : processes) {
        if (!isRunningOutput(hardware, process)) continue;
        const auto appID = appIDOf(hardware, process);
        if (!appID || appID->empty()) continue;
        std::int32_t pid = 0;
        if (hardware.processPID(process, pid) != noErr || pid <= 0 || pid == ownPID) continue;
        byAppID.insert_or_assign(*appID, PlayingApplication{*appID, displayName(hardware, pid, *appID)});
    }

    std::vector<PlayingApplication> apps;
    apps.reserve(byAppID.size());
    for (auto& [appID, app] : byAppID) apps.push_back(std::move(app));
    std::stable_sort(apps.begin(), apps.end(), [&collation](const PlayingApplication& a, const PlayingApplication& b) {
        return collation.less(a.displayName, b.displayName);
    });
    return apps;
}

std::vector<AudioObjectID> processObjectIDs(AudioHardware& hardware, const CaptureSource& source) {
    switch (source.kind()) {
        case CaptureSource::Case::systemAudio:
            return {AudioObjects::processObjectID(hardware, hardware.currentProcessID(), "Find Orvanelle audio process")};
        case CaptureSource::Case::microphone:
            return {};
        case CaptureSource::Case::selectedApp: break;
    }
    std::vector<AudioObjectID> matching;
    for (const AudioObjectID process : AudioObjects::audioObjectIDs(hardware, AudioHardware::ObjectList::processes)) {
        if (!isRunningOutput(hardware, process)) continue;
        if (appIDOf(hardware, process) == source.appID()) matching.push_back(process);
    }
    if (matching.empty()) {
        const std::string& name = source.displayName().empty() ? source.appID() : source.displayName();
        throw TranslationAudioIOError::systemAudioCaptureStartFailed(
            name + " is not currently exposing capturable playback audio.");
    }
    return matching;
}

}  // namespace orvanelle::PlayingApplications
