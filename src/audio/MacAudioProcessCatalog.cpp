/*
 * Finds the applications now playing audio and maps a chosen capture source to audio process
 * objects. Both use the same running-output and bundle identifier queries, but listing merges
 * processes into one entry per application while resolving keeps each matching process. Listing
 * hides failures behind an empty or shorter result; resolving lets a failed process list reach the
 * caller.
 */
#include "audio/MacAudioProcessCatalog.h"

#include "audio/MacAudioCore.h"
#include "audio/TranslationAudioIOError.h"

#include <algorithm>
#include <map>

namespace orvanelle::MacAudioProcessCatalog {

using platform::audio::AudioHardware;
using platform::audio::AudioObjectID;
using platform::audio::noErr;

namespace {

// A failed query counts as not playing, so a process that vanishes midway is skipped.
bool isRunningOutput(AudioHardware& hardware, AudioObjectID process) {
    std::uint32_t running = 0;
    return hardware.processIsRunningOutput(process, running) == noErr && running != 0;
}

std::optional<std::string> bundleIDOf(AudioHardware& hardware, AudioObjectID process) {
    std::optional<std::string> bundleID;
    if (hardware.processBundleID(process, bundleID) != noErr) return std::nullopt;
    return bundleID;
}

// Tries the running application's name, then the bundle's, then the identifier itself. Empty names
// are passed over, so an entry with a bundle identifier always has a label.
std::string displayName(AudioHardware& hardware, std::int32_t pid, const std::string& bundleID) {
    if (auto name = hardware.runningApplicationName(pid); name && !name->empty()) return *name;
    if (auto name = hardware.bundleName(bundleID); name && !name->empty()) return *name;
    return bundleID;
}

}  // namespace

std::vector<MacCaptureApp> activeOutputApps(AudioHardware& hardware, const platform::TextCollation& collation) {
    std::vector<AudioObjectID> processes;
    try {
        processes = MacAudioCore::audioObjectIDs(hardware, AudioHardware::ObjectList::processes);
    } catch (const TranslationAudioIOError&) {
        return {};
    }
    const std::int32_t ownPID = hardware.currentProcessID();

    // Auxiliary processes of one application share its bundle identifier: the last one wins.
    std::map<std::string, MacCaptureApp> byBundleID;
    for (const AudioObjectID process : processes) {
        if (!isRunningOutput(hardware, process)) continue;
        const auto bundleID = bundleIDOf(hardware, process);
        if (!bundleID || bundleID->empty()) continue;
        std::int32_t pid = 0;
        // This program leaves itself out of the list.
        if (hardware.processPID(process, pid) != noErr || pid <= 0 || pid == ownPID) continue;
        byBundleID.insert_or_assign(*bundleID, MacCaptureApp{*bundleID, displayName(hardware, pid, *bundleID)});
    }

    std::vector<MacCaptureApp> apps;
    apps.reserve(byBundleID.size());
    for (auto& [bundleID, app] : byBundleID) apps.push_back(std::move(app));
    // The map yields entries in identifier order, so applications with equal names stay sorted by
    // identifier.
    std::stable_sort(apps.begin(), apps.end(), [&collation](const MacCaptureApp& a, const MacCaptureApp& b) {
        return collation.less(a.displayName, b.displayName);
    });
    return apps;
}

// What the result means depends on the source: system audio gives this program's own process
// object, the microphone gives an empty list, and a selected app gives its playing processes.
std::vector<AudioObjectID> processObjectIDs(AudioHardware& hardware, const MacCaptureSource& source) {
    switch (source.kind()) {
        case MacCaptureSource::Case::systemAudio:
            return {MacAudioCore::processObjectID(hardware, hardware.currentProcessID(), "Find Orvanelle audio process")};
        case MacCaptureSource::Case::microphone:
            return {};
        case MacCaptureSource::Case::selectedApp: break;
    }
    std::vector<AudioObjectID> matching;
    for (const AudioObjectID process : MacAudioCore::audioObjectIDs(hardware, AudioHardware::ObjectList::processes)) {
        if (!isRunningOutput(hardware, process)) continue;
        // An identifier that could not be read is an empty optional, which never equals a string.
        // Several processes may match, and all are kept.
        if (bundleIDOf(hardware, process) == source.bundleID()) matching.push_back(process);
    }
    // An app that was playing when listed may have stopped since, so no match is an error rather
    // than an empty list.
    if (matching.empty()) {
        const std::string& name = source.displayName().empty() ? source.bundleID() : source.displayName();
        throw TranslationAudioIOError::systemAudioCaptureStartFailed(
            name + " is not currently exposing capturable playback audio.");
    }
    return matching;
}

}  // namespace orvanelle::MacAudioProcessCatalog
